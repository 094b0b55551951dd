// Voice panel: the controls of both lines, built from one table each, in the panel's child order.
#include "gui/editor/ObelVoicePanel.h"

#include "gui/editor/ObelGuiInterface.h"
#include "gui/widgets/AKnob.h"
#include "gui/widgets/ASwitch.h"

namespace obel {

namespace {

struct ControlPlace
{
    int id;
    int descriptor;
    int x;
    int y;
    bool learnable;
};

// In creation order: line I and line II of the LFO mode and wave (extended ids), then the faders.
constexpr ControlPlace kSliders[ObelVoicePanel::kSliderCount] = {
    {1008, 6, 42, 17, true},   {1018, 6, 42, 119, true},  {1007, 8, 74, 17, true},   {1017, 8, 74, 119, true},
    {0, 0, 97, 17, true},      {1, 5, 119, 17, true},     {2, 5, 141, 17, true},     {3, 1, 198, 17, true},
    {24, 0, 97, 119, true},    {25, 5, 119, 119, true},   {26, 5, 141, 119, true},   {27, 1, 198, 119, true},
    {4, 5, 243, 17, true},     {5, 4, 265, 17, true},     {6, 5, 287, 17, true},     {7, 4, 309, 17, true},
    {28, 5, 243, 119, true},   {29, 4, 265, 119, true},   {30, 5, 287, 119, true},   {31, 4, 309, 119, true},
    {10, 3, 331, 17, true},    {11, 3, 353, 17, true},    {12, 3, 375, 17, true},    {13, 3, 397, 17, true},
    {14, 2, 419, 17, true},    {8, 1, 445, 17, true},     {9, 1, 467, 17, true},     {15, 3, 489, 17, true},
    {16, 3, 511, 17, true},    {17, 3, 533, 17, true},    {18, 2, 555, 17, true},    {19, 1, 577, 17, true},
    {34, 3, 331, 119, true},   {35, 3, 353, 119, true},   {36, 3, 375, 119, true},   {37, 3, 397, 119, true},
    {38, 2, 419, 119, true},   {32, 1, 445, 119, true},   {33, 1, 467, 119, true},   {39, 3, 489, 119, true},
    {40, 3, 511, 119, true},   {41, 3, 533, 119, true},   {42, 2, 555, 119, true},   {43, 1, 577, 119, true},
    {20, 5, 603, 17, true},    {21, 1, 625, 17, true},    {22, 5, 647, 17, true},    {23, 1, 669, 17, true},
    {44, 5, 602, 119, true},   {45, 1, 624, 119, true},   {46, 5, 646, 119, true},   {47, 1, 668, 119, true},
};

constexpr ControlPlace kSwitches[ObelVoicePanel::kSwitchCount] = {
    {1001, 0, 161, 20, true},  {1000, 3, 179, 20, true},  {1011, 0, 161, 121, true}, {1010, 3, 179, 121, true},
    {1009, 1, 5, 45, true},    {1019, 1, 6, 137, true},   {1022, 1, 75, 84, true},   {1023, 1, 180, 84, true},
    {1006, 1, 224, 45, true},  {1016, 1, 225, 137, true}, {1004, 6, 241, 70, false}, {1014, 6, 241, 103, false},
    {1005, 7, 285, 70, false}, {1015, 7, 285, 103, false}, {1003, 8, 467, 69, false}, {1013, 8, 467, 104, false},
};

} // namespace

ObelVoicePanel::ObelVoicePanel(InstrumentInterface* instrument, ObelGuiInterface* gui) : APanel(instrument, gui)
{
    build(gui);
}

void ObelVoicePanel::build(ObelGuiInterface* obelGui)
{
    for (int i = 0; i < kSliderCount; ++i) {
        const ControlPlace& c = kSliders[i];
        sliders[i] = new ASlider(obelGui->getSliderDescriptor(c.descriptor), instrument, c.id, c.learnable);
        sliders[i]->setPosition(c.x, c.y);
        addChild(sliders[i]);
    }
    for (int i = 0; i < kSwitchCount; ++i) {
        const ControlPlace& c = kSwitches[i];
        switches[i] = new ASwitch(obelGui->getSwitchDescriptor(c.descriptor), instrument, c.id, c.learnable);
        switches[i]->setPosition(c.x, c.y);
        addChild(switches[i]);
    }
}

ObelVoicePanel::~ObelVoicePanel()
{
    for (ASlider* slider : sliders) {
        removeChild(slider);
        delete slider;
    }
    for (ASwitch* button : switches) {
        removeChild(button);
        delete button;
    }
}

void ObelVoicePanel::refreshAll()
{
    for (ASlider* slider : sliders)
        slider->updateFromSelection();
    for (ASwitch* button : switches)
        button->refresh();
}

} // namespace obel
