// The dispatcher's calls into the engine.
#include "plugin/EngineCalls.h"

#include "engine/SynthEngine.h"

namespace obel {

void engineMessage(SynthEngine& engine, EngineCommand& command, EngineCommandCode code) {
    engine.message(command, code);
}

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
