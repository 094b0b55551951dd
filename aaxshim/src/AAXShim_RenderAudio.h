// The native render procedure of the shim's algorithm component.
#pragma once

#include "aaxshim/src/AAXShim_AlgorithmContext.h"

// Render thread. Per instance: bypass copies the two inputs to outputs 0 and 1; no private block
// leaves the outputs alone; no parameter object yet, or a restore in progress, clears outputs 0-31;
// no adapter leaves the outputs alone; otherwise the adapter renders the block. Takes no lock and
// allocates nothing.
void AAXShim_RenderAudio(AAXShim_AlgorithmContext* const instancesBegin[], const void* instancesEnd);
