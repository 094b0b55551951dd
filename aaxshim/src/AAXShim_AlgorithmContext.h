// The record the host fills for every render call; each member's position is its field index.
#pragma once

#include "platform/aax/AAX_Midi.h"

#include <cstddef>
#include <cstdint>

struct AAXShim_AlgorithmContext {
    int32_t* mBypass;               // 0: last bypass packet (non-zero = bypassed)
    float* mSampleRate;             // 1
    AAX_IMIDINode* mMIDIInput;      // 2: local input node
    AAX_IMIDINode* mMIDIOutput;     // 3: local output node
    AAX_IMIDINode* mTransportNode;  // 4
    float** mInputs;                // 5: two channels
    float** mOutputs;               // 6: main pair, then sixteen stereo stems (34 channels)
    int32_t* mBufferLength;         // 7: frames in this block
    void* mPrivateData;             // 8: block holding the instance's AAXShim_Parameters address
};

enum AAXShim_FieldIndex : int32_t {
    eAlgFieldID_Bypass = 0,
    eAlgFieldID_SampleRate = 1,
    eAlgFieldID_MIDIInput = 2,
    eAlgFieldID_MIDIOutput = 3,
    eAlgFieldID_TransportNode = 4,
    eAlgFieldID_Inputs = 5,
    eAlgFieldID_Outputs = 6,
    eAlgFieldID_BufferLength = 7,
    eAlgFieldID_PrivateData = 8,
};

static_assert(offsetof(AAXShim_AlgorithmContext, mBypass) == eAlgFieldID_Bypass * sizeof(void*));
static_assert(offsetof(AAXShim_AlgorithmContext, mSampleRate) == eAlgFieldID_SampleRate * sizeof(void*));
static_assert(offsetof(AAXShim_AlgorithmContext, mMIDIInput) == eAlgFieldID_MIDIInput * sizeof(void*));
static_assert(offsetof(AAXShim_AlgorithmContext, mMIDIOutput) == eAlgFieldID_MIDIOutput * sizeof(void*));
static_assert(offsetof(AAXShim_AlgorithmContext, mTransportNode) == eAlgFieldID_TransportNode * sizeof(void*));
static_assert(offsetof(AAXShim_AlgorithmContext, mInputs) == eAlgFieldID_Inputs * sizeof(void*));
static_assert(offsetof(AAXShim_AlgorithmContext, mOutputs) == eAlgFieldID_Outputs * sizeof(void*));
static_assert(offsetof(AAXShim_AlgorithmContext, mBufferLength) == eAlgFieldID_BufferLength * sizeof(void*));
static_assert(offsetof(AAXShim_AlgorithmContext, mPrivateData) == eAlgFieldID_PrivateData * sizeof(void*));

constexpr int kShimInputChannels = 2;
constexpr int kShimAuxStems = 16;
constexpr int kShimOutputChannels = 2 + 2 * kShimAuxStems;
// Channels a muted instance clears: the main pair and the first fifteen stems (the last stem's two
// channels are left as they are).
constexpr int kShimMutedChannels = 32;
