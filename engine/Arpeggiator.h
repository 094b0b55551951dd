// The keyboard zones' arpeggiator: engine-wide settings, one running state per zone, one step per block.
#pragma once

#include <climits>
#include <cstdint>

#include "engine/EngineCommand.h"
#include "engine/EngineState.h"
#include "engine/EngineTables.h"

namespace obel {

// A zone whose arpeggiator runs hands its note-ons and note-offs to keyOn / keyOff instead of the
// voice allocator; once per 44-frame block step() decides which note ends and which starts.
//
// Every decision leaves through a sink, any type with these members (no virtual calls):
//   void arpStartKey(int zone, int key, int velocity, bool keyLight);
//       allocate a voice of the zone for the key (velocity is the MIDI velocity, above 0); when
//       keyLight is set, also report the key as pressed
//   void arpReleaseKey(int zone, int key, bool keyLight);
//       release the key in the zone; when keyLight is set, also report the key as released
//   void arpReleaseZone(int zone);       release every key of the zone, no key lights
//   void arpRingGate(bool on);           gate on (code 35) or off (code 36) to both ring modulators
//   void arpDropPendingNotes();          empty the note ring: its pending events are dropped
//   double arpNextRandom();              the engine's next logistic value, in (0, 1)
// Keys given to the sink always lie in 1..127: an octave shift past 127 is held at 127, so that
// every release names the key its start used.
//
// Threads: step() runs on the audio thread inside the render; applySettings, clearZone and the key
// input run from the command handlers and the note-ring drain. Like every engine command they
// must not overlap the render (the flush empties the note ring that the render reads).
class Arpeggiator {
public:
    enum Mode : int32_t { kUp = 0, kDown = 1, kUpDown = 2, kRandom = 3, kAsPlayed = 4 };
    enum HoldMode : int32_t { kHoldOff = 0, kHold = 1, kLatch = 2 };

    static constexpr float kMinPeriodMs = 4.0f;
    static constexpr float kDefaultTempo = 120.0f;  // bpm, stands in for a tempo of 0
    static constexpr int32_t kEmpty = -1;

    // One zone's running state. Both lists hold the same keys: `sorted` by pitch, ascending,
    // `order` in the order they were pressed. A released key (and its velocity) is stored negated
    // until the next step removes it; entries at and above noteCount are kEmpty.
    struct ZoneState {
        float accumulatorMs = 0.0f;
        int32_t noteCount = 0;
        int32_t sortedKeys[kKeyCount];
        int32_t sortedVelocities[kKeyCount];
        int32_t orderKeys[kKeyCount];
        int32_t orderVelocities[kKeyCount];
        int32_t position = 0;  // index into the list of the active mode
        int32_t octave = 0;    // 0 .. octaves - 1
        int32_t repeat = 0;
        int32_t direction = 0;     // up and down mode: 0 up, 1 down
        int32_t restart = 1;       // the next step starts the pattern from its beginning
        int32_t activeMode = kUp;  // the mode latched at this zone's last step
    };

    Arpeggiator();

    // ENG_ARPEGGIATOR: reads arpHold, syncOn, time, tempo (0 is replaced by 120, in `cmd` too),
    // ratio, octaves, repeats, option (the mode) and arpPlay. Turning play on or off, or the hold
    // mode to off while playing, flushes: pending note events are dropped and every zone's lists
    // are cleared and its keys released.
    template <class Sink>
    void applySettings(EngineCommand& cmd, Sink& sink);

    // Empties a zone's lists (ENG_ZONE turning the zone's arpeggiator off, all notes off). The
    // caller releases the zone's keys itself.
    void clearZone(int zone);
    // The next step of the zone starts the pattern afresh and at once (accumulator at the period).
    void restartZone(int zone);

    // True when the zone's notes go to the arpeggiator rather than to the voice allocator.
    bool isActiveIn(const KeyboardZone& zone) const { return play_ != 0 && zone.arpeggiatorOn != 0; }
    // True when a new chord in an idle zone restarts the zone's pattern (hold mode off or latch).
    bool restartsOnNewChord() const { return holdMode_ == kHoldOff || holdMode_ == kLatch; }

    // A note-on that reached an arpeggiating zone, after the zone's chord bookkeeping. `beginsNewChord`:
    // the note starts a new chord and no key of the zone was down before it; in latch mode such a
    // note replaces the held notes. In latch mode every note-on also counts one block on the zone's
    // chord clock. Keys outside 1..127 are ignored (the engine clamps keys to 21..127 before).
    template <class Sink>
    void keyOn(int zone, KeyboardZone& zoneData, int key, int velocity, bool beginsNewChord, Sink& sink);
    // A note-off that reached an arpeggiating zone: with the hold mode off the key is marked
    // released and leaves the pattern at the next step; hold and latch keep it.
    void keyOff(int zone, int key);

    // Once per block while play is on, after the note ring is drained: advances every zone's clock
    // by the block duration (ms) and, where the period is exceeded, ends the sounding note and
    // starts the next one. `zones` gives each zone's arpeggiator flag and key range.
    template <class Sink>
    void step(const KeyboardZone (&zones)[kZoneCount], float blockDurationMs, Sink& sink);

