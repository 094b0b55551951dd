// Option menus as JUCE popup menus, and the mapping of a chosen item back to its menu and index.
#include "platform/gui/OptionMenu.h"

#include "platform/gui/Bitmap.h"
#include "platform/gui/CutText.h"
#include "platform/gui/Frame.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace obel::gui {

OptionMenu::OptionMenu(const Rect& size, ControlListener* listener, int32_t tag) : Control(size, listener, tag) {}

// Clearing the shared token before anything else makes a pending menu callback that still holds it
// find null and skip chooseItem, so no answer reaches a destroyed control.
OptionMenu::~OptionMenu() {
    *self = nullptr;
    if (open) {
        // A menu on screen goes with its view: dismissed now, its answer reaching nobody; its window
        // goes at the next message, long before the GUI shuts down.
        juce::PopupMenu::dismissAllActiveMenus();
    }
}

// The index is the count after the push minus one: the third entry added answers 2, and that index
// is what setChecked, setEnabled and getLastResult use.
int OptionMenu::addEntry(const std::string& title, bool enabled, bool checked) {
    Entry entry;
    entry.title = title;
    entry.enabled = enabled;
    entry.checked = checked;
    entries.push_back(std::move(entry));
    return getEntryCount() - 1;
}

// The flag is what dump and fill test; the title only gives the separator a "-" to show.
int OptionMenu::addSeparator() {
    Entry entry;
    entry.title = kSeparator;
    entry.separator = true;
    entries.push_back(std::move(entry));
    return getEntryCount() - 1;
}

// A submenu's own line takes no item id in fill or find; only the entries inside it do.
int OptionMenu::addEntry(std::unique_ptr<OptionMenu> submenu, const std::string& title) {
    Entry entry;
    entry.title = title;
    entry.submenu = std::move(submenu);
    entries.push_back(std::move(entry));
    return getEntryCount() - 1;
}

// An index outside 0..count-1 is ignored without effect, here and in setEnabled.
void OptionMenu::setChecked(int index, bool checked) {
    if (index >= 0 && index < getEntryCount()) entries[static_cast<std::size_t>(index)].checked = checked;
}

void OptionMenu::setEnabled(int index, bool enabled) {
    if (index >= 0 && index < getEntryCount()) entries[static_cast<std::size_t>(index)].enabled = enabled;
}

// The last result is dropped with the entries, since lastMenu may point into a submenu that is
// destroyed here.
void OptionMenu::removeAllEntries() {
    entries.clear();
    lastMenu = nullptr;
    lastIndex = -1;
}

// Every entry but a submenu's own line takes an id, separators included, so that ids and indexes
// stay in step; a column break precedes every 24th entry.
void OptionMenu::fill(juce::PopupMenu& menu, int& nextId) const {
    // Separators still consume an id so that find, which counts the same way, maps ids back to the
    // right indexes: for [A, separator, B], A is 1, the separator takes 2, and B is 3.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        if (i > 0 && i % kEntriesPerColumn == 0) menu.addColumnBreak();
        if (entry.submenu != nullptr) {
            juce::PopupMenu sub;
            // The submenu draws from the same counter before this menu goes on, so ids run
            // depth-first through the whole tree.
            entry.submenu->fill(sub, nextId);
            menu.addSubMenu(juce::String::fromUTF8(validUtf8(entry.title).c_str()), sub, entry.enabled, juce::Image(),
                            entry.checked);
        } else if (entry.separator) {
            ++nextId;
            menu.addSeparator();
        } else {
            menu.addItem(nextId++, juce::String::fromUTF8(validUtf8(entry.title).c_str()), entry.enabled,
                         entry.checked);
        }
    }
}

juce::PopupMenu OptionMenu::buildPopupMenu() const {
    juce::PopupMenu menu;
    int nextId = 1;
    fill(menu, nextId);
    return menu;
}

