// The arpeggiator's steps acting on the engine: keys started and released through the zones' own
// allocation, the ring modulators' gate, key lights, and the pending note events it drops.
#include "engine/EngineNotifier.h"
#include "engine/SynthEngine.h"

namespace obel {

void SynthEngine::ArpeggiatorSink::arpStartKey(int zone, int key, int velocity, bool keyLight) {
    KeyboardZone& z = engine.zones_[zone];
    engine.allocateVoice(z, key, velocity, z.chordStartKey);
    if (keyLight) engine.reportKeyState(key, true);
}

void SynthEngine::ArpeggiatorSink::arpReleaseKey(int zone, int key, bool keyLight) {
    engine.releaseZone(engine.zones_[zone], key);
    if (keyLight) engine.reportKeyState(key, false);
}

void SynthEngine::ArpeggiatorSink::arpReleaseZone(int zone) { engine.releaseAllKeys(engine.zones_[zone]); }

void SynthEngine::ArpeggiatorSink::arpRingGate(bool on) {
    for (RingModulator& ring : engine.ringModulators_)
        ring.message(engine.ringMessage_, on ? RingModulator::kGateOn : RingModulator::kGateOff);
}

// Runs on the command's thread: the render drops the entries before it takes its next one.
void SynthEngine::ArpeggiatorSink::arpDropPendingNotes() { engine.noteRing_.dropPending(); }

double SynthEngine::ArpeggiatorSink::arpNextRandom() { return engine.nextLogisticValue(); }

}  // namespace obel
