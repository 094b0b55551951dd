// A one-line text field of the toolbar: drawn on its background, edited in place in the window.
#pragma once

#include "platform/gui/DrawContext.h"
#include "platform/gui/View.h"

#include <memory>
#include <string>

namespace obel::gui {

// A left press starts editing over the field (only in a window), from the whole text; Return or
// leaving the field ends it, stores the text and tells the listener; Escape drops the edit. A text
// wider than the field shows cut where it no longer fits, ending in an ellipsis (CutText.h); the
// field keeps it whole. A mark shows before the text and is no part of it: an edit starts without it.
// Bytes of the text that are not UTF-8 show, and start an edit, as U+FFFD, and its line ends as a sign
// (CutText.h), on one line; an edit keeps the bytes they stand for wherever it did not touch them (one
// ended unchanged gives the text back as it was, byte for byte). Message thread only.
class TextEdit : public Control {
public:
    TextEdit(const Rect& size, ControlListener* listener, int32_t tag, const std::string& text,
             const Bitmap* background = nullptr);
    ~TextEdit() override;

    void setText(const std::string& newText);
    const std::string& getText() const { return text; }
    void setMark(const std::string& newMark);
    // The mark and the text, as the field shows them (before any cut).
    std::string getShownText() const { return mark + text; }
    void setFontColour(Colour colour) { fontColour = colour; }
    void setFont(FontKind kind) { font = kind; }
    void setTextAlign(TextAlign align) { this->align = align; }

    void draw(DrawContext& context) override;
    MouseResult onMouseDown(Point where, int32_t buttons) override;
    bool takeFocus() override;
    void removed() override;

    bool isEditing() const { return editor != nullptr; }
    // Ends an edit with this text, as Return does.
    void commitEdit(const std::string& newText);
    void cancelEdit();

private:
    class InPlaceEditor;
    // Ends an edit with what the in-place editor holds.
    void endEdit(const std::string& edited);

    std::string text;
    std::string mark;
    Colour fontColour{255, 255, 255, 255};
    FontKind font = FontKind::Normal;
    TextAlign align = TextAlign::Left;
    std::unique_ptr<InPlaceEditor> editor;
};

}  // namespace obel::gui