// Mirrors fill's numbering: for [A, Sub[X, Y], B], X is 2, Y is 3, and itemId 4 finds B with this
// menu as holder and index 2.
bool OptionMenu::find(int itemId, int& nextId, OptionMenu*& holder, int& index) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Entry& entry = entries[i];
        if (entry.submenu != nullptr) {
            if (entry.submenu->find(itemId, nextId, holder, index)) return true;
            continue;
        }
        if (nextId++ == itemId) {
            holder = this;
            index = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

// A dismissal (0) or an id that no entry has leaves the result at null and -1 and the value
// unchanged, and the listener is still told.
void OptionMenu::chooseItem(int itemId) {
    open = false;
    setDirty();
    lastMenu = nullptr;
    lastIndex = -1;
    int nextId = 1;
    OptionMenu* holder = nullptr;
    int index = -1;
    if (itemId > 0 && find(itemId, nextId, holder, index)) {
        lastMenu = holder;
        lastIndex = index;
        // The holder keeps the result too, so a submenu asked directly answers the same choice.
        holder->lastMenu = holder;
        holder->lastIndex = index;
        // The value is the index within the holder, so for a submenu's choice it is not an index
        // into this menu's entries.
        value = static_cast<float>(index);
    }
    notifyListener();
}

OptionMenu* OptionMenu::getLastResult(int& index) const {
    index = lastIndex;
    return lastMenu;
}

bool OptionMenu::takeFocus() {
    // A menu with a look is a view of its own: it pops up when pressed, not when it is added.
    return hasLook ? false : popUp();
}

bool OptionMenu::popUp() {
    Frame* frame = getFrame();
    if (frame == nullptr || !frame->isOpenInWindow()) return false;
    // The area is in frame coordinates and is turned into screen coordinates through the frame's
    // component, because JUCE places the menu by screen area.
    const Rect area = targetArea.isEmpty() ? frameRect() : targetArea;
    juce::Component* target = frame->getComponent();
    const juce::Rectangle<int> screenArea =
        target->localAreaToGlobal(juce::Rectangle<int>(area.left, area.top, area.width(), area.height()));
    // The menu may be gone by the time the user chooses: the callback checks it is still there.
    std::shared_ptr<OptionMenu*> token = self;
    // Set before showing, so draw uses the open bitmap until chooseItem clears it.
    open = true;
    setDirty();
    buildPopupMenu().showMenuAsync(juce::PopupMenu::Options().withTargetScreenArea(screenArea), [token](int result) {
        if (*token != nullptr) (*token)->chooseItem(result);
    });
    return true;
}

void OptionMenu::setLook(const Bitmap* normal, const Bitmap* openLook, bool showCurrent) {
    background = normal;
    openBitmap = openLook;
    showsCurrent = showCurrent;
    hasLook = true;
    setDirty();
}

void OptionMenu::draw(DrawContext& context) {
    if (!hasLook) return;
    // Falls back to the normal bitmap when no open bitmap was given.
    const Bitmap* look = open && openBitmap != nullptr ? openBitmap : background;
    if (look != nullptr) look->drawTransparent(context, size);
    const int current = getCurrentIndex();
    // A current index of -1, or one past the entries, draws the bitmap without a title.
    if (showsCurrent && current >= 0 && current < getEntryCount()) {
        context.setFont(font);
        context.setFontColour(fontColour);
        context.drawString(entries[static_cast<std::size_t>(current)].title, size, TextAlign::Center);
    }
}

MouseResult OptionMenu::onMouseDown(Point, int32_t buttonState) {
    // Only a left press on a menu with a look that takes the mouse opens it; the press counts as
    // handled even when popUp finds no window.
    if (!hasLook || !mouseEnabled || (buttonState & buttons::kLeft) == 0) return MouseResult::NotHandled;
    popUp();
    return MouseResult::HandledNoMoveOrUp;
}

std::string OptionMenu::dump(int depth) const {
    std::string text;
    for (const Entry& entry : entries) {
        // Each depth level indents two spaces, so a submenu's entries at depth 1 start with two
        // spaces.
        text.append(static_cast<std::size_t>(depth) * 2, ' ');
        if (!entry.enabled) text += "(off) ";
        if (entry.checked) text += "[x] ";
        text += entry.title.empty() || (entry.title == kSeparator && !entry.separator) ? "\"" + entry.title + "\""
                                                                                       : entry.title;
        text += entry.submenu != nullptr ? " >\n" : "\n";
        if (entry.submenu != nullptr) text += entry.submenu->dump(depth + 1);
    }
    return text;
}

}  // namespace obel::gui
