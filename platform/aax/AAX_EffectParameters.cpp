// Base effect-parameters object: parameter storage, echo path, packets, private data, own chunk.
#include "platform/aax/AAX_EffectParameters.h"

#include <cmath>
#include <cstring>

// Ownership passes in at once. A null parameter, or one whose identifier is already present, is
// destroyed by the unique_ptr and nullptr is returned. Otherwise the returned raw pointer stays
// valid while the manager holds it.
AAX_IParameter* AAX_CParameterManager::AddParameter(AAX_IParameter* parameter) {
    std::unique_ptr<AAX_IParameter> owned(parameter);
    if (parameter == nullptr || GetParameterByID(parameter->Identifier().c_str()) != nullptr) return nullptr;
    parameters.push_back(std::move(owned));
    return parameter;
}

// A linear search comparing identifiers. Because AddParameter refuses duplicates, at most one
// parameter can match.
AAX_IParameter* AAX_CParameterManager::GetParameterByID(const char* identifier) const {
    if (identifier == nullptr) return nullptr;
    for (const auto& parameter : parameters)
        if (parameter->Identifier() == identifier) return parameter.get();
    return nullptr;
}

// A negative or too-large index gives nullptr rather than indexing out of range.
AAX_IParameter* AAX_CParameterManager::GetParameter(int32_t index) const {
    if (index < 0 || index >= NumParameters()) return nullptr;
    return parameters[static_cast<size_t>(index)].get();
}

void AAX_CPacketDispatcher::RegisterSingleValuePacket(const char* parameterId, AAX_CFieldIndex field) {
    registrations.push_back({parameterId, field});
}

// Posts the parameter's current value, as an integer step index, to every field registered under
// its identifier. Example: 5 steps at normalised 0.5 gives lround(0.5 × 4) = 2. With 0 or 1 step
// the scale is 1, so the posted value is the rounded normalised value, 0 or 1.
void AAX_CPacketDispatcher::Dispatch(const AAX_IParameter& parameter, AAX_IController* controller) const {
    if (controller == nullptr) return;
    for (const Registration& registration : registrations) {
        if (registration.parameterId != parameter.Identifier()) continue;
        const uint32_t steps = parameter.GetNumberOfSteps();
        const double scale = steps > 1 ? static_cast<double>(steps - 1) : 1.0;
        const int32_t value = static_cast<int32_t>(std::lround(parameter.GetNormalizedValue() * scale));
        controller->PostPacket(registration.field, &value, sizeof value);
    }
}

// A function-local static gives one counter shared by all effect-parameters and effect-GUI
// objects. It is created on first use, so no static initialisation order is involved.
std::atomic<int>& AAX_CEffectParameters::LiveObjectCount() {
    static std::atomic<int> count{0};
    return count;
}

AAX_CEffectParameters::AAX_CEffectParameters() { ++LiveObjectCount(); }

AAX_CEffectParameters::~AAX_CEffectParameters() { --LiveObjectCount(); }

// The controller is stored before EffectInit, so a subclass's initialisation can already post
// requests and read the sample rate.
AAX_Result AAX_CEffectParameters::Initialize(AAX_IController* newController) {
    controller = newController;
    return EffectInit();
}

