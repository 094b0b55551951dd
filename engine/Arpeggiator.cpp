// Arpeggiator list keeping, clock and pattern movement; the event-emitting steps live in the header.
#include "engine/Arpeggiator.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace obel {

namespace {

constexpr float kMsPerMinute = 60000.0f;
constexpr int kSemitonesPerOctave = 12;

}  // namespace

Arpeggiator::Arpeggiator() {
    for (int z = 0; z < kZoneCount; ++z) clearZone(z);
}

int Arpeggiator::shiftedKey(int entry, int octave) {
    const int64_t key = static_cast<int64_t>(entry) + static_cast<int64_t>(kSemitonesPerOctave) * octave;
    return static_cast<int>(std::clamp<int64_t>(key, 1, kHighestKey));
}

float Arpeggiator::periodFromCommand(EngineCommand& cmd) {
    if (cmd.syncOn == 0) return std::max(cmd.time, kMinPeriodMs);
    if (cmd.tempo == 0.0f) cmd.tempo = kDefaultTempo;
    const float tempo = cmd.tempo;
    // negative ratios count whole beats per step, positive ones steps per beat; 0 never steps
    const float ratio = static_cast<float>(cmd.ratio);
    if (ratio < 0.0f) return -ratio * kMsPerMinute / tempo;
    return kMsPerMinute / (ratio * tempo);
}

void Arpeggiator::clearZone(int zone) {
    ZoneState& state = zones_[clampZone(zone)];
    state.noteCount = 0;
    std::fill(std::begin(state.sortedKeys), std::end(state.sortedKeys), kEmpty);
    std::fill(std::begin(state.sortedVelocities), std::end(state.sortedVelocities), kEmpty);
    std::fill(std::begin(state.orderKeys), std::end(state.orderKeys), kEmpty);
    std::fill(std::begin(state.orderVelocities), std::end(state.orderVelocities), kEmpty);
}

void Arpeggiator::restartZone(int zone) {
    ZoneState& state = zones_[clampZone(zone)];
    state.restart = 1;
    state.accumulatorMs = periodMs_;
}

void Arpeggiator::addKey(ZoneState& state, int key, int velocity) {
    // a key pressed again before the step removed it simply sounds on, with its first velocity
    bool known = false;
    for (int i = 0; i < state.noteCount; ++i) {
        if (std::abs(state.sortedKeys[i]) != key) continue;
        state.sortedKeys[i] = key;
        state.sortedVelocities[i] = std::abs(state.sortedVelocities[i]);
        known = true;
    }
    for (int i = 0; i < state.noteCount; ++i) {
        if (std::abs(state.orderKeys[i]) != key) continue;
        state.orderKeys[i] = key;
        state.orderVelocities[i] = std::abs(state.orderVelocities[i]);
        known = true;
    }
    // distinct keys 1..127 never fill the lists; the test keeps every index in bounds regardless
    if (known || state.noteCount >= kKeyCount) return;

    int at = 0;
    while (at < state.noteCount && std::abs(state.sortedKeys[at]) <= key) ++at;
    for (int i = state.noteCount; i > at; --i) {
        state.sortedKeys[i] = state.sortedKeys[i - 1];
        state.sortedVelocities[i] = state.sortedVelocities[i - 1];
    }
    state.sortedKeys[at] = key;
    state.sortedVelocities[at] = velocity;
    // the position keeps pointing at the note it pointed at
    if (state.activeMode != kAsPlayed && at <= state.position) ++state.position;

    state.orderKeys[state.noteCount] = key;
    state.orderVelocities[state.noteCount] = velocity;
    ++state.noteCount;
}

void Arpeggiator::keyOff(int zone, int key) {
    if (holdMode_ != kHoldOff) return;
    ZoneState& state = zones_[clampZone(zone)];
    for (int i = 0; i < state.noteCount; ++i) {
        if (state.sortedKeys[i] == key) {
            state.sortedKeys[i] = -state.sortedKeys[i];
            state.sortedVelocities[i] = -state.sortedVelocities[i];
        }
        if (state.orderKeys[i] == key) {
            state.orderKeys[i] = -state.orderKeys[i];
            state.orderVelocities[i] = -state.orderVelocities[i];
        }
    }
}