    int32_t play() const { return play_; }
    int32_t holdMode() const { return holdMode_; }
    float periodMs() const { return periodMs_; }
    int32_t octaves() const { return octaves_; }
    int32_t repeats() const { return repeats_; }
    int32_t mode() const { return mode_; }
    const ZoneState& zoneState(int zone) const { return zones_[clampZone(zone)]; }

    // The key an entry sounds at an octave of the pattern, held within 1..127.
    static int shiftedKey(int entry, int octave);

private:
    static int clampZone(int zone) { return zone < 0 ? 0 : (zone >= kZoneCount ? kZoneCount - 1 : zone); }
    static bool inKeyRange(const KeyboardZone& zone, int key) { return zone.lowKey <= key && key <= zone.highKey; }

    // Settings side: the period the command asks for; sets its tempo to 120 when it is 0.
    static float periodFromCommand(EngineCommand& cmd);
    // Octave count as the pattern uses it: at least one octave, the held keys themselves.
    int octaveCount() const { return octaves_ < 1 ? 1 : octaves_; }

    void addKey(ZoneState& state, int key, int velocity);
    // Adds the block to the zone's clock; true when a step is due (the period is taken off).
    bool clockDue(ZoneState& state, float blockDurationMs) const;
    // Removes the released entries from both lists, keeping the position on its note.
    void removeReleased(ZoneState& state);
    // The entry at the position in the list of the active mode, kEmpty outside the used entries.
    static int currentEntry(const ZoneState& state);
    static int currentVelocity(const ZoneState& state);
    // Moves the position (and octave, repeat, direction) to the next note; `random` is used by the
    // random mode only.
    void advance(ZoneState& state, bool restarting, double random) const;
    void wrap(ZoneState& state, bool restarting) const;

    int32_t play_ = 0;
    int32_t holdMode_ = kHoldOff;
    float periodMs_ = 500.0f;
    int32_t octaves_ = 0;
    int32_t repeats_ = 0;
    int32_t mode_ = kUp;
    ZoneState zones_[kZoneCount];
};

template <class Sink>
void Arpeggiator::applySettings(EngineCommand& cmd, Sink& sink) {
    bool flush = play_ != 0 && cmd.arpHold != holdMode_ && cmd.arpHold == kHoldOff;
    holdMode_ = cmd.arpHold;
    periodMs_ = periodFromCommand(cmd);
    octaves_ = cmd.octaves;
    repeats_ = cmd.repeats;
    mode_ = cmd.option;
    if (cmd.arpPlay != play_) flush = true;
    play_ = cmd.arpPlay;
    if (!flush) return;
    sink.arpDropPendingNotes();
    for (int z = 0; z < kZoneCount; ++z) {
        clearZone(z);
        sink.arpReleaseZone(z);
    }
}

template <class Sink>
void Arpeggiator::keyOn(int zone, KeyboardZone& zoneData, int key, int velocity, bool beginsNewChord, Sink& sink) {
    if (key < 1 || key > kHighestKey) return;
    const int z = clampZone(zone);
    if (holdMode_ == kLatch) {
        if (beginsNewChord) {
            sink.arpReleaseZone(z);
            clearZone(z);
            // the new chord starts its pattern from the beginning, not from where the old one stood
            zones_[z].restart = 1;
        }
        if (zoneData.blocksSinceChordStart < INT_MAX) ++zoneData.blocksSinceChordStart;
    }
    addKey(zones_[z], key, velocity);
}

template <class Sink>
void Arpeggiator::step(const KeyboardZone (&zones)[kZoneCount], float blockDurationMs, Sink& sink) {
    if (play_ == 0) return;
    for (int z = 0; z < kZoneCount; ++z) {
        ZoneState& state = zones_[z];
        const KeyboardZone& zone = zones[z];
        if (state.noteCount == 0 || zone.arpeggiatorOn == 0) {
            state.restart = 1;
            state.accumulatorMs = periodMs_;
            continue;
        }
        if (!clockDue(state, blockDurationMs)) continue;

        for (int i = 0; i < state.noteCount; ++i) {
            if (state.sortedKeys[i] >= 0) continue;
            const int key = shiftedKey(-state.sortedKeys[i], state.octave);
            sink.arpReleaseKey(z, key, inKeyRange(zone, key));
        }
        removeReleased(state);
        if (state.noteCount < 1) {
            state.noteCount = 0;
            state.restart = 1;
            continue;
        }

        const int ending = currentEntry(state);
        if (ending > 0) {
            const int key = shiftedKey(ending, state.octave);
            sink.arpReleaseKey(z, key, inKeyRange(zone, key));
            sink.arpRingGate(false);
        }

        const bool restarting = state.restart != 0;
        state.activeMode = mode_;
        if (restarting) {
            state.position = 0;
            state.repeat = 0;
            state.octave = 0;
            state.direction = 0;
        }
        const double random = state.activeMode == kRandom ? sink.arpNextRandom() : 0.0;
        advance(state, restarting, random);
        state.restart = 0;

        const int starting = currentEntry(state);
        if (starting <= 0) continue;
        const int key = shiftedKey(starting, state.octave);
        const int velocity = currentVelocity(state);
        if (velocity > 0) sink.arpStartKey(z, key, velocity, inKeyRange(zone, key));
        sink.arpRingGate(true);
    }
}

}  // namespace obel
