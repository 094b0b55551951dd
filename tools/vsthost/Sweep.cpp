// Sweep of a panel's controls: loading the layout rows, the expected calls and the check.
#include "tools/vsthost/Sweep.h"

#include "parameters/ParameterIds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

namespace obel::vsthost {

namespace {

// Ids below this are read back as host parameters and must produce host calls; ids at or above it
// live only in the chunk, so the sweep waits on and checks the chunk instead.
constexpr int kHostParameterLimit = 549;
// A 10-pixel drag should move a continuous control by 10/128 = 0.078125 of its range.
constexpr float kLinearSpan = 128.0f;  // pixels for the whole range of continuous controls

// Positions of the stepped looks (typed from the descriptor tables; continuous: 0).
int sliderPositions(int descriptor) {
    // Descriptors 6 to 9 count as stepped; runSweep only asks whether the answer is above zero,
    // which picks sliderHeight over kLinearSpan as the span.
    switch (descriptor) {
        case 6: return 3;
        case 7: return 5;
        case 8: return 6;
        case 9: return 4;
        default: return 0;
    }
}

// The argument is ignored: every stepped slider spans 51 pixels, so a 10-pixel drag moves it by
// 10/51 ≈ 0.196.
int sliderHeight(int) { return 51; }

// Descriptors other than 3 and 4 give a two-position switch.
int switchPositions(int descriptor) {
    switch (descriptor) {
        case 3: return 3;
        case 4: return 5;
        default: return 2;
    }
}

std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, ',')) fields.push_back(field);
    // getline yields no field after a final comma, so "a,b," would give only two fields; adding
    // the empty one keeps three. An empty line gives no fields.
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    return fields;
}

// Answers fallback for empty text and for text that is not wholly a base-10 number: "12x" stops at
// 'x', and " " yields no digits.
int toInt(const std::string& text, int fallback = -1) {
    if (text.empty()) return fallback;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    return end != text.c_str() && *end == '\0' ? static_cast<int>(value) : fallback;
}

bool isPerVoice(int id) { return (id >= 0 && id <= 61) || (id >= 1000 && id <= 1043); }

// Voice v shifts ids 0..61 by 62·v and ids 1000..1043 by 44·v: id 5 in voice 2 becomes 129, id
// 1000 in voice 1 becomes 1044. Other ids are shared and come back unchanged.
int mappedId(int id, int voice) {
    if (id >= 0 && id <= 61) return id + 62 * voice;
    if (id >= 1000 && id <= 1043) return id + 44 * voice;
    return id;
}

// Any opcode other than Automate or BeginEdit is named EndEdit; callers pass only calls kept by
// isParameterCall.
std::string describe(const HostCall& call) {
    const char* name = call.opcode == static_cast<int32_t>(vst2::HostOpcode::Automate)    ? "Automate"
                       : call.opcode == static_cast<int32_t>(vst2::HostOpcode::BeginEdit) ? "BeginEdit"
                                                                                          : "EndEdit";
    char text[96];
    std::snprintf(text, sizeof text, "%s %d %.7g", name, call.index, static_cast<double>(call.opt));
    return text;
}

bool isParameterCall(const HostCall& call) {
    return call.opcode == static_cast<int32_t>(vst2::HostOpcode::Automate) ||
           call.opcode == static_cast<int32_t>(vst2::HostOpcode::BeginEdit) ||
           call.opcode == static_cast<int32_t>(vst2::HostOpcode::EndEdit);
}

}  // namespace

