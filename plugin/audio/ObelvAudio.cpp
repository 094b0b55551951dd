// The real-time side of an instance: MIDI input, the note handler, the audio callbacks and the
// parameter entry.
#include "plugin/audio/ObelvAudio.h"

#include "platform/vst2/IObelvEdit.h"
#include "plugin/NKSHostNotifier.h"
#include "parameters/ParameterTexts.h"
#include "plugin/VstInstInterface.h"
#include "plugin/programs/ObelvPrograms.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace obel {

namespace {

constexpr float kMidiValueScale = 0.007874016f;     // 1/127: a 7-bit MIDI value to 0..1
constexpr float kPitchBendScale = 1.0f / 16384.0f;  // 14-bit bend to 0..1, centre 0x2000 = 0.5
constexpr double kSmallestTempo = 0.0001;           // beats per minute; a host tempo of 0 is stored as this
constexpr int kMaxPitchBendRange = 24;              // semitones

enum MidiStatus : int {
    kNoteOff = 0x80,
    kNoteOn = 0x90,
    kPolyAftertouch = 0xA0,
    kControlChange = 0xB0,
    kProgramChange = 0xC0,
    kChannelPressure = 0xD0,
    kPitchBend = 0xE0,
};

enum Controller : int {
    kBankSelect = 0,
    kModulationWheel = 1,
    kFootController = 4,
    kExpressionController = 11,
    kBankSelectLsb = 32,
    kSustainPedal = 64,
    kFirstAllNotesOff = 123,  // 123-127: all notes off and the mode messages that imply it
    kLastAllNotesOff = 127,
};
constexpr int kFirstNrpnNumber = 128;  // controller numbers from here on are NRPNs
constexpr int kSustainPedalDown = 64;

constexpr float kStartSampleRate = 44100.0f;  // Hz, until the host sets one
constexpr int kStereoEngineChannels = 2;

}  // namespace

ObelvAudio::ObelvAudio(vst2::EffectBase& effect, VstInstInterface& instrument, InstrumentEntry& entry,
                       const PluginVariant& variant, ObelvPrograms& programs, ProcessLockImpl& processLock,
                       NKSHostNotifierAsync& nks, IObelvEdit* const& editor)
    : effect(effect),
      instrument(instrument),
      instrumentEntry(&entry),
      variant(variant),
      programs(programs),
      processLock(processLock),
      nks(nks),
      editor(editor),
      dispatcher{engine, *this, programs.records(), ObelvPrograms::kProgramCount} {
    // The engine keeps per-voice outputs only when told of the ten-output configuration.
    engineOutputChannels = variant.voiceOutputs ? kTenOutputChannelCount : kStereoEngineChannels;
}

void ObelvAudio::init() {
    engineCommand.count = engineOutputChannels;
    engineCommand.sampleRate = kStartSampleRate;
    // A failed init leaves the engine silent; its pulls then deliver silence.
    engine.init(engineCommand);
    engine.message(engineCommand, ENG_SAMPLE_RATE);

    initialised = true;
    noteQueue.reset();
    dispatcher.clearProgramChangePending();
    dispatcher.resetRoutingState();
    midiActivity = false;
    inProcess = false;
    hostTempo = 120.0;
}

void ObelvAudio::setSampleRate(float rate) {
    if (!isUsableSampleRate(rate)) return;  // the engine keeps its rate; so do we
    reconfiguring = true;
    effect.vst2::EffectBase::setSampleRate(rate);
    pendingSampleRate.store(rate);
    {
        EngineAccess::Ownership engineOwner(engineAccess, std::try_to_lock);
        if (engineOwner.held()) applyPendingSampleRate();
    }
    reconfiguring = false;
}

void ObelvAudio::applyPendingSampleRate() {
    if (pendingSampleRate.load(std::memory_order_relaxed) == 0.0f) return;  // every callback asks
    const float rate = pendingSampleRate.exchange(0.0f);
    if (rate == 0.0f) return;
    engineCommand.sampleRate = rate;
    engine.message(engineCommand, ENG_SAMPLE_RATE);
    // Times, rates and coefficients the engine took from the record at the old rate (the
    // start-up preset was applied at 44.1 kHz) follow the new one.
    dispatcher.reapplyWholeRecord();
}

// The host counts as processing from its resume: other threads then leave their changes to the
// callbacks instead of holding the engine when the first ones come.
void ObelvAudio::resume(std::int32_t blockSize) { engineAccess.processingStarted(blockSize); }

void ObelvAudio::suspend() { engineAccess.processingStopped(); }

void ObelvAudio::shutdown() {
    engine.setNotifier(nullptr);
    nks.stopSending();
    engine.free();
}

