// The shim's effect-parameters object, one per AAX instance: binds the hosted plug-in, publishes
// its parameters plus the master bypass, and carries its state in the chunk 'OBV2'.
#pragma once

#include "aaxshim/src/IFakeHost.h"
#include "platform/aax/AAX_EffectParameters.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

constexpr const char* kMasterBypassID = "MasterBypassID";
constexpr AAX_CTypeID kHostedStateChunkID = AAX_FourCC("OBV2");

class AAXShim_Parameters : public AAX_CEffectParameters {
public:
    // The create proc registered with the description. Main thread.
    static AAX_IEffectParameters* Create();

    AAXShim_Parameters();
    ~AAXShim_Parameters() override;
    AAXShim_Parameters(const AAXShim_Parameters&) = delete;
    AAXShim_Parameters& operator=(const AAXShim_Parameters&) = delete;

    AAX_Result UpdateParameterNormalizedValue(const char* identifier, double value, AAX_EUpdateSource source) override;
    AAX_Result ResetFieldData(AAX_CFieldIndex field, void* data, uint32_t size) const override;
    AAX_Result GetNumberOfChunks(int32_t* count) const override;
    AAX_Result GetChunkIDFromIndex(int32_t index, AAX_CTypeID* chunkId) const override;
    AAX_Result GetChunkSize(AAX_CTypeID chunkId, uint32_t* size) const override;
    AAX_Result GetChunk(AAX_CTypeID chunkId, AAX_SPlugInChunk* chunk) const override;
    AAX_Result SetChunk(AAX_CTypeID chunkId, const AAX_SPlugInChunk* chunk) override;

    // A value the hosted plug-in changed itself (a restored chunk, a program it loaded): the AAX
    // parameter of that index takes it as it is. The host is not asked (it made or knows the
    // change), and the value is not sent back to the plug-in, which holds it already.
    void StoreHostedValue(int32_t index, double value);

    // Read by the render callback without a lock.
    IFakeHost* GetFakeHost() const { return adapter.load(); }
    bool IsRestoring() const { return restoring.load(); }

    // A place of the hosted file (absolute) and whether a file, or a VST3 bundle with its library,
    // is there to be tried.
    struct HostedCandidate {
        std::string path;
        bool opens;
        bool fromLocator;  // one of the resource locator's folders
    };
    // Every place of the hosted file, in search order.
    static std::vector<HostedCandidate> HostedFileCandidates(const std::string& fileName);

protected:
    AAX_Result EffectInit() override;
    // Takes ownership of an adapter made outside the constructor's search (replacing none).
    void AdoptFakeHost(IFakeHost* fakeHost);

private:
    void RefreshLogConfiguration();
    void LogBundleBlock(const std::string& searchExtension);
    // Tries the candidates in order; the first that loads and passes the vendor and unique-id
    // gates is hosted, the others fall through.
    void BindHostedPlugin();
    // True when the plug-in at path is now this instance's adapter (started); else why not.
    bool TryHostedPlugin(const std::string& path, std::string& reason);

    std::atomic<IFakeHost*> adapter{nullptr};
    std::atomic<bool> restoring{false};
};

// The adapter for the kind of hosted plug-in, or null for a kind this build cannot host.
IFakeHost* CreateFakeHost(const std::string& kind, AAXShim_Parameters* owner, const std::string& path);