bool Arpeggiator::clockDue(ZoneState& state, float blockDurationMs) const {
    // A step never owes more than the block that crosses the period: time piled up while the period
    // was longer (or infinite, ratio 0) gives one step at once, then the new pace, not a burst of
    // one note per block. In steady running the accumulator never reaches the limit.
    state.accumulatorMs = std::min(state.accumulatorMs + blockDurationMs, periodMs_ + blockDurationMs);
    if (!(state.accumulatorMs > periodMs_)) return false;
    state.accumulatorMs -= periodMs_;
    return true;
}

void Arpeggiator::removeReleased(ZoneState& state) {
    const int count = state.noteCount;
    int positionDrop = 0;
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if (state.sortedKeys[i] < 0) {
            if (state.activeMode != kAsPlayed && i <= state.position) ++positionDrop;
            continue;
        }
        state.sortedKeys[kept] = state.sortedKeys[i];
        state.sortedVelocities[kept] = state.sortedVelocities[i];
        ++kept;
    }
    std::fill(state.sortedKeys + kept, state.sortedKeys + count, kEmpty);
    std::fill(state.sortedVelocities + kept, state.sortedVelocities + count, kEmpty);

    int keptInOrder = 0;
    for (int i = 0; i < count; ++i) {
        if (state.orderKeys[i] < 0) {
            if (state.activeMode == kAsPlayed && i <= state.position) ++positionDrop;
            continue;
        }
        state.orderKeys[keptInOrder] = state.orderKeys[i];
        state.orderVelocities[keptInOrder] = state.orderVelocities[i];
        ++keptInOrder;
    }
    std::fill(state.orderKeys + keptInOrder, state.orderKeys + count, kEmpty);
    std::fill(state.orderVelocities + keptInOrder, state.orderVelocities + count, kEmpty);

    state.noteCount = kept;
    state.position = std::max(state.position - positionDrop, 0);
}

int Arpeggiator::currentEntry(const ZoneState& state) {
    if (state.position < 0 || state.position >= state.noteCount) return kEmpty;
    return state.activeMode == kAsPlayed ? state.orderKeys[state.position] : state.sortedKeys[state.position];
}

int Arpeggiator::currentVelocity(const ZoneState& state) {
    if (state.position < 0 || state.position >= state.noteCount) return 0;
    return state.activeMode == kAsPlayed ? state.orderVelocities[state.position]
                                         : state.sortedVelocities[state.position];
}

// Back to the first note; after `repeats` passes the pattern moves up one octave.
void Arpeggiator::wrap(ZoneState& state, bool restarting) const {
    state.position = 0;
    if (!restarting) ++state.repeat;
    if (state.repeat >= repeats_) {
        state.repeat = 0;
        if (!restarting) ++state.octave;
        if (state.octave >= octaveCount()) state.octave = 0;
    }
}

void Arpeggiator::advance(ZoneState& state, bool restarting, double random) const {
    const int n = state.noteCount;
    switch (state.activeMode) {
        case kUp:
        case kAsPlayed:
            if (!restarting) ++state.position;
            if (state.position >= n) wrap(state, restarting);
            break;
        case kDown:
            // starts at the top note of the top octave and descends
            if (--state.position >= 0) break;
            state.position = n - 1;
            if (restarting) {
                state.octave = octaveCount() - 1;
            } else if (++state.repeat >= repeats_) {
                state.repeat = 0;
                if (--state.octave < 0) state.octave = octaveCount() - 1;
            }
            break;
        case kUpDown:
            // the turning notes sound once: up to the top, back down to the second note, then wrap
            if (state.direction == 0) {
                if (!restarting) ++state.position;
                if (state.position >= n) {
                    state.position = n - 2;
                    state.direction = 1;
                    if (state.position < 0) {
                        state.direction = 0;
                        wrap(state, restarting);
                    }
                }
            } else if (--state.position < 1) {
                state.direction = 0;
                wrap(state, restarting);
            }
            break;
        case kRandom: {
            ++state.repeat;
            const double x = random > 0.0 ? std::min(random, 1.0) : 0.0;  // also keeps a NaN off the index
            state.position = static_cast<int32_t>((n - 1) * x + 0.5);
            if (state.repeat >= repeats_) {
                state.repeat = 0;
                if (++state.octave >= octaveCount()) state.octave = 0;
            }
            break;
        }
        default:
            // an unknown mode holds its position
            break;
    }
}

}  // namespace obel