// ---- Parameters ----

void ObelvAudio::setParameter(std::int32_t id, float value) { engineAccess.setParameter(id, value); }

void ObelvAudio::setParameterFromHost(std::int32_t id, float value) {
    engineAccess.setParameter(id, dispatcher.heldUnderHostText(id, value));
}

const char* ObelvAudio::getParameterDisplayName(std::int32_t id) {
    writeDisplayName(programs.currentRecord(), id, nameTextBuffer, sizeof nameTextBuffer);
    return nameTextBuffer;
}

const char* ObelvAudio::getParameterText(std::int32_t id) {
    writeParameterText(programs.currentRecord(), id, nameTextBuffer, sizeof nameTextBuffer);
    return nameTextBuffer;
}

// ---- MIDI control configuration ----

void ObelvAudio::assignControl(int type, int number, std::int32_t id) {
    instrument.getControlManager().binding().assign(type, number, id);
}

void ObelvAudio::unassignControl(std::int32_t id) { instrument.getControlManager().binding().unassign(id); }

// The editor's range fields must not take the plug-in down: a failing range operation is dropped.
void ObelvAudio::setControlRangeMinimum(float value) {
    try {
        instrument.getControlManager().binding().setRangeMinimum(value);
    } catch (...) {}
}

float ObelvAudio::getControlRangeMinimum() {
    try {
        return instrument.getControlManager().binding().rangeMinimum();
    } catch (...) {
        return 0.0f;
    }
}

void ObelvAudio::setControlRangeMaximum(float value) {
    try {
        instrument.getControlManager().binding().setRangeMaximum(value);
    } catch (...) {}
}

float ObelvAudio::getControlRangeMaximum() {
    try {
        return instrument.getControlManager().binding().rangeMaximum();
    } catch (...) {
        return 0.0f;
    }
}

bool ObelvAudio::isLearning() { return instrument.getControlManager().binding().isLearning(); }

// ---- MIDI input ----

std::int32_t ObelvAudio::processEvents(vst2::VstEvents* events) {
    engineAccess.audioCallbackStarts(0);
    // Controllers change engine state and need the engine; notes only queue. The try never waits.
    const bool holdsEngine = engineAccess.tryEnterAudio();
    for (std::int32_t i = 0; i < events->numEvents; ++i) {
        const vst2::VstEvent* event = events->events[i];
        if (event == nullptr || event->type != vst2::event_type::Midi) continue;
        const auto& midi = *reinterpret_cast<const vst2::VstMidiEvent*>(event);
        const int kind = midi.midiData[0] & 0xF0;
        if (holdsEngine || kind == kNoteOn || kind == kNoteOff)
            handleMidiEvent(midi);
        else
            deferMidiEvent(midi);
    }
    if (holdsEngine) engineAccess.leaveAudio();
    return 1;
}

void ObelvAudio::deferMidiEvent(const vst2::VstMidiEvent& event) {
    midiActivity = true;
    if (deferredMidiCount < kDeferredMidiCapacity) deferredMidi[deferredMidiCount++] = event;
}

void ObelvAudio::replayDeferredMidi() {
    for (int i = 0; i < deferredMidiCount; ++i) handleMidiEvent(deferredMidi[i]);
    deferredMidiCount = 0;
}

void ObelvAudio::handleMidiEvent(const vst2::VstMidiEvent& event) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(event.midiData);
    const int kind = bytes[0] & 0xF0;
    const int channel = bytes[0] & 0x0F;
    const int d1 = bytes[1] & 0x7F;
    const int d2 = bytes[2] & 0x7F;

    switch (kind) {
        case kNoteOn:
        case kNoteOff:
            noteQueue.push({d1, kind == kNoteOff ? 0 : d2, channel, event.deltaFrames});
            midiActivity = true;
            break;
        case kControlChange:
            // Parameter selection and data entry belong to the RPN/NRPN decoder alone.
            if (instrument.getControlManager().handleController(d1, d2)) {
                midiActivity = true;
                break;
            }
            if (d1 >= kFirstAllNotesOff && d1 <= kLastAllNotesOff) {
                queueAllNotesOff(channel, event.deltaFrames);
            } else if (d1 == kModulationWheel) {
                entry().setParameter(kModulationWheelId, d2 * kMidiValueScale);
                handleController(d1, d2);
            } else if (d1 == kFootController || d1 == kExpressionController) {
                entry().setParameter(kExpressionId, d2 * kMidiValueScale);
                handleController(d1, d2);
            } else {
                handleController(d1, d2);
            }
            midiActivity = true;
            break;
        case kPolyAftertouch:
            midiActivity = true;
            audioCommand.key = d1;
            audioCommand.aftertouch = d2 * kMidiValueScale;
            engine.message(audioCommand, ENG_AFTERTOUCH);
            break;
        case kChannelPressure:
            midiActivity = true;
            audioCommand.key = NoteQueue::kAllNotesOffKey;  // every key
            audioCommand.aftertouch = d1 * kMidiValueScale;
            engine.message(audioCommand, ENG_AFTERTOUCH);
            break;
        case kPitchBend:
            midiActivity = true;
            entry().setParameter(kPitchBendId, static_cast<float>(d2 * 128 + d1) * kPitchBendScale);
            break;
        case kProgramChange:
            midiActivity = true;
            programs.requestMidiSelection(ObelvPrograms::kMidiPreset, kPresetPositionId, d1,
                                          instrument.getCurrentPresetCount());
            break;
        default: break;
    }
}

