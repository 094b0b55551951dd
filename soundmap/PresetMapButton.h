// The marker of one preset: a small shape in the colours of its category.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace obel {

struct PresetMapEntry;

// Shape by category modulo 6, colours by category (a category outside 0-11 draws as 0). Toggled on,
// the outline is red. Used on the map, the pad's corners and the navigator.
// (JUCE's buttons are their own tooltip clients.)
class PresetMapButton : public juce::ShapeButton {
public:
    static constexpr int kMarkerSize = 16;

    explicit PresetMapButton(const juce::String& name);
    PresetMapButton(const PresetMapEntry* entry, int category);

    void setEntry(const PresetMapEntry* entry);
    const PresetMapEntry* getEntry() const { return entry; }
    void setCategory(int category);
    int getCategory() const;

    void paintButton(juce::Graphics& g, bool mouseOver, bool pressed) override;

    // The tables, for the views that draw categories themselves.
    static const juce::Path& shapeOf(int category);
    static juce::Colour categoryColour(int category);
    static juce::Colour centreColour(int category);

private:
    const PresetMapEntry* entry = nullptr;
    int ownCategory = 0;
};

}  // namespace obel
