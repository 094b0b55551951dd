// Marker shapes, colours and drawing.
#include "soundmap/PresetMapButton.h"

#include "soundmap/PresetMapEntry.h"
#include "soundmap/ShownName.h"

#include <array>

namespace obel {

namespace {

constexpr int kCategories = 12;
const juce::Colour kOutline(76, 76, 76);

// Any category outside 0-11 reads as 0, so -3 and 15 both pick the first row of the colour tables
// and the square shape.
int tableIndex(int category) { return category >= 0 && category < kCategories ? category : 0; }

// The six shapes are built once, on the first call, inside a 16 × 16 box; paintButton scales a
// copy to the button's size, so the table itself is never changed.
const std::array<juce::Path, 6>& shapes() {
    static const std::array<juce::Path, 6> table = [] {
        std::array<juce::Path, 6> paths;
        paths[0].addRectangle(0.0f, 0.0f, 16.0f, 16.0f);
        paths[1].addEllipse(0.0f, 0.0f, 16.0f, 16.0f);
        // Paths 2 and 3 are the same triangle pointing down and up, path 4 is a diamond, and path
        // 5 is a flat ellipse six units high across the middle.
        paths[2].addTriangle(0.0f, 0.0f, 16.0f, 0.0f, 8.0f, 16.0f);
        paths[3].addTriangle(0.0f, 16.0f, 16.0f, 16.0f, 8.0f, 0.0f);
        paths[4].startNewSubPath(8.0f, 0.0f);
        paths[4].lineTo(16.0f, 8.0f);
        paths[4].lineTo(8.0f, 16.0f);
        paths[4].lineTo(0.0f, 8.0f);
        paths[4].closeSubPath();
        paths[5].addEllipse(0.0f, 5.0f, 16.0f, 6.0f);
        return paths;
    }();
    return table;
}

const juce::uint8 kCategoryRgb[kCategories][3] = {{50, 50, 50},   {9, 88, 9},     {23, 23, 106}, {122, 21, 21},
                                                  {25, 126, 126}, {46, 122, 84},  {45, 84, 122}, {144, 144, 46},
                                                  {156, 95, 34},  {120, 160, 80}, {72, 66, 132}, {143, 54, 121}};
const juce::uint8 kCentreRgb[kCategories][3] = {{50, 50, 50},  {0, 255, 0},   {0, 0, 255},   {255, 0, 0},
                                                {0, 255, 255}, {0, 255, 128}, {0, 128, 255}, {255, 255, 0},
                                                {255, 128, 0}, {128, 255, 0}, {25, 0, 255},  {25, 0, 128}};

}  // namespace

const juce::Path& PresetMapButton::shapeOf(int category) {
    // The remainder of a negative category is negative: such a category draws as 0 anyway.
    return shapes()[static_cast<std::size_t>(tableIndex(category) % 6)];
}

juce::Colour PresetMapButton::categoryColour(int category) {
    const auto& rgb = kCategoryRgb[tableIndex(category)];
    // Both colour tables are drawn at 0.7 alpha, so a marker lets what lies under it show through
    // a little.
    return juce::Colour(rgb[0], rgb[1], rgb[2]).withAlpha(0.7f);
}

juce::Colour PresetMapButton::centreColour(int category) {
    const auto& rgb = kCentreRgb[tableIndex(category)];
    return juce::Colour(rgb[0], rgb[1], rgb[2]).withAlpha(0.7f);
}

PresetMapButton::PresetMapButton(const juce::String& name)
    : juce::ShapeButton(name, categoryColour(0), juce::Colours::white, categoryColour(0)) {
    // The nameless marker uses setEntry as well, so it gets the same size, shape and outline and
    // draws category 0 until setCategory is called.
    setEntry(nullptr);
}

PresetMapButton::PresetMapButton(const PresetMapEntry* mapEntry, int category)
    : juce::ShapeButton({}, categoryColour(category), juce::Colours::white, categoryColour(category)),
      ownCategory(category) {
    setEntry(mapEntry);
}

// An entry's category wins, so setCategory changes nothing visible while an entry is set.
int PresetMapButton::getCategory() const { return entry != nullptr ? entry->category : ownCategory; }

void PresetMapButton::setEntry(const PresetMapEntry* mapEntry) {
    entry = mapEntry;
    setSize(kMarkerSize, kMarkerSize);
    // A null entry leaves whatever tooltip the button already had.
    if (entry != nullptr) setTooltip(shownName(entry->name));
    const int category = getCategory();
    setShape(shapeOf(category), false, true, false);
    setOutline(kOutline, 2.0f);
    setColours(categoryColour(category), juce::Colours::white, categoryColour(category));
}

// Only a repaint is needed, because paintButton asks getCategory on each paint; the ShapeButton
// colours stay those set by setEntry.
void PresetMapButton::setCategory(int category) {
    ownCategory = category;
    repaint();
}

void PresetMapButton::paintButton(juce::Graphics& g, bool mouseOver, bool pressed) {
    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    const int category = getCategory();
    // A disabled marker never shows hover or press.
    if (!isEnabled()) mouseOver = pressed = false;

    // The radial gradient runs from the centre colour at the middle to the category colour at
    // (1.1w, 1.1h). Below one pixel of width a flat fill is used instead.
    if (mouseOver)
        g.setColour(juce::Colours::white);
    else if (w >= 1.0f)
        g.setGradientFill(juce::ColourGradient(centreColour(category), 0.5f * w, 0.5f * h, categoryColour(category),
                                               1.1f * w, 1.1f * h, true));
    else
        g.setColour(categoryColour(category));

    // For w = 16, the outline is 2 and the inset is 1, so the shape fits 1,1 to 13 × 13. Pressed,
    // the inset is 2.5 and the fit is 11.5 wide. For w = 8, the outline is 1.
    const float outline = juce::jmin(2.0f, w * 0.125f);
    const float inset = outline / 2.0f + (pressed ? 1.5f : 0.0f);
    juce::Path shape(shapeOf(category));
    shape.applyTransform(shape.getTransformToScaleToFit(inset, inset, w - inset - outline, h - inset - outline, true,
                                                        juce::Justification::centred));
    g.fillPath(shape);
    if (outline > 0.0f) {
        // A toggled-on marker gets a red outline; otherwise it uses the grey of kOutline.
        g.setColour(getToggleState() ? juce::Colours::red : kOutline);
        g.strokePath(shape, juce::PathStrokeType(outline, juce::PathStrokeType::beveled, juce::PathStrokeType::butt));
    }
}

}  // namespace obel
