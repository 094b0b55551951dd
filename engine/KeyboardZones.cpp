// Zone commands, the key-colour map, slot gates and keyboard scaling.
#include <algorithm>
#include <cstdint>

#include "engine/EngineNotifier.h"
#include "engine/SynthEngine.h"

namespace obel {

namespace {

constexpr int kScalingCentreKey = 64;

float clampUnit(float value) { return std::clamp(value, -1.0f, 1.0f); }

}  // namespace

void SynthEngine::handleZone(const EngineCommand& cmd) {
    const int z = std::clamp<int32_t>(cmd.zone, 0, kZoneCount - 1);
    KeyboardZone& zone = zones_[z];
    // Keys the allocator holds when the zone starts arpeggiating would never be released: their
    // note-offs go to the arpeggiator from now on.
    const bool startsArpeggiating = zone.arpeggiatorOn == 0 && cmd.flag != 0 && arpeggiator_.play() != 0;
    const bool flushes = cmd.flag == 0 || startsArpeggiating;
    if (flushes) releaseKeyLights(zone.lowKey, zone.highKey);
    zone.channel = cmd.zoneChannel;
    zone.lowKey = cmd.lowKey;
    zone.highKey = cmd.highKey;
    zone.assignMode = cmd.assignMode;
    zone.arpeggiatorOn = cmd.flag;
    if (cmd.flag == 0) {
        arpeggiator_.clearZone(z);
        releaseAllKeys(zone);
    } else if (startsArpeggiating) {
        releaseAllKeys(zone);
    }
    reportKeyColours();
}

void SynthEngine::handleVoiceZone(const EngineCommand& cmd) {
    for (KeyboardZone& zone : zones_) releaseAllKeys(zone);

    const int32_t voice = std::clamp<int32_t>(cmd.voice, 0, kEngineVoiceCount - 1);
    for (KeyboardZone& zone : zones_) {
        for (int i = 0; i < zone.voiceCount;) {
            if (zone.voices[i] == voice) {
                // the last entry fills the gap
                zone.voices[i] = zone.voices[zone.voiceCount - 1];
                zone.voices[zone.voiceCount - 1] = -1;
                --zone.voiceCount;
            } else {
                ++i;
            }
        }
    }
    // a zone above 3 leaves the voice in no zone; a negative one means zone 0
    if (cmd.zone < kZoneCount) {
        KeyboardZone& target = zones_[std::max<int32_t>(cmd.zone, 0)];
        if (target.voiceCount < kEngineVoiceCount) target.voices[target.voiceCount++] = voice;
    }
    for (KeyboardZone& zone : zones_) std::sort(zone.voices, zone.voices + zone.voiceCount);
}

void SynthEngine::releaseAllKeys(KeyboardZone& zone) {
    if (zone.voiceCount == 0) return;
    zone.heldCount = 0;
    zone.soundingCount = 0;
    for (int copy = 0; copy < kMaxCopiesPerVoice; ++copy) {
        for (int i = 0; i < zone.voiceCount; ++i) {
            const int s = copySlot(zone.voices[i], copy);
            if (slots_[s].key > 0) slots_[s].key = -slots_[s].key;
            gateOff(s);
        }
    }
    std::fill(std::begin(zone.heldKeys), std::end(zone.heldKeys), -1);
}

void SynthEngine::reportKeyColours() {
    if (notifier_ == nullptr) return;
    ZoneRange ranges[kZoneCount];
    for (int z = 0; z < kZoneCount; ++z) ranges[z] = ZoneRange{zones_[z].lowKey, zones_[z].highKey};
    int32_t colours[kKeyCount];
    buildKeyColourMap(ranges, colours);
    for (int key = 0; key < kKeyCount; ++key) notifier_->notifyKeyColour(key, colours[key]);
}

void SynthEngine::buildKeyColourMap(const ZoneRange (&ranges)[kZoneCount], int32_t (&colours)[kKeyCount]) {
    struct Record {
        int zone;
        int64_t low;
        int64_t high;
        int64_t width() const { return high - low; }
    };
    Record sorted[kZoneCount];
    for (int z = 0; z < kZoneCount; ++z) sorted[z] = Record{z, ranges[z].low, ranges[z].high};
    // narrowest first, so that a zone nested in a wider one shows on top; of equal widths the
    // higher zone number first
    std::sort(std::begin(sorted), std::end(sorted), [](const Record& a, const Record& b) {
        return a.width() != b.width() ? a.width() < b.width() : a.zone > b.zone;
    });

    for (const Record& a : sorted) {
        for (const Record& b : sorted) {
            if (a.low < b.low && b.low < a.high && a.high < b.high) {
                std::fill(std::begin(colours), std::end(colours), kKeyColourOverlap);
                return;
            }
        }
    }
    for (int key = 0; key < kKeyCount; ++key) {
        colours[key] = kKeyColourNoZone;
        for (const Record& record : sorted) {
            if (record.low <= key && key <= record.high) {
                colours[key] = (2 * record.zone) % 15;
                break;
            }
        }
    }
}

// Gate protocol: entry 0 on/off, entry 1 retrigger (went on again within the block), entry 4
// released within the block. The render clears 1 and 4 at the end of every block.
void SynthEngine::gateOn(int s) {
    int32_t* gate = slotSignals_[s].gate.intSamples;
    if (gate == nullptr) return;
    if (gate[kGateOn] == 1 || gate[kGateReleased] == 1) gate[kGateRetrigger] = 1;
    gate[kGateOn] = 1;
}

void SynthEngine::gateOff(int s) {
    int32_t* gate = slotSignals_[s].gate.intSamples;
    if (gate == nullptr) return;
    gate[kGateOn] = 0;
    gate[kGateRetrigger] = 0;
    gate[kGateReleased] = 1;
}

bool SynthEngine::gateIsOn(int s) const {
    const int32_t* gate = slotSignals_[s].gate.intSamples;
    return gate != nullptr && gate[kGateOn] == 1;
}

void SynthEngine::applyKeyScaling(int key, int s) {
    SlotSignals& signals = slotSignals_[s];
    if (signals.keyFollow.samples == nullptr) return;
    const int d = key - kScalingCentreKey;
    const bool low = key < kScalingCentreKey;
    signals.keyFollow.samples[0] = clampUnit(d * 2.0f / kScalingCentreKey);
    signals.keyboardBrilliance.samples[0] =
        clampUnit(low ? (kScalingCentreKey - key) * keyScaling_.brillianceLow / kScalingCentreKey
                      : d * keyScaling_.brillianceHigh / kScalingCentreKey);
    signals.keyboardLevel.samples[0] =
        clampUnit(low ? (kScalingCentreKey - key) * keyScaling_.levelLow / kScalingCentreKey
                      : d * keyScaling_.levelHigh / kScalingCentreKey);
    // velocity fills the whole buffer, history included: a consumer may read any of it
    std::fill(signals.velocity.samples - historyLength_, signals.velocity.samples + blockLength_, slots_[s].velocity);
}

}  // namespace obel
