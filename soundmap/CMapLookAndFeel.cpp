// Colours of the instrument's JUCE windows: dark panels, light text, one accent.
#include "soundmap/CMapLookAndFeel.h"

namespace obel
{

namespace
{
const juce::Colour kPanel { 0xff2b2d31 };
const juce::Colour kText { 0xffe6e6e6 };
const juce::Colour kAccent { 0xffd9822b };
} // namespace

// Only colours are set; every drawing routine stays LookAndFeel_V3's. Text buttons and tooltip
// backgrounds are lifted from the panel colour, buttons more than tooltips, and the accent marks a
// switched-on text button and the tooltip outline.
CMapLookAndFeel::CMapLookAndFeel()
{
    setColour (juce::ResizableWindow::backgroundColourId, kPanel);
    setColour (juce::DocumentWindow::textColourId, kText);
    setColour (juce::Label::textColourId, kText);
    setColour (juce::TextButton::buttonColourId, kPanel.brighter (0.2f));
    setColour (juce::TextButton::textColourOffId, kText);
    setColour (juce::TextButton::buttonOnColourId, kAccent);
    setColour (juce::TooltipWindow::backgroundColourId, kPanel.brighter (0.1f));
    setColour (juce::TooltipWindow::textColourId, kText);
    setColour (juce::TooltipWindow::outlineColourId, kAccent);
    setColour (juce::AlertWindow::backgroundColourId, kPanel);
    setColour (juce::AlertWindow::textColourId, kText);
}

} // namespace obel
