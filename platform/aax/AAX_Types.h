// Basic vocabulary of our AAX layer: result codes, four-character ids, field indices, points,
// rectangles, the numbers a description registers, and the chunk record.
#pragma once

#include <cstdint>

typedef int32_t AAX_Result;
typedef uint32_t AAX_CTypeID;     // four characters, the first in the most significant byte
typedef int32_t AAX_CFieldIndex;  // position of a member in an algorithm context, in pointer-sized slots
typedef int32_t AAX_CPropertyID;
typedef int32_t AAX_CPropertyValue;
typedef int32_t AAX_CProcPtrID;
typedef int32_t AAX_CSelector;

// Result codes. Only success and the null object code are fixed by what hosts expect; the others
// are this layer's own.
constexpr AAX_Result AAX_SUCCESS = 0;
constexpr AAX_Result AAX_ERROR_INVALID_PARAMETER_ID = -20001;
constexpr AAX_Result AAX_ERROR_INVALID_CHUNK_INDEX = -20002;
constexpr AAX_Result AAX_ERROR_INVALID_CHUNK_ID = -20003;
constexpr AAX_Result AAX_ERROR_NULL_OBJECT = -20004;
constexpr AAX_Result AAX_ERROR_INVALID_ARGUMENT = -20005;
constexpr AAX_Result AAX_ERROR_UNIMPLEMENTED = -20006;

constexpr AAX_CTypeID AAX_FourCC(const char (&text)[5]) {
    return (static_cast<AAX_CTypeID>(static_cast<unsigned char>(text[0])) << 24) |
           (static_cast<AAX_CTypeID>(static_cast<unsigned char>(text[1])) << 16) |
           (static_cast<AAX_CTypeID>(static_cast<unsigned char>(text[2])) << 8) |
           static_cast<AAX_CTypeID>(static_cast<unsigned char>(text[3]));
}

// Proc ids of AAX_IEffectDescriptor::AddProcPtr.
constexpr AAX_CProcPtrID kAAX_ProcPtrID_Create_EffectParameters = 0;
constexpr AAX_CProcPtrID kAAX_ProcPtrID_Create_EffectGUI = 1;

// Plug-in category bit of a software instrument.
constexpr uint32_t AAX_ePlugInCategory_SWGenerators = 0x800;

// Stem format of a stereo bus: channel count 2 in the low half, layout 1 in the high half.
constexpr int32_t AAX_eStemFormat_Stereo = 0x10002;

enum AAX_EMIDINodeType : int32_t {
    AAX_eMIDINodeType_LocalInput = 0,
    AAX_eMIDINodeType_LocalOutput = 1,
    AAX_eMIDINodeType_Global = 2,
    AAX_eMIDINodeType_Transport = 3,
};

enum AAX_EDataInPortType : int32_t {
    AAX_eDataInPortType_Unbuffered = 0,
    AAX_eDataInPortType_Buffered = 1,
};

enum AAX_EParameterType : int32_t {
    AAX_eParameterType_Discrete = 0,
    AAX_eParameterType_Continuous = 1,
};

enum AAX_EUpdateSource : int32_t {
    AAX_eUpdateSource_Unspecified = 0,
    AAX_eUpdateSource_Parameter = 1,
    AAX_eUpdateSource_Chunk = 2,
    AAX_eUpdateSource_Delay = 3,
};

// A point in view coordinates; the vertical member comes first.
struct AAX_Point {
    float vert = 0.0f;
    float horz = 0.0f;
};

struct AAX_Rect {
    float top = 0.0f;
    float left = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// A state chunk as host and plug-in exchange it: a header whose first member is the byte count of
// the data area, then the data area itself. The host allocates header plus fSize bytes.
struct AAX_SPlugInChunkHeader {
    int32_t fSize;  // bytes in fData
    int32_t fVersion;
    AAX_CTypeID fChunkID;
    int32_t fReserved;
};

struct AAX_SPlugInChunk {
    AAX_SPlugInChunkHeader fHeader;
    char fData[8];  // really fHeader.fSize bytes
};

static_assert(sizeof(AAX_SPlugInChunkHeader) == 16);