// The first row names the columns. Each later row of the given panel whose kind is slider, switch
// or knob is appended to controls. An unreadable file, a missing column or a bad row sets error
// and returns false, leaving the rows read so far in controls.
bool loadSweepControls(const std::string& path, const std::string& panel, std::vector<SweepControl>& controls,
                       std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    // Maps each header name to its index; a repeated name keeps its last index.
    std::map<std::string, int> column;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::vector<std::string> fields = splitFields(line);
        // number counts the header too, so control.line matches the line in the file.
        if (number == 1) {
            for (std::size_t i = 0; i < fields.size(); ++i) column[fields[i]] = static_cast<int>(i);
            for (const char* needed : {"panel", "kind", "id", "descriptor", "x", "y", "width", "height", "name"})
                if (column.count(needed) == 0) {
                    error = path + ": no column " + needed;
                    return false;
                }
            continue;
        }
        // Rows shorter than the header give empty fields. Only names checked to be in the header
        // are passed, since operator[] would add an absent one at index 0.
        const auto field = [&](const char* name) {
            const auto index = static_cast<std::size_t>(column[name]);
            return index < fields.size() ? fields[index] : std::string();
        };
        if (field("panel") != panel) continue;
        const std::string kind = field("kind");
        if (kind != "slider" && kind != "switch" && kind != "knob") continue;
        SweepControl control;
        control.panel = panel;
        control.kind = kind;
        // A missing or non-numeric id or descriptor becomes -1, and a missing position or size
        // becomes 0. The check below rejects a negative id or a size that is not positive.
        control.id = toInt(field("id"));
        control.descriptor = toInt(field("descriptor"));
        control.x = toInt(field("x"), 0);
        control.y = toInt(field("y"), 0);
        control.width = toInt(field("width"), 0);
        control.height = toInt(field("height"), 0);
        control.name = field("name");
        control.line = number;
        if (column.count("flags") != 0) {
            const std::string flags = field("flags");
            control.inverted = flags.find("inverted") != std::string::npos;
            const std::string shown = "shown-while-";
            // The id runs up to the next '-' or to the end. "shown-while-17-x" gives 17, and so
            // does "shown-while-17", because npos makes substr take the rest. A non-number leaves
            // -1.
            if (const auto at = flags.find(shown); at != std::string::npos)
                control.shownWhileOffId =
                    toInt(flags.substr(at + shown.size(), flags.find('-', at + shown.size()) - at - shown.size()));
        }
        if (control.id < 0 || control.width <= 0 || control.height <= 0) {
            error = path + ": line " + std::to_string(number) + ": a control needs an id and a size";
            return false;
        }
        controls.push_back(control);
    }
    // This checks the whole vector, so controls the caller already held also satisfy it.
    if (controls.empty()) {
        error = path + ": no control of panel " + panel;
        return false;
    }
    return true;
}

std::vector<ScriptStep> sweepActions(const SweepControl& control) {
    const int cx = control.x + control.width / 2;
    // Layout rectangles are in root coordinates; the toolbar offset turns them into window pixels.
    // For example, y 50 and height 51 give cy = 50 + 25 + 21 = 96, and the drag ends at 86.
    const int cy = control.y + control.height / 2 + kRootTopInWindow;
    std::vector<ScriptStep> steps;
    ScriptStep down;
    down.kind = ScriptStep::Kind::Down;
    down.x = cx;
    down.y = cy;
    down.buttons = 2;
    steps.push_back(down);
    if (control.kind != "switch") {
        ScriptStep move;
        move.kind = ScriptStep::Kind::Move;
        move.x = cx;
        move.y = cy - kSweepDragPixels;
        steps.push_back(move);
    }
    // Copied from the press, so the release keeps its x and buttons.
    ScriptStep up = down;
    up.kind = ScriptStep::Kind::Up;
    up.y = control.kind == "switch" ? cy : cy - kSweepDragPixels;
    steps.push_back(up);
    return steps;
}

// Reads the float at parameterWordOffset(id) with memcpy, so no alignment is needed. Gives NaN
// when the offset is negative or the word would run past the end. NaN compares unequal to
// everything, so an absent word always counts as off and never as 0.5 or more.
float chunkValue(const std::vector<char>& chunk, int id) {
    const std::ptrdiff_t offset = parameterWordOffset(id);
    if (offset < 0 || static_cast<std::size_t>(offset) + sizeof(float) > chunk.size())
        return std::numeric_limits<float>::quiet_NaN();
    float value = 0.0f;
    std::memcpy(&value, chunk.data() + offset, sizeof value);
    return value;
}

