// The look of the instrument's JUCE windows (Sound MAP, dialogs, menus, tooltips): a dark theme.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace obel {

// The two theme colours, also used directly by the Sound MAP's components.
inline const juce::Colour kMapDark{0xFF292B2A};
inline const juce::Colour kMapLight{0xFFDCE0DF};

// The plug-in makes one of these JUCE's default look while its GUI support runs.
class CMapLookAndFeel : public juce::LookAndFeel_V3 {
public:
    CMapLookAndFeel();
    ~CMapLookAndFeel() override = default;

    int getDefaultScrollbarWidth() override { return 14; }
    void drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool mouseOver, bool buttonDown) override;
    void drawTableHeaderBackground(juce::Graphics& g, juce::TableHeaderComponent& header) override;
    void drawTableHeaderColumn(juce::Graphics& g, juce::TableHeaderComponent& header, const juce::String& columnName,
                               int columnId, int width, int height, bool mouseOver, bool mouseDown,
                               int columnFlags) override;
    // JUCE's file chooser holds the names its folders list as the system gives them: bytes that are not
    // UTF-8 (a name made under a Latin-1 locale) are drawn as U+FFFD, in its list and its path box.
    void drawFileBrowserRow(juce::Graphics& g, int width, int height, const juce::File& file,
                            const juce::String& filename, juce::Image* icon, const juce::String& fileSizeDescription,
                            const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                            int itemIndex, juce::DirectoryContentsDisplayComponent& list) override;
    void drawLabel(juce::Graphics& g, juce::Label& label) override;

    // An outlined square, filled 3 pixels inside when ticked, in the button's text colour.
    virtual void drawSquareTickBox(juce::Graphics& g, juce::Component& component, int x, int y, int w, int h,
                                   bool ticked, bool enabled, bool mouseOver, bool buttonDown);
};

}  // namespace obel