void ObelvAudio::queueAllNotesOff(int channel, std::int32_t deltaFrames) {
    noteQueue.push({NoteQueue::kAllNotesOffKey, 0, channel, deltaFrames});
}

void ObelvAudio::handleController(int number, int value) {
    switch (number) {
        case kBankSelect:
            // Bank n is asked for as n + 1; 0 gives a position below 0, which selects bank 0.
            programs.requestMidiSelection(ObelvPrograms::kMidiBank, kBankPositionId, value - 1,
                                          instrument.getKnownBankCount());
            break;
        case kBankSelectLsb:
            programs.requestMidiSelection(ObelvPrograms::kMidiSubBank, kSubBankPositionId, value - 1,
                                          instrument.getCurrentSubBankCount());
            break;
        case kSustainPedal:
            audioCommand.flag = value >= kSustainPedalDown ? 1 : 0;
            engine.message(audioCommand, ENG_SUSTAIN_PEDAL);
            break;
        default: offerToControlMap(number, value); break;
    }
}

// Both binding calls only try their locks and allocate nothing. A failure drops this one message
// rather than the audio callback.
void ObelvAudio::offerToControlMap(int number, int value) {
    const float position = static_cast<float>(value) / 127.0f;
    const int type = number < kFirstNrpnNumber ? kControlTypeCC : kControlTypeNrpn;
    ControlMapBinding& binding = instrument.getControlManager().binding();
    try {
        if (binding.isLearning()) binding.learn(type, number, position);
        binding.processControl(type, number, position);
    } catch (...) {}
}

void ObelvAudio::setParameterFromControl(ParameterId id, float value) { entry().setParameter(id, value); }

void ObelvAudio::processControlMapSmoothing() {
    try {
        instrument.getControlManager().binding().smoothStep(*this);
    } catch (...) {}
}

void ObelvAudio::onNrpn(int number, int value) { handleController(number + kFirstNrpnNumber, value); }

void ObelvAudio::onPitchBendRange(int semitones) {
    const int range = std::min(semitones, kMaxPitchBendRange);
    entry().setParameter(kPitchBendCoarseId, static_cast<float>(range) / kMaxPitchBendRange);
    entry().setParameter(kPitchBendEnabledId, range > 0 ? 1.0f : 0.0f);
}

void ObelvAudio::noteOnOff(int key, int velocity, int channel) {
    audioCommand.key = key;
    audioCommand.velocity = velocity;
    audioCommand.channel = channel;
    audioCommand.flag = velocity != 0 ? kNoteOnKind : kNoteOffKind;
    engine.message(audioCommand, ENG_NOTE_EVENT);
    if (editor == nullptr) return;
    if (velocity != 0)
        editor->noteOn(key);
    else
        editor->noteOff(key);
}

void ObelvAudio::queueEditorNote(int key, int velocity, int channel) {
    if (key < 0 || key > 127) return;
    if (editorNotes.push({key, velocity, channel, 0}) || velocity != 0) return;
    editorReleaseLost[key].store(true, std::memory_order_relaxed);
    editorReleasesLost.store(true, std::memory_order_release);
}

void ObelvAudio::playEditorNotes() {
    NoteQueue::Event event;
    while (editorNotes.pop(event)) entry().noteOnOff(event.key, event.velocity, event.channel);
    if (!editorReleasesLost.exchange(false, std::memory_order_acquire)) return;
    for (int key = 0; key < 128; ++key)
        if (editorReleaseLost[key].exchange(false, std::memory_order_relaxed)) entry().noteOnOff(key, 0, 0);
}

// ---- Audio callbacks ----

