// The instrument's editor object: the plug-in's handle on its editor, before any window exists.
#pragma once

#include "gui/editor/IObelvEdit.h"
#include "platform/vst2/EditorBase.h"

namespace obel {

// Made by the plug-in for itself and owned by it. It has no keyboard, toolbar or widgets yet: the
// calls of IObelvEdit find nothing to mark and do nothing.
class ObelvEdit : public vst2::EditorBase, public IObelvEdit {
public:
    explicit ObelvEdit(vst2::EffectBase* effect) : vst2::EditorBase(effect) {}

    // The editor's parameter hook, called for every value stored into the current program, on
    // whichever thread set it; never blocks. Ids from 100000 up are not parameters and are ignored;
    // the others go to the widgets registered under that id (none yet).
    void setParameter(int id, float value);

    // The mouse wheel takes no action here.
    bool onWheel(float distance) override;

    void noteOn(int key) override;
    void noteOff(int key) override;
    void refreshPresetDisplay() override;
    void closeSoundMapWindow() override;
};

}  // namespace obel
