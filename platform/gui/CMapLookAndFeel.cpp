// Colours and the few drawings of the instrument's JUCE look.
#include "platform/gui/CMapLookAndFeel.h"

#include "platform/gui/CutText.h"
#include "platform/RegularFile.h"

#include <algorithm>
#include <cstring>

namespace obel {

// Colours are registered once, at construction. The shared dark and light colours drive menus,
// lists, combo boxes, alerts and scroll bars alike.
CMapLookAndFeel::CMapLookAndFeel() {
    // The brighter variants serve pressed, selected and highlighted states; they are computed once
    // and reused.
    const juce::Colour darkBrighter = kMapDark.brighter(0.4f);
    const juce::Colour lightBrighter = kMapLight.brighter(0.4f);
    // Alpha 0 leaves a text button unfilled when off, so whatever lies behind it shows through.
    setColour(juce::TextButton::buttonColourId, juce::Colour(0x00000000));
    setColour(juce::TextButton::buttonOnColourId, darkBrighter);
    setColour(juce::TextButton::textColourOnId, lightBrighter);
    setColour(juce::TextButton::textColourOffId, kMapLight);
    setColour(juce::TextEditor::highlightColourId, darkBrighter);
    setColour(juce::TooltipWindow::backgroundColourId, juce::Colour(119, 119, 121));
    setColour(juce::TooltipWindow::textColourId, kMapLight);
    setColour(juce::ScrollBar::thumbColourId, kMapLight);
    setColour(juce::ScrollBar::backgroundColourId, kMapDark);
    setColour(juce::ComboBox::backgroundColourId, kMapDark);
    setColour(juce::ComboBox::outlineColourId, kMapLight);
    setColour(juce::ComboBox::buttonColourId, kMapLight);
    setColour(juce::ComboBox::textColourId, kMapLight);
    setColour(juce::ListBox::backgroundColourId, kMapDark);
    setColour(juce::ListBox::outlineColourId, kMapLight);
    setColour(juce::ListBox::textColourId, kMapLight);
    setColour(juce::PopupMenu::textColourId, kMapLight);
    setColour(juce::PopupMenu::backgroundColourId, kMapDark);
    setColour(juce::PopupMenu::highlightedTextColourId, kMapLight);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, darkBrighter);
    setColour(juce::AlertWindow::backgroundColourId, kMapDark);
    setColour(juce::AlertWindow::textColourId, kMapLight);
    setColour(juce::AlertWindow::outlineColourId, kMapLight);
    setColour(juce::Slider::trackColourId, juce::Colour(128, 128, 128));
}

// The enabled, mouse-over and pressed flags are ignored, so the box looks the same in every state.
// The fill is inset 3 px, so a 15 px box gets a 9 x 9 tick.
void CMapLookAndFeel::drawSquareTickBox(juce::Graphics& g, juce::Component& component, int x, int y, int w, int h,
                                        bool ticked, bool, bool, bool) {
    g.setColour(component.findColour(juce::ToggleButton::textColourId));
    g.drawRect(x, y, w, h, 1);
    if (ticked) g.fillRect(x + 3, y + 3, w - 6, h - 6);
}

void CMapLookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool mouseOver, bool buttonDown) {
    const int width = button.getWidth(), height = button.getHeight();
    // hasKeyboardFocus(true) also counts focus held by a child of the button.
    if (button.hasKeyboardFocus(true)) {
        g.setColour(button.findColour(juce::TextEditor::focusedOutlineColourId));
        g.drawRect(0, 0, width, height, 1);
    }
    // The box is height - 12 px, capped at 15, and centred vertically: height 20 gives 8 and
    // height 40 gives 15.
    const int tick = juce::jmin(height - 12, 15);
    drawSquareTickBox(g, button, 4, (height - tick) / 2, tick, tick, button.getToggleState(), button.isEnabled(),
                      mouseOver, buttonDown);

    g.setColour(button.findColour(juce::ToggleButton::textColourId));
    // The font is 60 percent of the height, up to 15.
    g.setFont(juce::jmin(static_cast<float>(height) * 0.6f, 15.0f));
    if (!button.isEnabled()) g.setOpacity(0.5f);
    // The text starts 5 px right of the box, which itself sits at x 4. It may wrap to up to 10
    // lines.
    g.drawFittedText(button.getButtonText(), tick + 9, 4, width - tick - 11, height - 8,
                     juce::Justification::centredLeft, 10, 0.0f);
}

