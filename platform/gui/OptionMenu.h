// Pop-up option menus: entries, submenus, separators, disabled and ticked entries, shown as JUCE menus.
#pragma once

#include "platform/gui/DrawContext.h"
#include "platform/gui/View.h"

#include <memory>
#include <string>
#include <vector>

namespace juce {
class PopupMenu;
}

namespace obel::gui {

// A control that pops up a menu when it takes the focus (when it is added to its frame, or on a left
// press once it has a look). The choice reaches the listener as valueChanged: getLastResult tells
// the menu that holds the chosen entry (this menu or one of its submenus) and the entry's index in
// it; -1 after a dismissal. Columns hold 24 entries; a longer list goes on in the next column.
// Message thread only.
class OptionMenu : public Control {
public:
    static constexpr int kEntriesPerColumn = 24;
    // The title a separator reads as. Only addSeparator makes one: an entry titled so is an entry
    // like any other (a name is shown as it is).
    static constexpr const char* kSeparator = "-";

    struct Entry {
        std::string title;
        bool enabled = true;
        bool checked = false;
        bool separator = false;               // made by addSeparator
        std::unique_ptr<OptionMenu> submenu;  // owned
    };

    OptionMenu(const Rect& size, ControlListener* listener, int32_t tag);
    ~OptionMenu() override;

    // Appends an entry that shows the title as it is; answers its index.
    int addEntry(const std::string& title, bool enabled = true, bool checked = false);
    // Appends an entry that opens the submenu; takes ownership.
    int addEntry(std::unique_ptr<OptionMenu> submenu, const std::string& title);
    // Appends a separator; it takes an index as an entry does.
    int addSeparator();
    int getEntryCount() const { return static_cast<int>(entries.size()); }
    const Entry& getEntry(int index) const { return entries[static_cast<std::size_t>(index)]; }
    void setChecked(int index, bool checked);
    void setEnabled(int index, bool enabled);
    void removeAllEntries();

    // The menu as JUCE builds it; item ids follow the entries depth-first from 1.
    juce::PopupMenu buildPopupMenu() const;
    // Takes the result of a shown menu (0 = dismissed): records it and tells the listener.
    void chooseItem(int itemId);
    // The menu that holds the last choice (null after a dismissal) and the entry's index there.
    OptionMenu* getLastResult(int& index) const;

    // Pops the menu up against its target area: below it (above it near the screen's bottom), never
    // over it; false without a window to show it in.
    bool popUp();
    // The area (frame coordinates) the menu pops up against, for a menu whose view has no size of its
    // own (a menu shown by another control); empty: the view's own rectangle.
    void setTargetArea(const Rect& area) { targetArea = area; }
    const Rect& getTargetArea() const { return targetArea; }
    // A menu without a look pops up when it is added to its frame.
    bool takeFocus() override;
    // A menu with a look is a view of its own: its bitmap (the second one while it is open), and
    // with showsCurrent the title of the entry its value names. Without a look it draws nothing
    // (the control that opened it shows it).
    void setLook(const Bitmap* normal, const Bitmap* open, bool showsCurrent);
    void setFontColour(Colour colour) {
        fontColour = colour;
        setDirty();
    }
    Colour getFontColour() const { return fontColour; }
    void setFont(FontKind kind) { font = kind; }
    // A menu that does not take the mouse ignores presses (it still pops up when asked).
    void setMouseEnabled(bool state) { mouseEnabled = state; }
    bool isMouseEnabled() const { return mouseEnabled; }
    bool isOpen() const { return open; }
    // The entry the menu shows as current (-1 for none).
    int getCurrentIndex() const { return static_cast<int>(value); }
    void setCurrent(int index) {
        value = static_cast<float>(index);
        setDirty();
    }
    // Entries and submenus, one line each, indented by depth: "-" separators, "[x] " ticked, "(off) " disabled,
    // "" an empty title, "-" in quotes an entry titled "-", " >" after a submenu's title.
    std::string dump(int depth = 0) const;

    void draw(DrawContext& context) override;
    MouseResult onMouseDown(Point where, int32_t buttons) override;

private:
    void fill(juce::PopupMenu& menu, int& nextId) const;
    bool find(int itemId, int& nextId, OptionMenu*& holder, int& index);

    std::vector<Entry> entries;
    // Cleared by the destructor: a menu still on screen then reports to nobody.
    std::shared_ptr<OptionMenu*> self = std::make_shared<OptionMenu*>(this);
    OptionMenu* lastMenu = nullptr;
    int lastIndex = -1;
    const Bitmap* openBitmap = nullptr;
    bool hasLook = false;
    bool showsCurrent = false;
    bool mouseEnabled = true;
    bool open = false;
    Rect targetArea;
    Colour fontColour{0, 255, 0, 255};
    FontKind font = FontKind::Small;
};

}  // namespace obel::gui
