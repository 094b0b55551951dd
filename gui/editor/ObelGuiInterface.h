// The instrument's parameter dispatch: one voice shown at a time, the voice selection, the
// listeners of line and preset changes, and the process-wide widget descriptor tables.
#pragma once

#include "gui/widgets/GuiInterface.h"

namespace obel {

struct AButtonDescriptor;
struct AKnobDescriptor;
struct ASliderDescriptor;
struct ASwitchDescriptor;
class AChoiceDescriptor;
class ObelPanel;

class ObelVoiceEditListener {
public:
    virtual ~ObelVoiceEditListener() = default;
    virtual void voiceSelectionChanged(bool multiple) = 0;
};

class ObelLineChangeListener {
public:
    virtual ~ObelLineChangeListener() = default;
    // false: line I, true: line II.
    virtual void lineChanged(bool lineTwo) = 0;
};

class ObelPresetModifListener {
public:
    virtual ~ObelPresetModifListener() = default;
    virtual void presetModified() = 0;
    virtual void presetModificationCleared() = 0;
};

class ObelGuiInterface : public GuiInterface {
public:
    static constexpr int kVoiceCount = 8;
    static constexpr int kButtonDescriptorCount = 33;
    static constexpr int kChoiceDescriptorCount = 6;
    static constexpr int kKnobDescriptorCount = 18;
    static constexpr int kSliderDescriptorCount = 11;
    static constexpr int kSwitchDescriptorCount = 17;

    ObelGuiInterface();
    ~ObelGuiInterface() override;

    // Per-voice ids of the selected voices reach the receptors of voice 0's id; a line notice goes
    // to the line listener for per-voice ids of either line; the preset listener hears of every
    // change of the sound (changesTheSound).
    void parameterChanged(int id, float value) override;

    void setVoiceSelected(int voice, bool selected);
    bool isVoiceSelected(int voice) const;
    int selectedVoiceCount() const;

    void setVoiceEditListener(ObelVoiceEditListener* listener) { voiceEditListener = listener; }
    void setLineChangeListener(ObelLineChangeListener* listener) { lineChangeListener = listener; }
    void setPresetModifListener(ObelPresetModifListener* listener) { presetModifListener = listener; }
    ObelPresetModifListener* getPresetModifListener() const { return presetModifListener; }
    void setRootPanel(ObelPanel* panel) { rootPanel = panel; }
    ObelPanel* getRootPanel() const { return rootPanel; }

    void presetModificationCleared();
    // Forwarders to the root panel (nothing without one); the page switch waits for its next idle.
    void showPage(int page);
    void showAboutWindow();
    void closeAboutWindow();

    // Each builds its whole process-wide table at its first call; the index is the caller's to keep
    // in range. Entries without a look answer null.
    AButtonDescriptor* getButtonDescriptor(int index);
    AChoiceDescriptor* getChoiceDescriptor(int index);
    AKnobDescriptor* getKnobDescriptor(int index);
    ASliderDescriptor* getSliderDescriptor(int index);
    ASwitchDescriptor* getSwitchDescriptor(int index);

    // Living interfaces of the process; the tables go with the last one.
    static int instanceCount();
    static bool descriptorTablesBuilt();

private:
    ObelVoiceEditListener* voiceEditListener = nullptr;
    ObelLineChangeListener* lineChangeListener = nullptr;
    ObelPresetModifListener* presetModifListener = nullptr;
    bool voiceSelected[kVoiceCount] = {true, false, false, false, false, false, false, false};
    ObelPanel* rootPanel = nullptr;
};

}  // namespace obel