// Works on each control in turn. It picks the ids, predicts the final value from the current one,
// clears the recorder and plays the gesture. It then compares the calls and stored values with the
// prediction, and adds one line per failing control.
std::vector<std::string> runSweep(const std::vector<SweepControl>& controls, const std::vector<int>& selectedVoices,
                                  SweepTarget& target, std::FILE* log) {
    std::vector<std::string> failures;
    for (const SweepControl& control : controls) {
        std::vector<int> ids;
        if (isPerVoice(control.id))
            for (int voice : selectedVoices) ids.push_back(mappedId(control.id, voice));
        else
            ids.push_back(control.id);
        // The first id alone decides whether the control's ids go through the host.
        const bool hostIds = ids.front() < kHostParameterLimit;
        const std::vector<char> before = target.chunk();
        const float start = hostIds ? target.hostParameter(ids.front()) : chunkValue(before, ids.front());

        // The value the control must end on.
        float expected = 0.0f;
        // A missing word reads NaN and leaves the control shown.
        const bool hidden = control.shownWhileOffId >= 0 && chunkValue(before, control.shownWhileOffId) >= 0.5f;
        if (hidden) {
            expected = start;  // not shown: a press reaches whatever lies below and changes nothing here
        } else if (control.kind == "switch") {
            const int n = switchPositions(control.descriptor);
            // The position index is capped at n-1, so 1.0 falls in the last position; with n = 3
            // and start 0.5, p = 1.
            const int p = std::min(static_cast<int>(static_cast<float>(n) * start), n - 1);
            // Gives the centre of the next position's 1/n band, wrapping to 0. With n = 3, p = 1
            // gives 2/3 + 1/6 ≈ 0.833, and p = 2 gives 1/6.
            expected = static_cast<float>((p + 1) % n) / static_cast<float>(n) + 0.5f / static_cast<float>(n);
        } else {
            const float span = control.kind == "slider" && sliderPositions(control.descriptor) > 0
                                   ? static_cast<float>(sliderHeight(control.descriptor))
                                   : kLinearSpan;
            const float rise = static_cast<float>(control.inverted ? -kSweepDragPixels : kSweepDragPixels);
            // The result is clamped: a knob at 0.95 ends at 1.0, and an inverted knob at 0.05 ends
            // at 0.
            expected = std::clamp(start + rise / span, 0.0f, 1.0f);
        }

        // The first of the ids whose value in the chunk is not the one expected, ids.end() when none.
        const auto firstOff = [&](const std::vector<char>& chunk) {
            // The comparison is exact, so the plug-in must store the very float computed above.
            return std::find_if(ids.begin(), ids.end(), [&](int id) { return chunkValue(chunk, id) != expected; });
        };
        // An internal parameter gives no host call to wait for: its value in the chunk is awaited.
        const auto reached = [&] { return hostIds || firstOff(target.chunk()) == ids.end(); };
        // Clearing first makes the calls read afterwards only those of this gesture.
        target.recorder().clearCalls();
        target.perform(sweepActions(control), hostIds, reached);
        std::vector<HostCall> calls;
        for (const HostCall& call : target.recorder().calls())
            if (isParameterCall(call)) calls.push_back(call);

        std::string problem;
        const auto opcodeOf = [](vst2::HostOpcode opcode) { return static_cast<int32_t>(opcode); };
        if (!hostIds) {
            if (!calls.empty()) problem = "host calls for an internal id: " + describe(calls.front());
            const std::vector<char> after = target.chunk();
            if (const auto off = firstOff(after); problem.empty() && off != ids.end())
                problem = "id " + std::to_string(*off) + " is " + std::to_string(chunkValue(after, *off)) + ", not " +
                          std::to_string(expected);
        } else {
            for (int id : ids) {
                std::vector<HostCall> mine;
                for (const HostCall& call : calls)
                    if (call.index == id) mine.push_back(call);
                if (control.kind == "switch") {
                    if (mine.size() != 1 || mine[0].opcode != opcodeOf(vst2::HostOpcode::Automate) ||
                        mine[0].opt != expected)
                        problem = "id " + std::to_string(id) + ": wanted one Automate " + std::to_string(expected);
                } else {
                    // A control already at its end moves nothing: the gesture then holds no Automate.
                    const bool framed = mine.size() >= 2 &&
                                        mine.front().opcode == opcodeOf(vst2::HostOpcode::BeginEdit) &&
                                        mine.back().opcode == opcodeOf(vst2::HostOpcode::EndEdit);
                    // At least one Automate is needed between the edits unless expected equals
                    // start, as when the value was already clamped; then a bare BeginEdit, EndEdit
                    // passes.
                    bool automates = framed && (mine.size() > 2 || expected == start);
                    for (std::size_t i = 1; framed && i + 1 < mine.size(); ++i)
                        automates = automates && mine[i].opcode == opcodeOf(vst2::HostOpcode::Automate);
                    // The checks run in order: the frame, the last Automate's value, then what the
                    // host now reads.
                    if (!automates)
                        problem = "id " + std::to_string(id) + ": wanted BeginEdit, Automate..., EndEdit";
                    else if (mine.size() > 2 && mine[mine.size() - 2].opt != expected)
                        problem = "id " + std::to_string(id) + ": ends at " +
                                  std::to_string(mine[mine.size() - 2].opt) + ", not " + std::to_string(expected);
                    else if (target.hostParameter(id) != expected)
                        problem = "id " + std::to_string(id) + " holds " + std::to_string(target.hostParameter(id));
                }
                // Stops at the first id with a problem, so each control reports one problem.
                if (!problem.empty()) break;
            }
            // A parameter call on any id outside ids is reported only when nothing else was found.
            for (const HostCall& call : calls)
                if (problem.empty() && std::find(ids.begin(), ids.end(), call.index) == ids.end())
                    problem = "a call on another id: " + describe(call);
        }
        if (log != nullptr)
            std::fprintf(log, "sweep %-8s %-6s id %-5d %-24s %s\n", control.panel.c_str(), control.kind.c_str(),
                         control.id, control.name.c_str(), problem.empty() ? "ok" : problem.c_str());
        if (!problem.empty())
            failures.push_back(control.kind + " " + std::to_string(control.id) + " (" + control.name + "): " + problem);
    }
    return failures;
}

}  // namespace obel::vsthost