// Afterwards, set requests are applied directly through UpdateParameterNormalizedValue, and touch
// and release return success without effect.
AAX_Result AAX_CEffectParameters::Uninitialize() {
    controller = nullptr;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetNumberOfParameters(int32_t* count) const {
    if (count == nullptr) return AAX_ERROR_NULL_OBJECT;
    *count = mParameterManager.NumParameters();
    return AAX_SUCCESS;
}

// The index is checked before the output pointer, so an out-of-range index reports
// INVALID_PARAMETER_ID even when the output is null.
AAX_Result AAX_CEffectParameters::GetParameterIDFromIndex(int32_t index, std::string* identifier) const {
    const AAX_IParameter* parameter = mParameterManager.GetParameter(index);
    if (parameter == nullptr) return AAX_ERROR_INVALID_PARAMETER_ID;
    if (identifier == nullptr) return AAX_ERROR_NULL_OBJECT;
    *identifier = parameter->Identifier();
    return AAX_SUCCESS;
}

namespace {

// Shared by the getters below: look up by identifier, check the output pointer, then store what
// read returns. An unknown identifier is reported before a null output.
template <typename Out, typename Read>
AAX_Result readParameter(const AAX_CParameterManager& manager, const char* identifier, Out* out, Read read) {
    const AAX_IParameter* parameter = manager.GetParameterByID(identifier);
    if (parameter == nullptr) return AAX_ERROR_INVALID_PARAMETER_ID;
    if (out == nullptr) return AAX_ERROR_NULL_OBJECT;
    *out = read(*parameter);
    return AAX_SUCCESS;
}

}  // namespace

AAX_Result AAX_CEffectParameters::GetParameterName(const char* identifier, std::string* name) const {
    return readParameter(mParameterManager, identifier, name, [](const AAX_IParameter& p) { return p.Name(); });
}

AAX_Result AAX_CEffectParameters::GetParameterNormalizedValue(const char* identifier, double* value) const {
    return readParameter(mParameterManager, identifier, value,
                         [](const AAX_IParameter& p) { return p.GetNormalizedValue(); });
}

AAX_Result AAX_CEffectParameters::GetParameterDefaultNormalizedValue(const char* identifier, double* value) const {
    return readParameter(mParameterManager, identifier, value,
                         [](const AAX_IParameter& p) { return p.GetNormalizedDefaultValue(); });
}

AAX_Result AAX_CEffectParameters::GetParameterNumberOfSteps(const char* identifier, int32_t* steps) const {
    return readParameter(mParameterManager, identifier, steps,
                         [](const AAX_IParameter& p) { return static_cast<int32_t>(p.GetNumberOfSteps()); });
}

AAX_Result AAX_CEffectParameters::GetParameterType(const char* identifier, AAX_EParameterType* type) const {
    return readParameter(mParameterManager, identifier, type, [](const AAX_IParameter& p) { return p.GetType(); });
}

AAX_Result AAX_CEffectParameters::GetParameterValueString(const char* identifier, std::string* text) const {
    return readParameter(mParameterManager, identifier, text,
                         [](const AAX_IParameter& p) { return p.GetValueString(); });
}

// With a controller, the value is not applied here but posted to the host as a set request.
// Without one, it is applied at once through UpdateParameterNormalizedValue.
AAX_Result AAX_CEffectParameters::SetParameterNormalizedValue(const char* identifier, double value) {
    if (mParameterManager.GetParameterByID(identifier) == nullptr) return AAX_ERROR_INVALID_PARAMETER_ID;
    if (controller != nullptr) return controller->PostSetValueRequest(identifier, value);
    return UpdateParameterNormalizedValue(identifier, value, AAX_eUpdateSource_Unspecified);
}

// Sets the value on the parameter, then dispatches any registered packets so the algorithm's
// fields receive it. The update source does not change what happens.
AAX_Result AAX_CEffectParameters::UpdateParameterNormalizedValue(const char* identifier, double value,
                                                                 AAX_EUpdateSource) {
    AAX_IParameter* parameter = mParameterManager.GetParameterByID(identifier);
    if (parameter == nullptr) return AAX_ERROR_INVALID_PARAMETER_ID;
    parameter->SetNormalizedValue(value);
    mPacketDispatcher.Dispatch(*parameter, controller);
    return AAX_SUCCESS;
}

// Without a controller, touch and release succeed without doing anything.
AAX_Result AAX_CEffectParameters::TouchParameter(const char* identifier) {
    return controller != nullptr ? controller->PostTouchRequest(identifier) : AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::ReleaseParameter(const char* identifier) {
    return controller != nullptr ? controller->PostReleaseRequest(identifier) : AAX_SUCCESS;
}

// Gives 0 when there is no controller, or when the controller leaves the rate unwritten.
float AAX_CEffectParameters::GetSampleRate() const {
    float rate = 0.0f;
    if (controller != nullptr) controller->GetSampleRate(&rate);
    return rate;
}

// Zeroes the whole block, whatever the field.
AAX_Result AAX_CEffectParameters::ResetFieldData(AAX_CFieldIndex, void* data, uint32_t size) const {
    if (data == nullptr) return AAX_ERROR_NULL_OBJECT;
    std::memset(data, 0, size);
    return AAX_SUCCESS;
}

// Exactly one chunk exists: index 0, with id kAAX_ParametersChunkID.
AAX_Result AAX_CEffectParameters::GetNumberOfChunks(int32_t* count) const {
    if (count == nullptr) return AAX_ERROR_NULL_OBJECT;
    *count = 1;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetChunkIDFromIndex(int32_t index, AAX_CTypeID* chunkId) const {
    if (chunkId == nullptr) return AAX_ERROR_NULL_OBJECT;
    if (index != 0) return AAX_ERROR_INVALID_CHUNK_INDEX;
    *chunkId = kAAX_ParametersChunkID;
    return AAX_SUCCESS;
}

// Own chunk layout: per parameter, one byte n, n identifier bytes, then the normalised value as an
// 8-byte little-endian IEEE double.
std::vector<char> AAX_CEffectParameters::SerializeParameters() const {
    // Example: identifier "gain" with value 0.5 adds 1 + 4 + 8 = 13 bytes. The bytes come in the
    // order of the manager's indices.
    std::vector<char> data;
    for (int32_t i = 0; i < mParameterManager.NumParameters(); ++i) {
        const AAX_IParameter& parameter = *mParameterManager.GetParameter(i);
        const std::string& identifier = parameter.Identifier();
        // Identifiers longer than 255 bytes are cut so their length fits the one-byte prefix.
        const size_t length = identifier.size() < 255 ? identifier.size() : 255;
        data.push_back(static_cast<char>(length));
        data.insert(data.end(), identifier.begin(), identifier.begin() + static_cast<std::ptrdiff_t>(length));
        const double value = parameter.GetNormalizedValue();
        char bytes[sizeof value];
        std::memcpy(bytes, &value, sizeof value);
        data.insert(data.end(), bytes, bytes + sizeof value);
    }
    return data;
}

// The whole chunk is serialised just to measure it, so this size matches GetChunk only while no
// value changes between the two calls.
AAX_Result AAX_CEffectParameters::GetChunkSize(AAX_CTypeID chunkId, uint32_t* size) const {
    if (size == nullptr) return AAX_ERROR_NULL_OBJECT;
    if (chunkId != kAAX_ParametersChunkID) return AAX_ERROR_INVALID_CHUNK_ID;
    *size = static_cast<uint32_t>(SerializeParameters().size());
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetChunk(AAX_CTypeID chunkId, AAX_SPlugInChunk* chunk) const {
    if (chunk == nullptr) return AAX_ERROR_NULL_OBJECT;
    if (chunkId != kAAX_ParametersChunkID) return AAX_ERROR_INVALID_CHUNK_ID;
    const std::vector<char> data = SerializeParameters();
    // On entry, fHeader.fSize is the capacity of fData; when it is too small, nothing is copied.
    // On success it becomes the number of bytes written.
    if (chunk->fHeader.fSize < static_cast<int32_t>(data.size())) return AAX_ERROR_INVALID_ARGUMENT;
    if (!data.empty()) std::memcpy(chunk->fData, data.data(), data.size());
    chunk->fHeader.fSize = static_cast<int32_t>(data.size());
    chunk->fHeader.fChunkID = chunkId;
    return AAX_SUCCESS;
}

// Parses every entry before applying any. Identifiers this object does not know are skipped, so a
// chunk from a different parameter set restores only the identifiers the two share.
AAX_Result AAX_CEffectParameters::SetChunk(AAX_CTypeID chunkId, const AAX_SPlugInChunk* chunk) {
    if (chunk == nullptr) return AAX_ERROR_NULL_OBJECT;
    if (chunkId != kAAX_ParametersChunkID) return AAX_ERROR_INVALID_CHUNK_ID;
    // Read every entry first: a damaged chunk changes nothing.
    std::vector<std::pair<std::string, double>> entries;
    // A negative size is treated as an empty chunk, which succeeds and changes nothing.
    const size_t size = chunk->fHeader.fSize > 0 ? static_cast<size_t>(chunk->fHeader.fSize) : 0;
    size_t at = 0;
    while (at < size) {
        const size_t length = static_cast<unsigned char>(chunk->fData[at]);
        // Each entry must fit whole. Example: with 12 bytes left and a length byte of 4, the entry
        // needs 1 + 4 + 8 = 13 bytes, so the chunk is rejected.
        if (at + 1 + length + sizeof(double) > size) return AAX_ERROR_INVALID_ARGUMENT;
        std::string identifier(chunk->fData + at + 1, length);
        double value = 0.0;
        std::memcpy(&value, chunk->fData + at + 1 + length, sizeof value);
        // A NaN or infinite value rejects the whole chunk.
        if (!std::isfinite(value)) return AAX_ERROR_INVALID_ARGUMENT;
        entries.emplace_back(std::move(identifier), value);
        at += 1 + length + sizeof value;
    }
    // The values come from the host's own project: each is an update from the host, not a change
    // to request of it again.
    for (const auto& [identifier, value] : entries)
        if (mParameterManager.GetParameterByID(identifier.c_str()) != nullptr)
            UpdateParameterNormalizedValue(identifier.c_str(), value, AAX_eUpdateSource_Chunk);
    return AAX_SUCCESS;
}
