// The dispatcher's calls into the engine: commands and routing changes.
#pragma once

#include "engine/EngineCommand.h"

namespace obel {

class SynthEngine;

// Plain forwarding functions, so that the dispatcher's engine dependency sits in one file.
void engineMessage(SynthEngine& engine, EngineCommand& command, EngineCommandCode code);
void engineConnect(SynthEngine& engine, int source, int destination, int voice);
void engineDisconnect(SynthEngine& engine, int destination, int source, int voice);

}  // namespace obel
