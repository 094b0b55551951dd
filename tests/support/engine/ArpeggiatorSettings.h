// The arpeggiator's settings as one record, and the command that carries them to the arpeggiator.
#pragma once

#include "engine/Arpeggiator.h"
#include "engine/EngineCommand.h"

#include <ostream>
#include <string>
#include <vector>

namespace obel::test {

struct ArpSettings {
    int mode = Arpeggiator::kUp;
    int octaves = 1;
    int repeats = 1;
    int hold = Arpeggiator::kHoldOff;
    int play = 1;
    int syncOn = 0;
    float timeMs = 4.0f;  // the shortest period
    float tempo = 120.0f;
    int ratio = 1;
};

// Steps every `timeMs` milliseconds.
inline ArpSettings freeRunning(float timeMs) {
    ArpSettings s;
    s.timeMs = timeMs;
    return s;
}

// Steps `ratio` times a beat (a negative ratio: one step every -ratio beats) at `tempo` bpm.
inline ArpSettings synced(float tempo, int ratio) {
    ArpSettings s;
    s.syncOn = 1;
    s.tempo = tempo;
    s.ratio = ratio;
    s.timeMs = 1.0f;  // ignored while synced; were it used, it would be raised to the shortest period
    return s;
}

inline ArpSettings pattern(int mode, int octaves, int repeats, float timeMs = 4.0f) {
    ArpSettings s;
    s.mode = mode;
    s.octaves = octaves;
    s.repeats = repeats;
    s.timeMs = timeMs;
    return s;
}

// Writes the settings into the arpeggiator's fields of `cmd`; the other fields stay as they are.
inline void setArpeggiatorFields(EngineCommand& cmd, const ArpSettings& s) {
    cmd.arpPlay = s.play;
    cmd.arpHold = s.hold;
    cmd.syncOn = s.syncOn;
    cmd.time = s.timeMs;
    cmd.tempo = s.tempo;
    cmd.ratio = s.ratio;
    cmd.octaves = s.octaves;
    cmd.repeats = s.repeats;
    cmd.option = s.mode;
}

// Keys pressed in playing order and the keys the settings make of them, step by step.
struct PatternCase {
    std::string name;
    ArpSettings settings;
    std::vector<int> pressed;
    std::vector<int> expected;
};

inline void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.name; }

}  // namespace obel::test
