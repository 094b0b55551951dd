// Descriptor constructors and the choice texts.
#include "gui/widgets/WidgetDescriptors.h"

#include "platform/gui/Bitmap.h"

namespace obel {

namespace {
// Null bitmaps are skipped, so a descriptor can be built without its optional bitmaps. Otherwise
// the bitmap's magenta pixels are set as its transparent key.
void makeTransparent(Bitmap* bitmap) {
    if (bitmap != nullptr) bitmap->setTransparentColour(gui::kMagenta);
}
}  // namespace

// Width and height are derived only after the members are set, so a negative argument is replaced.
// For example, a 40×120 filmstrip with width -1 and height -1 gives 40×60. Without a filmstrip the
// size is 0×0. The disabled bitmap is never keyed here.
AButtonDescriptor::AButtonDescriptor(Bitmap* filmstrip, Bitmap* shadow, Bitmap* disabled, int32_t width, int32_t height)
    : filmstrip(filmstrip), shadow(shadow), disabled(disabled), width(width), height(height) {
    makeTransparent(filmstrip);
    makeTransparent(shadow);
    if (this->width < 0) this->width = filmstrip != nullptr ? filmstrip->getWidth() : 0;
    if (this->height < 0) this->height = filmstrip != nullptr ? filmstrip->getHeight() / 2 : 0;
}

// Each state owns a pair of rows when a variant is used. With height 30: state 1 and variant -1
// gives 30, while state 1 and variant 1 gives (1 + 2 × 1) × 30 = 90.
int32_t AButtonDescriptor::frameOffset(int32_t state, int32_t variant) const {
    return (variant < 0 ? state : variant + 2 * state) * height;
}

// The centre is the integer half of the width and height arguments, so 41×41 gives (20, 20). The
// filmstrip is keyed only when transparent is set, but the second bitmap is always keyed.
AKnobDescriptor::AKnobDescriptor(Bitmap* filmstrip, Bitmap* secondBitmap, int32_t width, int32_t height,
                                 int32_t frameCount, bool transparent)
    : filmstrip(filmstrip),
      secondBitmap(secondBitmap),
      width(width),
      height(height),
      frameCount(frameCount),
      transparent(transparent),
      centreX(width / 2),
      centreY(height / 2) {
    if (transparent) makeTransparent(filmstrip);
    makeTransparent(secondBitmap);
}

// The arguments arrive as x1, y2, x2, y1 and land in the members of the same names. The track is
// left unkeyed.
ASliderDescriptor::ASliderDescriptor(Bitmap* track, Bitmap* handle, int32_t width, int32_t height, int32_t x1,
                                     int32_t y2, int32_t x2, int32_t y1, int32_t travel, int32_t positionCount,
                                     Bitmap* shadow)
    : track(track),
      handle(handle),
      shadow(shadow),
      positionCount(positionCount),
      width(width),
      height(height),
      x1(x1),
      y2(y2),
      x2(x2),
      y1(y1),
      travel(travel) {
    makeTransparent(handle);
    makeTransparent(shadow);
}

// disabledFrame reads the filmstrip height before keying. With 3 positions of height 20, an
// 80-pixel filmstrip holds a fourth frame, so it gives true. The filmstrip is keyed whatever
// transparent says.
ASwitchDescriptor::ASwitchDescriptor(Bitmap* filmstrip, Bitmap* secondBitmap, int32_t width, int32_t height,
                                     int32_t positionCount, bool transparent)
    : filmstrip(filmstrip),
      secondBitmap(secondBitmap),
      width(width),
      height(height),
      positionCount(positionCount),
      transparent(transparent),
      disabledFrame(filmstrip != nullptr && filmstrip->getHeight() > positionCount * height) {
    makeTransparent(filmstrip);
    makeTransparent(secondBitmap);
}

// A count of zero or less leaves fixedCount at 0, which is the empty pair form with no slots.
// slots is sized from the already-clamped fixedCount because fixedCount is declared before it.
AChoiceDescriptor::AChoiceDescriptor(int32_t count, gui::FontKind font, int32_t fontSize, int32_t fontStyle,
                                     gui::Colour colour1, gui::Colour colour2, Bitmap* background)
    : fixedCount(count > 0 ? count : 0),
      slots(static_cast<std::size_t>(fixedCount)),
      font(font),
      fontSize(fontSize),
      fontStyle(fontStyle),
      colour1(colour1),
      colour2(colour2),
      background(background) {}

// An empty texts vector yields the pair form. Each text passes through setSlot, so each one is cut
// to 63 bytes.
AChoiceDescriptor::AChoiceDescriptor(const std::vector<std::string>& texts, gui::FontKind font, int32_t fontSize,
                                     int32_t fontStyle, gui::Colour colour1, gui::Colour colour2, Bitmap* background)
    : AChoiceDescriptor(static_cast<int32_t>(texts.size()), font, fontSize, fontStyle, colour1, colour2, background) {
    for (std::size_t i = 0; i < texts.size(); ++i) setSlot(static_cast<int32_t>(i), texts[i]);
}

AChoiceDescriptor::AChoiceDescriptor() = default;

int32_t AChoiceDescriptor::itemCount() const {
    return fixedCount > 0 ? fixedCount : static_cast<int32_t>(items.size());
}

// Out-of-range indexes give an empty string in both forms.
std::string AChoiceDescriptor::textOf(int32_t index) const {
    if (index < 0 || index >= itemCount()) return {};
    return fixedCount > 0 ? slots[static_cast<std::size_t>(index)] : items[static_cast<std::size_t>(index)].first;
}

// The fixed form returns the index unchecked, even out of range. Only the pair form answers -1.
int32_t AChoiceDescriptor::valueOf(int32_t index) const {
    if (fixedCount > 0) return index;
    if (index < 0 || index >= itemCount()) return -1;
    return items[static_cast<std::size_t>(index)].second;
}

// The fixed form returns the value without a range check. In the pair form, duplicate values
// resolve to the first match.
int32_t AChoiceDescriptor::indexOf(int32_t value) const {
    if (fixedCount > 0) return value;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].second == value) return static_cast<int32_t>(i);
    return -1;
}

// This is ignored once slots exist. A negative value takes the current size, so a third item added
// with -1 gets 2. Duplicate values are accepted.
void AChoiceDescriptor::addItem(const std::string& text, int32_t value) {
    if (fixedCount > 0) return;
    items.emplace_back(text, value < 0 ? static_cast<int32_t>(items.size()) : value);
}

// Indexes outside 0..fixedCount-1 are ignored silently.
void AChoiceDescriptor::setSlot(int32_t index, const std::string& text) {
    if (index >= 0 && index < fixedCount) slots[static_cast<std::size_t>(index)] = text.substr(0, kSlotSize - 1);
}

}  // namespace obel
