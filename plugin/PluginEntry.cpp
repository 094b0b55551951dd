// Creation of the plug-in object for the exported entry points.
#include "plugin/PluginEntry.h"

#include "plugin/Obelv.h"

#include <new>

namespace obel {

namespace {

// The host's VST version; the record does not exist yet, so the call carries none.
intptr_t hostVersion(vst2::HostCallback host) {
    if (host == nullptr) return 0;
    return host(nullptr, static_cast<std::int32_t>(vst2::HostOpcode::Version), 0, 0, nullptr, 0.0f);
}

}  // namespace

Obelv* createEffectInstance(vst2::HostCallback host, const PluginVariant& variant, EditorFactory makeEditor) {
    if (hostVersion(host) == 0) return nullptr;
    Obelv* instance = new (std::nothrow) Obelv(host, variant, makeEditor);
    if (instance != nullptr && Obelv::editorCreationHasFailed()) {
        delete instance;
        return nullptr;
    }
    return instance;
}

vst2::AEffect* pluginMain(vst2::HostCallback host, const PluginVariant& variant, EditorFactory makeEditor) {
    if (hostVersion(host) == 0) return nullptr;
    try {
        Obelv* instance = createEffectInstance(host, variant, makeEditor);
        return instance != nullptr ? instance->getAeffect() : nullptr;
    } catch (const std::exception&) {
        return nullptr;  // nothing may cross the C entry point; the host sees no instance
    }
}

}  // namespace obel
