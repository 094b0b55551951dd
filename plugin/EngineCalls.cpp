// The dispatcher's calls into the engine.
#include "plugin/EngineCalls.h"

#include "engine/SynthEngine.h"

namespace obel {

void engineMessage(SynthEngine& engine, EngineCommand& command, EngineCommandCode code) {
    engine.message(command, code);
}

// The engine's routing table is not reachable from here yet: until it is, the routes the dispatcher
// makes exist in its VoiceRoutingState only.
void engineConnect(SynthEngine& engine, int source, int destination, int voice) {
    (void)engine;
    (void)source;
    (void)destination;
    (void)voice;
}

void engineDisconnect(SynthEngine& engine, int destination, int source, int voice) {
    (void)engine;
    (void)destination;
    (void)source;
    (void)voice;
}

}  // namespace obel
