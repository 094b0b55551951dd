// The seven functions an AAX plug-in library exports, as this layer defines them.
//
// The host loads the library, calls ACFStartup, then ACFRegisterPlugin with its AAX_ICollection as
// the host object: the glue calls the plug-in's GetEffectDescriptions with it. The create procs and
// the render proc the description registers are all the host needs afterwards; there is no class
// factory and there are no components (ACFGetClassFactory and ACFRegisterComponent answer
// AAX_ERROR_UNIMPLEMENTED). ACFCanUnloadNow answers 0 when no effect-parameters or GUI object of
// the library is alive, else 1. ACFShutdown answers 0.
#pragma once

#include "platform/aax/AAX_Types.h"

#include <cstdint>

#define AAX_ACF_EXPORT extern "C" __attribute__((visibility("default")))

AAX_ACF_EXPORT AAX_Result ACFStartup(void* host);
AAX_ACF_EXPORT AAX_Result ACFShutdown(void* host);
AAX_ACF_EXPORT AAX_Result ACFRegisterPlugin(void* host, void** pluginDefinition);
AAX_ACF_EXPORT AAX_Result ACFRegisterComponent(void* host, uint32_t index, void** component);
AAX_ACF_EXPORT AAX_Result ACFGetClassFactory(void* host, const void* classId, const void* interfaceId, void** factory);
AAX_ACF_EXPORT AAX_Result ACFCanUnloadNow(void* host);
AAX_ACF_EXPORT AAX_Result ACFGetSDKVersion(uint64_t* version);

// Version this layer reports: 2.4.0 as major << 32 | minor << 16 | patch.
constexpr uint64_t kAAX_LayerVersion = (uint64_t{2} << 32) | (uint64_t{4} << 16);

// The seven names, for hosts resolving them.
inline constexpr const char* kAAX_ACFExportNames[] = {"ACFStartup",           "ACFShutdown",        "ACFRegisterPlugin",
                                                      "ACFRegisterComponent", "ACFGetClassFactory", "ACFCanUnloadNow",
                                                      "ACFGetSDKVersion"};

// Typed forms for hosts.
typedef AAX_Result (*ACFStartupProc)(void*);
typedef AAX_Result (*ACFShutdownProc)(void*);
typedef AAX_Result (*ACFRegisterPluginProc)(void*, void**);
typedef AAX_Result (*ACFRegisterComponentProc)(void*, uint32_t, void**);
typedef AAX_Result (*ACFGetClassFactoryProc)(void*, const void*, const void*, void**);
typedef AAX_Result (*ACFCanUnloadNowProc)(void*);
typedef AAX_Result (*ACFGetSDKVersionProc)(uint64_t*);
