// Creation of the plug-in object for the exported entry points of both deliverables.
#pragma once

#include "platform/vst2/VstAbi.h"
#include "plugin/Obelv.h"
#include "plugin/PluginVariant.h"

namespace obel {

// Asks the host for its VST version (0: nothing is created), constructs one instance of the variant
// with the editor the factory makes and discards it again when its editor object could not be made.
// Null on any failure, never throws. Host thread that loads the plug-in; may block.
Obelv* createEffectInstance(vst2::HostCallback host, const PluginVariant& variant, EditorFactory makeEditor);

// The body of VSTPluginMain and main: the version question, createEffectInstance, and the instance's
// effect record (null when no instance was made). Same thread rules.
vst2::AEffect* pluginMain(vst2::HostCallback host, const PluginVariant& variant, EditorFactory makeEditor);

}  // namespace obel
