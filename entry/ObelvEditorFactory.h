// The editor the deliverables give their plug-in objects, and the plug-in as that editor reaches it.
#pragma once

#include "gui/widgets/InstrumentInterface.h"
#include "plugin/Obelv.h"

#include <memory>

namespace obel {

// An EditorFactory: the instrument's editor on that plug-in object, null when it cannot be made.
// Host thread that constructs the plug-in object.
vst2::EditorBase* makeObelvEdit(Obelv& plugin);

// The GUI's port on that plug-in object (each call forwards to the object, which must outlive it).
std::unique_ptr<InstrumentInterface::Plugin> makeInstrumentPlugin(Obelv& plugin);

}  // namespace obel
