// Note-ons and note-offs from the note ring: keyboard zones, voice assignment modes and slot starts.
#include <algorithm>
#include <cmath>

#include "engine/EngineNotifier.h"
#include "engine/SynthEngine.h"

namespace obel {

namespace {

// Assignment modes of a zone, as the zone command numbers them.
enum AssignMode : int32_t {
    kModeRotateGlide = 0,  // Rotate, and the slot glides from the chord's first key
    kModeRotate = 1,
    kModeReAssign = 2,
    kModeReset = 3,
    kModeUnisonLow = 4,
    kModeUnisonHigh = 5,
    kModeUnisonLast = 6,
    kModeRandom = 7,
};

// Initial-pitch drop: the time constant of its rise grows with velocity, in ms.
constexpr double kInitialPitchMsPerVelocity = 30.0;
constexpr double kInitialPitchBaseMs = 0.5;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Zones take notes

bool SynthEngine::zoneTakesNote(const KeyboardZone& zone, int channel, int key) {
    if (key < zone.lowKey || key > zone.highKey || zone.voiceCount == 0) return false;
    // a negative channel (notes the engine makes itself) reaches every zone
    return zone.channel == kOmniChannel || zone.channel == channel || channel < 0;
}

void SynthEngine::noteOn(int channel, int key, int velocity) {
    for (int z = 0; z < kZoneCount; ++z) {
        KeyboardZone& zone = zones_[z];
        if (!zoneTakesNote(zone, channel, key)) continue;
        const int keysDownBefore = zone.keysDown;
        ++zone.keysDown;
        const int chordKey = zone.chordStartKey;  // as it was before this note
        // an omni zone counts the keys down; a zone on a channel, the keys its allocator holds
        const bool wasIdle = zone.channel == kOmniChannel ? keysDownBefore == 0 : zone.heldCount == 0;

        // notes closer together than the chord window belong to one chord
        if (zone.blocksSinceChordStart < 0) zone.blocksSinceChordStart = chordWindowBlocks_ + 1;
        if (zone.blocksSinceChordStart > chordWindowBlocks_) {
            zone.chordStartKey = key;
            zone.blocksSinceChordStart = 0;
            if (arpeggiator_.restartsOnNewChord() && wasIdle) arpeggiator_.restartZone(z);
        }
        const bool newChord = zone.blocksSinceChordStart == 0;

        if (arpeggiator_.isActiveIn(zone)) {
            ArpeggiatorSink sink{*this};
            arpeggiator_.keyOn(z, zone, key, velocity, newChord && keysDownBefore == 0, sink);
            continue;
        }
        allocateVoice(zone, key, velocity, chordKey);
        reportKeyState(key, true);
    }
}

void SynthEngine::noteOff(int channel, int key, int /*velocity*/) {
    if (key < 0) {
        for (int z = 0; z < kZoneCount; ++z) {
            KeyboardZone& zone = zones_[z];
            zone.keysDown = 0;
            if (zone.voiceCount == 0) continue;
            releaseAllKeys(zone);
            if (arpeggiator_.isActiveIn(zone)) {
                arpeggiator_.clearZone(z);
                arpeggiator_.restartZone(z);
            }
        }
        releaseKeyLights();
        return;
    }
    key = std::clamp(key, kLowestKey, kHighestKey);
    for (int z = 0; z < kZoneCount; ++z) {
        KeyboardZone& zone = zones_[z];
        if (!zoneTakesNote(zone, channel, key)) continue;
        zone.keysDown = std::max(zone.keysDown - 1, 0);
        if (arpeggiator_.isActiveIn(zone)) {
            arpeggiator_.keyOff(z, key);  // the key leaves the pattern at the next step
            continue;
        }
        releaseZone(zone, key);
        reportKeyState(key, false);
    }
}

void SynthEngine::reportKeyState(int key, bool pressed) {
    if (key >= 0 && key < kKeyCount) litKeys_[key] = pressed;
    if (notifier_ != nullptr) notifier_->notifyKeyState(key, pressed);
}

// The keys whose notes were cut without a note-off of their own (all notes off, a reset, a zone
// that stops arpeggiating) would otherwise stay lit on the host's keyboard.
void SynthEngine::releaseKeyLights(int low, int high) {
    low = std::max(low, 0);
    high = std::min(high, kKeyCount - 1);
    for (int key = low; key <= high; ++key)
        if (litKeys_[key]) reportKeyState(key, false);
}

// ---------------------------------------------------------------------------------------------
// Allocation

void SynthEngine::allocateVoice(KeyboardZone& zone, int key, int velocity, int chordKey) {
    if (zone.voiceCount == 0) return;
    if (pedals_.sustainMode != 0) cutReleasingNotes(zone);

    // a key already held restarts the slot that plays it instead of taking a second one
    if (std::find(std::begin(zone.heldKeys), std::end(zone.heldKeys), key) != std::end(zone.heldKeys)) {
        const int s = findSlotPlaying(zone, key);
        if (s >= 0) startSlot(key, s);
        return;
    }
    int32_t* freeEntry = std::find(std::begin(zone.heldKeys), std::end(zone.heldKeys), -1);
    if (freeEntry != std::end(zone.heldKeys)) {
        *freeEntry = key;
        ++zone.heldCount;
    }

    if (copiesPerVoice_ <= 0) return;  // no copy to choose
    switch (zone.assignMode) {
        case kModeRotateGlide:
            allocateRotate(zone, key, velocity);
            if (chordKey > 0) {
                const int s = copySlot(zone.voices[zone.rotationIndex], nextCopy_[zone.voices[zone.rotationIndex]]);
                slots_[s].glidePosition = static_cast<float>(chordKey);
            }
            break;
        case kModeRotate: allocateRotate(zone, key, velocity); break;
        case kModeReAssign: {
            for (int i = 0; i < zone.voiceCount; ++i) {
                for (int copy = 0; copy < copiesPerVoice_; ++copy) {
                    if (slots_[copySlot(zone.voices[i], copy)].key == -key) {
                        chooseSlot(zone.voices[i], copy, key, velocity);
                        ++zone.soundingCount;
                        return;
                    }
                }
            }
            allocateReset(zone, key, velocity);
            break;
        }
        case kModeReset: allocateReset(zone, key, velocity); break;
        case kModeUnisonLow:
        case kModeUnisonHigh:
        case kModeUnisonLast: allocateUnison(zone, key, velocity); break;
        case kModeRandom: allocateRandom(zone, key, velocity, chordKey); break;
        default: break;  // an unknown mode plays nothing
    }
}

// From the voice after the last one used, the first voice with a free copy; when every copy is
// taken, the next voice in turn takes its next copy over.
void SynthEngine::allocateRotate(KeyboardZone& zone, int key, int velocity) {
    const int n = zone.voiceCount;
    for (int step = 1; step <= n; ++step) {
        const int position = (zone.rotationIndex + step) % n;
        const int voice = zone.voices[position];
        const int copy = firstFreeCopyAfter(voice, nextCopy_[voice]);
        if (copy >= 0) {
            chooseSlot(voice, copy, key, velocity);
            ++zone.soundingCount;
            zone.rotationIndex = position;
            return;
        }
    }
    const int position = (zone.rotationIndex + 1) % n;
    const int voice = zone.voices[position];
    chooseSlot(voice, (nextCopy_[voice] + 1) % copiesPerVoice_, key, velocity);
    zone.rotationIndex = position;
}

// The first free slot, copies before voices; when none is free the last voice's last copy is taken over.
void SynthEngine::allocateReset(KeyboardZone& zone, int key, int velocity) {
    for (int copy = 0; copy < copiesPerVoice_; ++copy) {
        for (int i = 0; i < zone.voiceCount; ++i) {
            if (slotIsFree(copySlot(zone.voices[i], copy))) {
                chooseSlot(zone.voices[i], copy, key, velocity);
                ++zone.soundingCount;
                zone.rotationIndex = i;
                return;
            }
        }
    }
    zone.rotationIndex = zone.voiceCount - 1;
    chooseSlot(zone.voices[zone.rotationIndex], copiesPerVoice_ - 1, key, velocity);
}

// A voice drawn from the logistic sequence among those with a free copy; no take-over.
void SynthEngine::allocateRandom(KeyboardZone& zone, int key, int velocity, int chordKey) {
    int candidates[kEngineVoiceCount];
    int count = 0;
    for (int i = 0; i < zone.voiceCount; ++i)
        if (firstFreeCopyAfter(zone.voices[i], 0) >= 0) candidates[count++] = zone.voices[i];
    if (count == 0) return;  // the key stays held and may become a fallback later

    const int pick = std::min(static_cast<int>(count * nextLogisticValue()), count - 1);
    const int voice = candidates[pick];
    const int copy = firstFreeCopyAfter(voice, nextCopy_[voice]);
    chooseSlot(voice, copy, key, velocity);
    ++zone.soundingCount;
    if (chordKey > 0) slots_[copySlot(voice, copy)].glidePosition = static_cast<float>(chordKey);
    zone.rotationIndex = 0;
}

// Every copy of every voice of the zone plays one key: the lowest held (UniLow), the highest
// (UniHigh) or the last one pressed (UniLast).
void SynthEngine::allocateUnison(KeyboardZone& zone, int key, int velocity) {
    bool take = true;
    if (zone.assignMode != kModeUnisonLast) {
        const bool low = zone.assignMode == kModeUnisonLow;
        int current = 0;
        if (zone.soundingCount == 0) {
            zone.soundingCount = 1;
            current = low ? kHighestKey : 0;
        } else {
            current = slots_[copySlot(zone.voices[0], 0)].key;
            for (int i = 1; i < zone.voiceCount; ++i) {
                const int slotKey = slots_[copySlot(zone.voices[i], 0)].key;
                current = low ? std::max(current, slotKey) : std::min(current, slotKey);
            }
        }
        take = low ? key < current : key > current;
    } else if (zone.soundingCount == 0) {
        zone.soundingCount = 1;
    }
    if (take) {
        for (int copy = 0; copy < copiesPerVoice_; ++copy)
            for (int i = 0; i < zone.voiceCount; ++i) chooseSlot(zone.voices[i], copy, key, velocity);
        for (int i = 0; i < zone.voiceCount; ++i) nextCopy_[zone.voices[i]] = 0;
    }
    zone.rotationIndex = 0;
}

void SynthEngine::chooseSlot(int voice, int copy, int key, int velocity) {
    const int s = copySlot(voice, copy);
    nextCopy_[voice] = copy;
    lastCopy_[voice] = copy;
    slots_[s].key = key;
    slots_[s].velocity = velocityTable_[std::clamp(velocity, 0, kKeyCount - 1)];
    startSlot(key, s);
}

// The first free copy of a voice after `start`, cycling over the copies in use; -1 when all are taken.
int SynthEngine::firstFreeCopyAfter(int voice, int start) const {
    for (int step = 1; step <= copiesPerVoice_; ++step) {
        const int copy = (start + step) % copiesPerVoice_;
        if (slotIsFree(copySlot(voice, copy))) return copy;
    }
    return -1;
}

// The first slot of the zone that holds `key`, copies before voices. Every copy is searched, not
// only those in use: a key may still sound on a copy that a smaller copy count no longer uses.
int SynthEngine::findSlotPlaying(const KeyboardZone& zone, int key) const {
    for (int copy = 0; copy < kMaxCopiesPerVoice; ++copy)
        for (int i = 0; i < zone.voiceCount; ++i) {
            const int s = copySlot(zone.voices[i], copy);
            if (slots_[s].key == key) return s;
        }
    return -1;
}

// Sustain mode: a new note cuts short the notes still releasing in its zone.
void SynthEngine::cutReleasingNotes(const KeyboardZone& zone) {
    for (int copy = 0; copy < copiesPerVoice_; ++copy)
        for (int i = 0; i < zone.voiceCount; ++i) quickReleaseSlot(copySlot(zone.voices[i], copy));
}

void SynthEngine::quickReleaseSlot(int s) {
    for (EnvelopeModule& envelope : envelopes_) envelope.quickRelease(s);
}

void SynthEngine::startSlot(int key, int s) {
    SlotSettings& slot = slots_[s];
    key = std::clamp(key, 0, kHighestKey);
    slot.keyFrequency = kKeyFrequencyTable[key];
    applyKeyScaling(key, s);
    gateOn(s);
    // the note starts velocity x amount semitones low and rises to its pitch (render)
    const double drop = static_cast<double>(slot.velocity) * glide_.initialPitchAmount;
    slot.initialPitchFactor = static_cast<float>(std::pow(semitone_, -drop));
    slot.initialPitchCoefficient = static_cast<float>(
        1.0 - std::exp(-1.0 / ((slot.velocity * kInitialPitchMsPerVelocity + kInitialPitchBaseMs) * samplesPerMs_)));
    slotStarted_[s] = 1;
}

// ---------------------------------------------------------------------------------------------
// Release

void SynthEngine::releaseZone(KeyboardZone& zone, int key) {
    if (zone.voiceCount == 0) return;
    if (key < 0) {
        releaseAllKeys(zone);
        return;
    }
    if (zone.soundingCount == zone.heldCount) {
        for (int32_t& held : zone.heldKeys)
            if (held == key) {
                held = -1;
                --zone.heldCount;
            }
        for (int copy = 0; copy < kMaxCopiesPerVoice; ++copy)
            for (int i = 0; i < zone.voiceCount; ++i) {
                const int s = copySlot(zone.voices[i], copy);
                if (slots_[s].key != key) continue;
                slots_[s].key = -key;
                gateOff(s);
                zone.soundingCount = std::max(zone.soundingCount - 1, 0);
            }
        zone.heldCount = std::max(zone.heldCount, 0);
        return;
    }

    // Some held keys have no slot (unison, or more keys than voices): the slots of a released key
    // fall back to one of them without a new gate.
    const bool played = findSlotPlaying(zone, key) >= 0;
    int fallback = -1;
    if (played) {
        for (int32_t held : zone.heldKeys) {
            if (held < 0 || held == key || findSlotPlaying(zone, held) >= 0) continue;
            if (fallback < 0 || (zone.assignMode == kModeUnisonHigh ? held > fallback : held < fallback))
                fallback = held;
        }
    }
    // a key the zone does not hold leaves the held count alone, so that it cannot drift
    for (int32_t& held : zone.heldKeys)
        if (held == key) {
            held = -1;
            zone.heldCount = std::max(zone.heldCount - 1, 0);
        }
    if (played) switchSlotsToFallback(zone, key, fallback);
}

// Every slot of the zone playing `key` moves on to `fallback` without a new gate; with no key to
// fall back to, the slots are released instead of being left sounding.
void SynthEngine::switchSlotsToFallback(KeyboardZone& zone, int key, int fallback) {
    for (int copy = 0; copy < kMaxCopiesPerVoice; ++copy)
        for (int i = 0; i < zone.voiceCount; ++i) {
            const int s = copySlot(zone.voices[i], copy);
            SlotSettings& slot = slots_[s];
            if (slot.key != key) continue;
            if (fallback < 0) {
                slot.key = -key;
                gateOff(s);
                zone.soundingCount = std::max(zone.soundingCount - 1, 0);
                continue;
            }
            slot.key = fallback;
            slot.initialPitchFactor = 1.0f;
            slot.keyFrequency = kKeyFrequencyTable[std::clamp(fallback, 0, kHighestKey)];
            applyKeyScaling(fallback, s);
        }
}

}  // namespace obel
