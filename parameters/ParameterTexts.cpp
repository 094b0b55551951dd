// Value texts of parameter ids, driven by the text rules of the parameter table.
#include "parameters/ParameterTexts.h"

#include "parameters/ParameterCurves.h"
#include "parameters/ParameterTable.h"

#include <cmath>
#include <cstdio>

namespace obel {

namespace {

// Switch words at or above this count as on; for the chorus type, a value below it counts as
// chorus.
constexpr float kSwitchOn = 0.5f;
// Printed for a level of zero or less, and for NaN, where log10 would give minus infinity.
constexpr char kSilenceText[] = "-200 dB";
constexpr float kOneSixth = 1.0f / 6.0f;
constexpr float kOneThird = 1.0f / 3.0f;
constexpr float kTwoThirds = 2.0f / 3.0f;
constexpr float kFiveSixths = 5.0f / 6.0f;

// A bounded writer into the caller's buffer.
struct TextOut {
    char* text;
    std::size_t capacity;

    template <typename... Args>
    void print(const char* format, Args... args) const {
        // snprintf keeps at most capacity - 1 characters and always terminates, since
        // writeParameterText never builds a TextOut with capacity 0. The format must match the
        // argument types, so callers pass double for a float format and int for %d.
        std::snprintf(text, capacity, format, args...);
    }
    // Printing through "%s" keeps any '%' in a name from being read as a format.
    void put(const char* words) const { print("%s", words); }
};

// Six names on equal sixths of the value.
const char* sixthName(float v, const char* const (&names)[6]) {
    if (v < kOneSixth) return names[0];
    if (v < kOneThird) return names[1];
    if (v < 0.5f) return names[2];
    if (v < kTwoThirds) return names[3];
    if (v < kFiveSixths) return names[4];
    return names[5];
}

// Four names on quarters of the value.
const char* quarterName(float v, const char* const (&names)[4]) {
    if (v < 0.25f) return names[0];
    if (v < 0.5f) return names[1];
    if (v < 0.75f) return names[2];
    return names[3];
}

// In rising order of the value, the order sixthName reads them.
constexpr const char* kWaveNames[6] = {"Rand", "Noise", "Square", "Saw up", "Saw down", "Sine"};
constexpr const char* kFootageNames[6] = {"+ 2 octaves", "+ 1 octave 1 fifth", "+ 1 octave", "+ 1 fifth",
                                          "Default",     "- 1 octave"};
constexpr const char* kOctaveNames[4] = {"1 octave  ", "2 octaves ", "3 octaves ", "4 octaves "};
constexpr const char* kRepeatNames[4] = {"1 Repeat ", "2 Repeat ", "3 Repeat ", "4 Repeat "};

// A positive whole ratio multiplies the tempo, a negative one divides it and zero is the tempo
// itself: a ratio that truncateToInt turns into -4 prints "Tempo/4".
void writeTempo(const TextOut& out, float ratio) {
    const int r = truncateToInt(ratio);
    if (r > 0)
        out.print("Tempo*%d", r);
    else if (r == 0)
        out.put("Tempo");
    else
        out.print("Tempo/%d", -r);
}

// The curve gives a linear gain that 20·log10 turns into dB, in double: a gain of 0.5 prints
// "-6.02 dB". The negated test also sends NaN to the silence text.
void writeLevel(const TextOut& out, float v, ValueCurve curve) {
    if (!(v > 0.0f))
        out.put(kSilenceText);
    else
        out.print("%.2f dB", 20.0 * std::log10(static_cast<double>(curve(v))));
}

// Five modes on fifths of the value, compared in double, so v = 0.5 gives "backward-forward ".
const char* arpModeName(float v) {
    const double d = v;
    if (d < 0.2) return "key match ";
    if (d < 0.4) return "Random ";
    if (d < 0.6) return "backward-forward ";
    if (d < 0.8) return "decreasing ";
    return "increassing";
}

// Three modes on thirds of the value.
const char* lfoModeName(float v) {
    if (v < kOneThird) return "mono";
    if (v < kTwoThirds) return "trigg";
    return "free";
}

}  // namespace

void writeParameterText(const ProgramRecord& current, ParameterId id, char* text, std::size_t capacity) {
    // Nothing can be written without room for the terminator.
    if (text == nullptr || capacity == 0) return;
    // Terminating first leaves an empty text on every early return and for TextKind::None.
    text[0] = '\0';
    if (!isAddressableId(id)) return;
    const TextRule& rule = parameterInfo(id).text;
    const float v = readParameterValue(current, id);
    const TextOut out{text, capacity};

    switch (rule.kind) {
        case TextKind::None: break;
        case TextKind::Value: {
            // An inverted rule reads the value from the top, so v = 0.25 becomes 0.75; with no
            // curve, a scale of 100 and an offset of 0 this prints 75 through rule.format, which
            // must take one double.
            const float x = rule.inverted ? 1.0f - v : v;
            const float y = rule.curve != nullptr ? rule.curve(x) : x;
            out.print(rule.format, static_cast<double>(rule.scale * y + rule.offset));
            break;
        }
        case TextKind::LevelDb: writeLevel(out, v, rule.curve); break;
        // Here rule.format must take an int.
        case TextKind::WholeNumber: out.print(rule.format, truncateToInt(rule.scale * v + rule.offset)); break;
        case TextKind::LfoRate: {
            const int patch = splitParameterId(id).patch;
            // For this kind syncRef is an index within the extended block, so the switch is read
            // from the same patch as the rate: patch 2 reads the third extended block.
            const float sync = readParameterValue(current, kExtendedBase + kExtendedIndexCount * patch + rule.syncRef);
            // With sync on, the value goes through the tempo curve to a ratio; otherwise it goes
            // through the rate curve.
            if (sync >= kSwitchOn)
                writeTempo(out, rule.tempoCurve(v));
            else
                out.print(rule.format, static_cast<double>(rule.curve(v)));
            break;
        }
        case TextKind::SyncedTime: {
            const float x = rule.inverted ? 1.0f - v : v;
            // Unlike the LFO rate, syncRef here is a whole parameter id, read as it stands.
            if (readParameterValue(current, rule.syncRef) >= kSwitchOn)
                writeTempo(out, rule.tempoCurve(x));
            else
                out.print(rule.format, static_cast<double>(rule.curve(x)));
            break;
        }
        case TextKind::DetuneCents:
            // The curve of the inverted value, less 1, scaled by 33.33: a curve result of 1.003
            // prints "0.1000 cent".
            out.print("%.4f cent", static_cast<double>((curveDetune(1.0f - v) - 1.0f) * 33.33f));
            break;
        case TextKind::ModAmount: out.print("%.4f ", static_cast<double>(curveModAmount(v))); break;
        // The value is the right share and its complement the left: v = 0.25 prints "0.75 L 0.25
        // R".
        case TextKind::Pan: out.print("%.2f L %.2f R", static_cast<double>(1.0f - v), static_cast<double>(v)); break;
        case TextKind::VoiceLevelDb:
            // Zero or less and NaN print the silence text; any value above 0.9999 skips the curve.
            if (!(v > 0.0f))
                out.put(kSilenceText);
            else if (static_cast<double>(v) > 0.9999)
                out.put("0.0 dB");  // the top of the fader reads as unity
            else
                out.print("%.2f dB", 20.0 * std::log10(static_cast<double>(curveVoiceLevel(v))));
            break;
        case TextKind::ChorusSpeed: {
            // The chorus runs at a tenth of the tremolo's speed.
            const bool chorus = readParameterValue(current, kChorusTypeId) < kSwitchOn;
            // A curve result of 5 Hz prints "0.50 Hz" for the chorus and "5.00 Hz" for the
            // tremolo.
            const float hz = chorus ? 0.1f * curveChorusSpeedHz(v) : curveChorusSpeedHz(v);
            out.print("%.2f Hz", static_cast<double>(hz));
            break;
        }
        case TextKind::WaveName: out.put(sixthName(v, kWaveNames)); break;
        case TextKind::LfoMode: out.put(lfoModeName(v)); break;
        case TextKind::FootageName: out.put(sixthName(v, kFootageNames)); break;
        case TextKind::ArpMode: out.put(arpModeName(v)); break;
        case TextKind::ArpOctaves: out.put(quarterName(v, kOctaveNames)); break;
        case TextKind::ArpRepeats: out.put(quarterName(v, kRepeatNames)); break;
        case TextKind::BendCoarse: {
            // The value spans 24 semitones; below one semitone the bend runs in linear mode.
            const float semitones = 24.0f * v;
            // The added 0.5 makes 2.4 semitones reach truncateToInt as 2.9, and %.2d pads a single
            // digit to two, as in "02 semitone".
            if (semitones < 1.0f)
                out.put("OB Linear Mode ");
            else
                out.print("%.2d semitone", truncateToInt(semitones + 0.5f));
            break;
        }
    }
}

}  // namespace obel
