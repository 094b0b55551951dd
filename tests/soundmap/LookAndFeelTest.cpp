// The Sound MAP's look: pixels of toggles and table headers, and the colour table.
#include "platform/gui/CMapLookAndFeel.h"

#include <gtest/gtest.h>

namespace obel {
namespace {

juce::Colour pixel(const juce::Image& image, int x, int y) { return image.getPixelAt(x, y); }

// Matches only the exact colour 220, 224, 223 (the table's 0xFFDCE0DF), so antialiased edge pixels
// count as dark; the checks below probe whole pixels on the box's edges.
bool isLight(juce::Colour c) { return c.getRed() == 220 && c.getGreen() == 224 && c.getBlue() == 223; }

// Draws the toggle on black through the look and answers the picture.
juce::Image renderToggle(CMapLookAndFeel& look, int width, int height, bool ticked, bool enabled,
                         const juce::String& text) {
    // The toggle lives only for this call; its look is detached again before it goes out of scope,
    // and the draw is called directly with neither hover nor press.
    juce::ToggleButton toggle(text);
    toggle.setLookAndFeel(&look);
    toggle.setColour(juce::ToggleButton::textColourId, kMapLight);
    toggle.setSize(width, height);
    toggle.setToggleState(ticked, juce::dontSendNotification);
    toggle.setEnabled(enabled);
    // Black under everything, so a pixel the look leaves undrawn can never pass isLight.
    juce::Image image(juce::Image::RGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colours::black);
    look.drawToggleButton(g, toggle, false, false);
    toggle.setLookAndFeel(nullptr);
    return image;
}

TEST(CMapLookAndFeel, TickBoxOfToggles) {
    CMapLookAndFeel look;
    // Each case gives the toggle's height, the tick box's side and its top. The numbers fit side =
    // min(height − 12, 15) and top = (height − side) / 2 rounded down; for example, height 40
    // gives side 15 and top 12.
    const struct { int height, box, top; } cases[] = {{24, 12, 6}, {27, 15, 6}, {40, 15, 12}, {20, 8, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        const juce::Image image = renderToggle(look, 112, c.height, true, true, {});
        // The box starts at x = 4; x1 and y1 are its last pixels, inclusive, so for height 24 the
        // box spans 4..15 by 6..17.
        const int x0 = 4, y0 = c.top, x1 = 4 + c.box - 1, y1 = c.top + c.box - 1;
        EXPECT_TRUE(isLight(pixel(image, x0, y0)));
        EXPECT_TRUE(isLight(pixel(image, x1, y1)));
        EXPECT_FALSE(isLight(pixel(image, x1 + 1, y1)));
        EXPECT_FALSE(isLight(pixel(image, x0 + 1, y0 + 1))) << "a gap between outline and fill";
        // The fill: 3 pixels inside the box.
        EXPECT_TRUE(isLight(pixel(image, x0 + 3, y0 + 3)));
        EXPECT_TRUE(isLight(pixel(image, x1 - 3, y1 - 3)));
        // Two pixels in from the corner is the gap again, so the fill is the box shrunk by 3 on
        // each side.
        EXPECT_FALSE(isLight(pixel(image, x1 - 2, y1 - 2)));
    }
    // Unticked there is only the outline; where the fill would be stays dark.
    const juce::Image unticked = renderToggle(look, 112, 24, false, true, {});
    EXPECT_TRUE(isLight(pixel(unticked, 4, 6)));
    EXPECT_FALSE(isLight(pixel(unticked, 7, 9)));
    EXPECT_FALSE(isLight(pixel(unticked, 10, 12)));
}

TEST(CMapLookAndFeel, DisabledToggleDrawsTextAtHalfOpacityAndTheBoxInFull) {
    CMapLookAndFeel look;
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        const juce::Image image = renderToggle(look, 112, 24, true, enabled, "MMMMMM");
        EXPECT_TRUE(isLight(pixel(image, 4, 6)));
        // The brightest green in the region right of the box is 224 at full opacity. At half
        // opacity over black it is about 224 / 2 = 112, hence the tolerance of 8.
        int brightest = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 21; x < 112; ++x)
                brightest = std::max(brightest, static_cast<int>(pixel(image, x, y).getGreen()));
        if (enabled) {
            EXPECT_GT(brightest, 200);
        } else {
            EXPECT_NEAR(brightest, 112, 8);
        }
    }
}

TEST(CMapLookAndFeel, ColourTableAndScrollBars) {
    CMapLookAndFeel look;
    const struct {
        int id;
        juce::uint32 argb;
    } cases[] = {
        {juce::TextButton::buttonColourId, 0x00000000},    {juce::TextButton::buttonOnColourId, 0xFF666766},
        {juce::TextButton::textColourOnId, 0xFFE6E8E8},    {juce::TextButton::textColourOffId, 0xFFDCE0DF},
        {juce::TextEditor::highlightColourId, 0xFF666766}, {juce::TooltipWindow::backgroundColourId, 0xFF777779},
        {juce::ScrollBar::backgroundColourId, 0xFF292B2A}, {juce::PopupMenu::highlightedBackgroundColourId, 0xFF666766},
        {juce::AlertWindow::outlineColourId, 0xFFDCE0DF},  {juce::Slider::trackColourId, 0xFF808080},
        {juce::ListBox::backgroundColourId, 0xFF292B2A},   {juce::ComboBox::textColourId, 0xFFDCE0DF},
    };
    // The ARGB is compared whole, alpha included, so the transparent button colour must be exactly
    // 0; on failure the id is printed in hex.
    for (const auto& c : cases) EXPECT_EQ(look.findColour(c.id).getARGB(), c.argb) << std::hex << c.id;
    EXPECT_EQ(look.getDefaultScrollbarWidth(), 14);
}

TEST(CMapLookAndFeel, SortedColumnLeavesRoomForItsTriangle) {
    CMapLookAndFeel look;
    juce::TableHeaderComponent header;
    // The rightmost column with a green above 150 for the long title, or −1 when nothing is that
    // bright.
    auto rightmostLight = [&](int flags) {
        juce::Image image(juce::Image::RGB, 100, 20, true);
        juce::Graphics g(image);
        g.fillAll(juce::Colours::black);
        look.drawTableHeaderColumn(g, header, "Wide title of a column", 1, 100, 20, false, false, flags);
        int rightmost = -1;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 100; ++x)
                if (pixel(image, x, y).getGreen() > 150) rightmost = std::max(rightmost, x);
        return rightmost;
    };
    // Triangle from x0 = 96 − 12.5 = 83.5: the title ends left of it; unsorted it uses the width less 8.
    EXPECT_LT(rightmostLight(juce::TableHeaderComponent::sortedForwards), 84);
    EXPECT_LT(rightmostLight(juce::TableHeaderComponent::sortedBackwards), 84);
    // Unsorted, the title runs past where the triangle would begin but stops short of the right
    // margin.
    EXPECT_GT(rightmostLight(0), 86);
    EXPECT_LT(rightmostLight(0), 96);

    // The triangle itself, drawn over a light background: darkened pixels right of the title.
    juce::Image image(juce::Image::RGB, 100, 20, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colours::white);
    // An empty title on white, so any darkened pixel belongs to the triangle.
    look.drawTableHeaderColumn(g, header, {}, 1, 100, 20, false, false, juce::TableHeaderComponent::sortedForwards);
    EXPECT_LT(pixel(image, 89, 11).getGreen(), 200) << "inside the triangle";
    EXPECT_EQ(pixel(image, 89, 4).getGreen(), 255) << "above its apex";
    EXPECT_EQ(pixel(image, 80, 11).getGreen(), 255) << "left of it";
}

}  // namespace
}  // namespace obel
