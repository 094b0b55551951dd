// The text field and its in-place JUCE text editor.
#include "platform/gui/TextEdit.h"

#include "platform/gui/Bitmap.h"
#include "platform/gui/CutText.h"
#include "platform/gui/Frame.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace obel::gui {

// Return and leaving the field both end the edit through endEdit with the editor's text, and
// Escape cancels it; the owner reference holds because the TextEdit owns this editor and detaches
// onFocusLost before letting it go.
class TextEdit::InPlaceEditor : public juce::TextEditor {
public:
    explicit InPlaceEditor(TextEdit& owner) : owner(owner) {
        onReturnKey = [this] { this->owner.endEdit(getText().toStdString()); };
        onFocusLost = [this] { this->owner.endEdit(getText().toStdString()); };
        onEscapeKey = [this] { this->owner.cancelEdit(); };
    }

private:
    TextEdit& owner;
};

TextEdit::TextEdit(const Rect& size, ControlListener* listener, int32_t tag, const std::string& text,
                   const Bitmap* background)
    : Control(size, listener, tag, background), text(text) {}

TextEdit::~TextEdit() = default;

// Marks the field for redraw only when the text really changes, so setting the same text costs no
// redraw.
void TextEdit::setText(const std::string& newText) {
    if (newText != text) {
        text = newText;
        setDirty();
    }
}

void TextEdit::setMark(const std::string& newMark) {
    if (newMark != mark) {
        mark = newMark;
        setDirty();
    }
}

void TextEdit::draw(DrawContext& context) {
    if (background != nullptr) background->draw(context, size);
    context.setFontColour(fontColour);
    context.setFont(font);
    // The text is inset 2 pixels on each side and cut to that inner width, measured with the
    // context's current font, so the font is set first.
    const Rect area{size.left + 2, size.top, size.right - 2, size.bottom};
    context.drawString(cutToWidth(oneLine(getShownText()), area.width(),
                                  [&context](const std::string& shown) { return context.getStringWidth(shown); }),
                       area, align);
}

MouseResult TextEdit::onMouseDown(Point, int32_t buttons) {
    // Only the left button starts an edit; it claims no moves or release, since typing then
    // happens in the JUCE editor.
    if ((buttons & buttons::kLeft) == 0) return MouseResult::NotHandled;
    takeFocus();
    return MouseResult::HandledNoMoveOrUp;
}

bool TextEdit::takeFocus() {
    Frame* frame = getFrame();
    // No second editor while one is open, and none without a frame shown in a window.
    if (editor != nullptr || frame == nullptr || !frame->isOpenInWindow()) return false;
    const Rect area = frameRect();
    editor = std::make_unique<InPlaceEditor>(*this);
    editor->setBounds(area.left, area.top, area.width(), area.height());
    // JUCE's editor steps over a character by its first byte alone: bytes that are not UTF-8 would
    // take it past the end of its text. A line end would make it two lines in a field of one.
    editor->setText(juce::String::fromUTF8(oneLine(text).c_str()), false);
    frame->getComponent()->addAndMakeVisible(*editor);
    editor->grabKeyboardFocus();
    // The whole text starts selected, so typing replaces it.
    editor->selectAll();
    return true;
}

void TextEdit::commitEdit(const std::string& newText) {
    // The JUCE editor goes after this call returns: it may be the caller.
    if (editor != nullptr) {
        InPlaceEditor* ending = editor.release();
        // Removing the editor from its parent can take its focus away, which would call endEdit
        // again while this edit is already ending.
        ending->onFocusLost = nullptr;
        juce::MessageManager::callAsync([ending] { delete ending; });
        if (auto* parent = ending->getParentComponent()) parent->removeChildComponent(ending);
    }
    setText(newText);
    notifyListener();
}

// editedText gets the stored text alongside the edited one, so that bytes shown as U+FFFD can be
// kept where the edit did not touch them.
void TextEdit::endEdit(const std::string& edited) { commitEdit(editedText(text, edited)); }

// The same teardown as commitEdit, but the text stays as it was and the listener is not told.
void TextEdit::cancelEdit() {
    if (editor != nullptr) {
        InPlaceEditor* ending = editor.release();
        ending->onFocusLost = nullptr;
        if (auto* parent = ending->getParentComponent()) parent->removeChildComponent(ending);
        juce::MessageManager::callAsync([ending] { delete ending; });
    }
}

// Here the editor is deleted at once rather than later; onFocusLost is cleared first, so removing
// it ends no edit in a field that is being removed.
void TextEdit::removed() {
    if (editor != nullptr) {
        editor->onFocusLost = nullptr;
        if (auto* parent = editor->getParentComponent()) parent->removeChildComponent(editor.get());
        editor.reset();
    }
    Control::removed();
}

}  // namespace obel::gui
