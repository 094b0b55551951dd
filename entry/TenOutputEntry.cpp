// Entry points of the ten-output deliverable ObelV2_10voices.
#include "entry/ObelvEditorFactory.h"
#include "plugin/PluginEntry.h"

using obel::vst2::AEffect;
using obel::vst2::HostCallback;

// Host thread that loads the plug-in; may block.
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host) {
    return obel::pluginMain(host, obel::kTenOutputVariant, obel::makeObelvEdit);
}

// Older hosts look for `main`, which C++ cannot define as a function of this signature.
extern "C" __attribute__((visibility("default"))) AEffect* vstMainAlias(HostCallback host) __asm__("main");
extern "C" AEffect* vstMainAlias(HostCallback host) {
    return obel::pluginMain(host, obel::kTenOutputVariant, obel::makeObelvEdit);
}
