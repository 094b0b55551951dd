// MIDI packets, streams and nodes, and the transport a host offers through its transport node.
#pragma once

#include "platform/aax/AAX_Types.h"

struct AAX_CMidiPacket {
    uint32_t mTimestamp = 0;  // frames from the start of the block
    uint32_t mLength = 0;     // bytes used of mData
    unsigned char mData[4] = {0, 0, 0, 0};
    bool mIsImmediate = false;
};

// The packets a node received for this block.
struct AAX_CMidiStream {
    uint32_t mBufferSize = 0;  // packets in mBuffer
    AAX_CMidiPacket* mBuffer = nullptr;
};

// Tempo, meter, position and play state. Every query answers a result code; outputs the host
// cannot fill are left as the caller preset them.
class AAX_ITransport {
public:
    virtual ~AAX_ITransport() = default;
    virtual AAX_Result GetCurrentTempo(double* beatsPerMinute) const = 0;
    virtual AAX_Result GetCurrentMeter(int32_t* numerator, int32_t* denominator) const = 0;
    virtual AAX_Result IsTransportPlaying(bool* playing) const = 0;
    virtual AAX_Result GetCurrentTickPosition(int64_t* ticks) const = 0;  // 960000 per quarter note
    virtual AAX_Result GetCurrentNativeSampleLocation(int64_t* sample) const = 0;
};

constexpr int64_t kAAX_TicksPerQuarterNote = 960000;

// A MIDI node of an algorithm context. Input nodes carry the block's packets; output nodes take
// packets the plug-in posts during the block; the transport node answers GetTransport.
class AAX_IMIDINode {
public:
    virtual ~AAX_IMIDINode() = default;
    virtual AAX_CMidiStream* GetNodeBuffer() = 0;
    virtual AAX_Result PostMIDIPacket(AAX_CMidiPacket* packet) = 0;
    virtual AAX_ITransport* GetTransport() = 0;
};