void CMapLookAndFeel::drawTableHeaderBackground(juce::Graphics& g, juce::TableHeaderComponent& header) {
    const int width = header.getWidth(), height = header.getHeight();
    // The dark fill comes first; then a faint white line (alpha 0x33) marks the bottom edge.
    g.fillAll(kMapDark);
    g.setColour(juce::Colour(0x33FFFFFF));
    g.fillRect(0, height - 1, width, 1);
    // Only visible columns are counted. Each gets a 1 px separator at its right edge, stopping
    // above the bottom line.
    for (int column = header.getNumColumns(true); --column >= 0;) {
        const juce::Rectangle<int> area = header.getColumnPosition(column);
        g.fillRect(area.getRight() - 1, 0, 1, height - 1);
    }
}

void CMapLookAndFeel::drawTableHeaderColumn(juce::Graphics& g, juce::TableHeaderComponent&,
                                            const juce::String& columnName, int, int width, int height, bool mouseOver,
                                            bool mouseDown, int columnFlags) {
    // Pressed columns fill dark and hovered ones brighter. Otherwise the background from
    // drawTableHeaderBackground stays.
    if (mouseDown)
        g.fillAll(kMapDark);
    else if (mouseOver)
        g.fillAll(kMapDark.brighter(0.4f));

    int right = width - 4;
    const float half = static_cast<float>(height) * 0.5f;
    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const bool backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;
    // Example, height 20 sorted forwards: half is 10, top 7, and the base is at y 13. x0 is right
    // - 12.5, so the apex sits at y 7 and the arrow points up. Backwards swaps 7 and 13.
    if (forwards || backwards) {
        const float h = static_cast<float>(height);
        const float top = forwards ? 0.35f * h : 0.65f * h;
        const float x0 = static_cast<float>(right) - half * 1.25f;
        juce::Path triangle;
        triangle.addTriangle(x0, h - top, x0 + half * 0.5f, top, x0 + half, h - top);
        g.setColour(juce::Colour(0x99000000));
        g.fillPath(triangle);
        // The column name stops where the arrow begins.
        right = static_cast<int>(x0);
    }
    g.setColour(kMapLight);
    // Bold, half the header's height.
    g.setFont(juce::Font(half, juce::Font::bold));
    g.drawFittedText(columnName, 4, 0, right - 4, height, juce::Justification::centredLeft, 1, 0.0f);
}

namespace {
// Well-formed UTF-8 is drawn as it is; anything else is first passed through gui::validUtf8.
bool isShownAsItIs(const juce::String& text) {
    const char* bytes = text.toRawUTF8();
    return isWellFormedUtf8(bytes, std::strlen(bytes));
}
juce::String shownText(const juce::String& text) {
    return juce::String::fromUTF8(gui::validUtf8(text.toRawUTF8()).c_str());
}
}  // namespace

void CMapLookAndFeel::drawFileBrowserRow(juce::Graphics& g, int width, int height, const juce::File& file,
                                         const juce::String& filename, juce::Image* icon,
                                         const juce::String& fileSizeDescription,
                                         const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                                         int itemIndex, juce::DirectoryContentsDisplayComponent& list) {
    // Only the displayed name is replaced; the file itself goes to the base drawing unchanged.
    LookAndFeel_V3::drawFileBrowserRow(g, width, height, file, isShownAsItIs(filename) ? filename : shownText(filename),
                                       icon, fileSizeDescription, fileTimeDescription, isDirectory, isItemSelected,
                                       itemIndex, list);
}

void CMapLookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label) {
    // A label being edited always takes the default drawing, so the editor shows the raw text.
    if (label.isBeingEdited() || isShownAsItIs(label.getText())) {
        LookAndFeel_V3::drawLabel(g, label);
        return;
    }
    // As JUCE draws a label, with its text shown.
    g.fillAll(label.findColour(juce::Label::backgroundColourId));
    // A disabled label draws both text and outline at half alpha.
    const float alpha = label.isEnabled() ? 1.0f : 0.5f;
    const juce::Font font(getLabelFont(label));
    g.setColour(label.findColour(juce::Label::textColourId).withMultipliedAlpha(alpha));
    g.setFont(font);
    const auto textArea = getLabelBorderSize(label).subtractedFrom(label.getLocalBounds());
    // The line count is the area height over the font height, at least 1: a 40 px area with a 15
    // px font allows 2 lines.
    g.drawFittedText(shownText(label.getText()), textArea, label.getJustificationType(),
                     std::max(1, static_cast<int>(static_cast<float>(textArea.getHeight()) / font.getHeight())),
                     label.getMinimumHorizontalScale());
    g.setColour(label.findColour(juce::Label::outlineColourId).withMultipliedAlpha(alpha));
    // The outline follows the full bounds, outside the border insets that the text area uses.
    g.drawRect(label.getLocalBounds());
}

}  // namespace obel
