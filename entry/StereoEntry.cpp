// Entry points of the stereo deliverable ObelV2_vst2.
#include "entry/ObelvEditorFactory.h"
#include "plugin/PluginEntry.h"

using obel::vst2::AEffect;
using obel::vst2::HostCallback;

// Host thread that loads the plug-in; may block.
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host) {
    return obel::pluginMain(host, obel::kStereoVariant, obel::makeObelvEdit);
}

// Older hosts look for `main`, which C++ cannot define as a function of this signature.
extern "C" __attribute__((visibility("default"))) AEffect* vstMainAlias(HostCallback host) __asm__("main");
extern "C" AEffect* vstMainAlias(HostCallback host) {
    return obel::pluginMain(host, obel::kStereoVariant, obel::makeObelvEdit);
}
