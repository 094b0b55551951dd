// Export glue of an AAX plug-in library: the seven functions the host resolves by name.
#include "platform/aax/ACF.h"

#include "platform/aax/AAX_Description.h"
#include "platform/aax/AAX_EffectParameters.h"

AAX_Result ACFStartup(void*) { return AAX_SUCCESS; }

AAX_Result ACFShutdown(void*) { return AAX_SUCCESS; }

AAX_Result ACFRegisterPlugin(void* host, void** pluginDefinition) {
    // The output is cleared before any check, so the caller never keeps a stale pointer, even when
    // the call fails.
    if (pluginDefinition != nullptr) *pluginDefinition = nullptr;
    if (host == nullptr) return AAX_ERROR_NULL_OBJECT;
    // The host object is taken to be the AAX_ICollection. Whatever the plug-in's
    // GetEffectDescriptions returns is answered unchanged.
    return GetEffectDescriptions(static_cast<AAX_ICollection*>(host));
}

AAX_Result ACFRegisterComponent(void*, uint32_t, void** component) {
    if (component != nullptr) *component = nullptr;
    return AAX_ERROR_UNIMPLEMENTED;
}

AAX_Result ACFGetClassFactory(void*, const void*, const void*, void** factory) {
    if (factory != nullptr) *factory = nullptr;
    return AAX_ERROR_UNIMPLEMENTED;
}

// Answers 0 only while the shared atomic count is zero; any live counted object gives 1.
AAX_Result ACFCanUnloadNow(void*) { return AAX_CEffectParameters::LiveObjectCount().load() == 0 ? 0 : 1; }

AAX_Result ACFGetSDKVersion(uint64_t* version) {
    // A null output pointer is refused before anything is written.
    if (version == nullptr) return AAX_ERROR_NULL_OBJECT;
    *version = kAAX_LayerVersion;
    return AAX_SUCCESS;
}
