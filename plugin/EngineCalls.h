// The dispatcher's calls into the engine: commands and routing changes.
#pragma once

#include "engine/EngineCommand.h"

namespace obel {

class SynthEngine;

// Plain forwarding functions in a file of their own: the engine's headers and the program record's
// both name kLineCount and kZoneCount, so no source file may include the two.
void engineMessage(SynthEngine& engine, EngineCommand& command, EngineCommandCode code);
void engineConnect(SynthEngine& engine, int source, int destination, int voice);
void engineDisconnect(SynthEngine& engine, int destination, int source, int voice);

}  // namespace obel