void ObelvAudio::writeSilence(float** outputs, std::int32_t frames) {
    if (outputs == nullptr) return;
    for (std::int32_t channel = 0; channel < effect.getAeffect()->numOutputs; ++channel)
        if (outputs[channel] != nullptr) std::fill(outputs[channel], outputs[channel] + frames, 0.0f);
}

// Re-applies the tempo-synced settings when the host tempo changed. The dispatcher reads hostTempo
// when it converts them.
void ObelvAudio::followHostTempo() {
    const vst2::VstTimeInfo* time = effect.getTimeInfo(vst2::time_flags::TempoValid);
    if (time == nullptr || (time->flags & vst2::time_flags::TempoValid) == 0) return;
    if (!std::isfinite(time->tempo) || time->tempo < 0.0) return;
    const double tempo = time->tempo == 0.0 ? kSmallestTempo : time->tempo;
    if (tempo == hostTempo.load(std::memory_order_relaxed)) return;
    hostTempo.store(tempo, std::memory_order_relaxed);
    dispatcher.setHostTempo(tempo);

    auto reapplyWhenSet = [this](ParameterId id) {
        const float value = dispatcher.readParameter(id);
        if (value != 0.0f) entry().setParameter(id, value);
    };
    for (int patch = 0; patch < kPatchCount; ++patch) {
        reapplyWhenSet(extendedId(patch, ExtendedIndex::LFO1_SYNC));
        reapplyWhenSet(extendedId(patch, ExtendedIndex::LFO2_SYNC));
    }
    reapplyWhenSet(kArpSyncId);
    reapplyWhenSet(kDelaySyncId);
}

// Notes take effect at the start of the first engine block that begins at or after their delta
// position, whatever the host's buffer size: each pass plays the notes due by the start of the next
// engine block (the position plus the frames the engine still holds), then pulls at most one block.
// The last pass, at position = frames, pulls nothing and sends the notes of the buffer's last
// positions; notes beyond the buffer are dropped with the queue.
void ObelvAudio::render(float** outputs, std::int32_t frames, bool accumulate) {
    engineAccess.audioCallbackStarts(frames);
    const bool interrupted = inProcess;  // the previous callback did not finish
    inProcess = true;

    if (reconfiguring || !initialised) {
        // Nothing to play, but a replacing callback must still hand back defined samples.
        if (!accumulate) writeSilence(outputs, frames);
        if (!initialised) {
            noteQueue.clear();
            inProcess = false;
        }
        return;
    }
    if (processLock.isRaised()) {
        // The queue and inProcess stay: the first callback after the release resets the engine and
        // then plays what was queued meanwhile.
        if (!accumulate) writeSilence(outputs, frames);
        return;
    }

    if (!engineAccess.tryEnterAudio()) {
        // Another thread is applying parameter changes: this buffer is silent, the notes wait.
        if (!accumulate) writeSilence(outputs, frames);
        inProcess = interrupted;
        return;
    }
    applyPendingSampleRate();
    if (interrupted) engine.allNotesOffAndReset();
    replayDeferredMidi();
    playEditorNotes();
    engineAccess.drainPending();
    followHostTempo();

    float* engineOutputs[kMaxEngineOutputs] = {};
    const int hostOutputs = std::min<int>(effect.getAeffect()->numOutputs, variant.outputCount);
    if (outputs != nullptr)
        for (int channel = 0; channel < std::min(hostOutputs, kMaxEngineOutputs); ++channel)
            engineOutputs[channel] = outputs[channel];

    int position = 0;
    for (;;) {
        NoteQueue::Event event;
        const int nextBlockStart = std::min(position + engine.bufferedFrames(), static_cast<int>(frames));
        while (noteQueue.nextDue(nextBlockStart, event)) entry().noteOnOff(event.key, event.velocity, event.channel);
        // Controller glides step once per engine block, just before the pull renders one (it does
        // when the frames it holds cannot fill the rest of the buffer), so that they take the same
        // time whatever the host's buffer size.
        if (engine.bufferedFrames() < frames - position) processControlMapSmoothing();

        int delivered = frames - position;
        int more = 0;
        if (accumulate)
            engine.pullAccumulating(engineOutputs, position, delivered, more);
        else
            engine.pullReplacing(engineOutputs, position, delivered, more);
        if (delivered <= 0) break;
        position += delivered;
    }
    if (!accumulate && position < frames && outputs != nullptr) {
        // The engine stopped short: the rest of the host's buffers must not keep stale samples.
        for (int channel = 0; channel < hostOutputs; ++channel)
            if (outputs[channel] != nullptr) std::fill(outputs[channel] + position, outputs[channel] + frames, 0.0f);
    }

    noteQueue.clear();
    inProcess = false;
    engineAccess.leaveAudio();
}

}  // namespace obel
