// The effect-parameters object: the host's handle on one instance's parameters, packets, private
// data and chunks, with the base class that plug-ins derive from.
//
// Choices this layer makes where the host platform would decide:
// - A plug-in's own parameter set (SetParameterNormalizedValue) goes to the host's controller as a
//   request; the host answers by calling UpdateParameterNormalizedValue with the value (the echo),
//   at once or later from its main thread. Without a controller the base echoes at once itself.
// - The base class keeps one chunk of its own, kAAX_ParametersChunkID: every parameter's identifier
//   and normalised value. Restoring it hands each known parameter's value to
//   UpdateParameterNormalizedValue, as the host's own update; nothing is requested of the host.
// - Packets are posted to the controller inside UpdateParameterNormalizedValue, one per change of a
//   parameter registered with the packet dispatcher.
#pragma once

#include "platform/aax/AAX_Parameters.h"
#include "platform/aax/AAX_Types.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// What the host offers an effect-parameters object. All calls on the host's main thread.
class AAX_IController {
public:
    virtual ~AAX_IController() = default;
    virtual AAX_Result GetSampleRate(float* sampleRate) const = 0;
    // Data for a data-in port of the algorithm context, delivered before the next render call.
    virtual AAX_Result PostPacket(AAX_CFieldIndex field, const void* data, uint32_t size) = 0;
    // A value the plug-in sets itself; the host echoes it through UpdateParameterNormalizedValue.
    virtual AAX_Result PostSetValueRequest(const char* parameterId, double normalizedValue) = 0;
    virtual AAX_Result PostTouchRequest(const char* parameterId) = 0;
    virtual AAX_Result PostReleaseRequest(const char* parameterId) = 0;
};

// The host's view of an effect-parameters object. All calls on the host's main thread.
class AAX_IEffectParameters {
public:
    virtual ~AAX_IEffectParameters() = default;

    virtual AAX_Result Initialize(AAX_IController* controller) = 0;
    virtual AAX_Result Uninitialize() = 0;

    virtual AAX_Result GetNumberOfParameters(int32_t* count) const = 0;
    virtual AAX_Result GetParameterIDFromIndex(int32_t index, std::string* identifier) const = 0;
    virtual AAX_Result GetParameterName(const char* identifier, std::string* name) const = 0;
    virtual AAX_Result GetParameterNormalizedValue(const char* identifier, double* value) const = 0;
    virtual AAX_Result GetParameterDefaultNormalizedValue(const char* identifier, double* value) const = 0;
    virtual AAX_Result GetParameterNumberOfSteps(const char* identifier, int32_t* steps) const = 0;
    virtual AAX_Result GetParameterType(const char* identifier, AAX_EParameterType* type) const = 0;
    virtual AAX_Result GetParameterValueString(const char* identifier, std::string* text) const = 0;
    // A change the plug-in wants (or the host's user makes through the plug-in's controls).
    virtual AAX_Result SetParameterNormalizedValue(const char* identifier, double value) = 0;
    // The host reports a parameter's new value: automation, its own controls, or an echo.
    virtual AAX_Result UpdateParameterNormalizedValue(const char* identifier, double value,
                                                      AAX_EUpdateSource source) = 0;

    // Fills a private-data block (size bytes) of the algorithm context before the first render.
    virtual AAX_Result ResetFieldData(AAX_CFieldIndex field, void* data, uint32_t size) const = 0;

    virtual AAX_Result GetNumberOfChunks(int32_t* count) const = 0;
    virtual AAX_Result GetChunkIDFromIndex(int32_t index, AAX_CTypeID* chunkId) const = 0;
    virtual AAX_Result GetChunkSize(AAX_CTypeID chunkId, uint32_t* size) const = 0;
    // chunk->fHeader.fSize holds the size GetChunkSize answered; the area behind it is that large.
    virtual AAX_Result GetChunk(AAX_CTypeID chunkId, AAX_SPlugInChunk* chunk) const = 0;
    virtual AAX_Result SetChunk(AAX_CTypeID chunkId, const AAX_SPlugInChunk* chunk) = 0;
};

constexpr AAX_CTypeID kAAX_ParametersChunkID = AAX_FourCC("Prms");

// Turns registered parameters' changes into data-in packets.
class AAX_CPacketDispatcher {
public:
    // On every change of the parameter, a 4-byte packet holding its value as a 32-bit integer
    // (for a binary parameter 1 or 0) is posted for field.
    void RegisterSingleValuePacket(const char* parameterId, AAX_CFieldIndex field);
    void Dispatch(const AAX_IParameter& parameter, AAX_IController* controller) const;

private:
    struct Registration {
        std::string parameterId;
        AAX_CFieldIndex field;
    };
    std::vector<Registration> registrations;
};

class AAX_CEffectParameters : public AAX_IEffectParameters {
public:
    AAX_CEffectParameters();
    ~AAX_CEffectParameters() override;

    AAX_Result Initialize(AAX_IController* controller) override;
    AAX_Result Uninitialize() override;

    AAX_Result GetNumberOfParameters(int32_t* count) const override;
    AAX_Result GetParameterIDFromIndex(int32_t index, std::string* identifier) const override;
    AAX_Result GetParameterName(const char* identifier, std::string* name) const override;
    AAX_Result GetParameterNormalizedValue(const char* identifier, double* value) const override;
    AAX_Result GetParameterDefaultNormalizedValue(const char* identifier, double* value) const override;
    AAX_Result GetParameterNumberOfSteps(const char* identifier, int32_t* steps) const override;
    AAX_Result GetParameterType(const char* identifier, AAX_EParameterType* type) const override;
    AAX_Result GetParameterValueString(const char* identifier, std::string* text) const override;
    AAX_Result SetParameterNormalizedValue(const char* identifier, double value) override;
    AAX_Result UpdateParameterNormalizedValue(const char* identifier, double value, AAX_EUpdateSource source) override;

    AAX_Result ResetFieldData(AAX_CFieldIndex field, void* data, uint32_t size) const override;

    AAX_Result GetNumberOfChunks(int32_t* count) const override;
    AAX_Result GetChunkIDFromIndex(int32_t index, AAX_CTypeID* chunkId) const override;
    AAX_Result GetChunkSize(AAX_CTypeID chunkId, uint32_t* size) const override;
    AAX_Result GetChunk(AAX_CTypeID chunkId, AAX_SPlugInChunk* chunk) const override;
    AAX_Result SetChunk(AAX_CTypeID chunkId, const AAX_SPlugInChunk* chunk) override;

    AAX_Result TouchParameter(const char* identifier);
    AAX_Result ReleaseParameter(const char* identifier);

    // The host's sample rate; 0 before Initialize.
    float GetSampleRate() const;

    // Number of effect-parameters and GUI objects alive in this module (for ACFCanUnloadNow).
    static std::atomic<int>& LiveObjectCount();

protected:
    // Called once by Initialize: create parameters and register packets here.
    virtual AAX_Result EffectInit() { return AAX_SUCCESS; }
    AAX_IController* Controller() const { return controller; }

    AAX_CParameterManager mParameterManager;
    AAX_CPacketDispatcher mPacketDispatcher;

private:
    std::vector<char> SerializeParameters() const;

    AAX_IController* controller = nullptr;
};
