// The editor the deliverables give their plug-in objects, and the plug-in as that editor reaches it.
#include "entry/ObelvEditorFactory.h"

#include "gui/editor/ObelvEdit.h"

#include <new>

namespace obel {

vst2::EditorBase* makeObelvEdit(Obelv& plugin) {
    std::unique_ptr<InstrumentInterface::Plugin> port(new (std::nothrow) ObelvInstrumentPlugin(plugin));
    if (port == nullptr) return nullptr;
    return new (std::nothrow) ObelvEdit(&plugin, std::move(port));
}

std::unique_ptr<InstrumentInterface::Plugin> makeInstrumentPlugin(Obelv& plugin) {
    return std::make_unique<ObelvInstrumentPlugin>(plugin);
}

}  // namespace obel
