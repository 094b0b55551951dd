// Value menus and key ranges.
#include "gui/widgets/AChoice.h"

#include "gui/widgets/AFrame.h"
#include "gui/widgets/AKeyboards.h"
#include "gui/widgets/BitmapCache.h"
#include "gui/widgets/GuiInterface.h"
#include "gui/widgets/InstrumentInterface.h"
#include "gui/widgets/WidgetDescriptors.h"
#include "gui/widgets/WidgetSupport.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/OptionMenu.h"

#include <algorithm>

namespace obel {

namespace {

// Semitone of each white key within an octave, used in both directions between notes and key
// names.
constexpr int32_t kWhiteSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr const char* kLetters[7] = {"C", "D", "E", "F", "G", "A", "B"};
constexpr const char* kDisabledPrefix = "-G";
constexpr gui::Colour kBlack{0, 0, 0, 255};
constexpr gui::Colour kRangeEnabled{0, 230, 0, 255};
constexpr gui::Colour kRangeDisabled{0, 128, 0, 255};
constexpr int32_t kRangeFontSize = 10;

// Rounds toward minus infinity. floorDiv(-1, 12): q is 0, the remainder -1 is nonzero and the
// signs differ, so the answer is -1.
int32_t floorDiv(int32_t a, int32_t b) {
    const int32_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

// Note 61: 61 - 24 = 37, octave 3, s 1. The loop stops at i 1 (D is 2), 2 ≠ 1 gives sharp, so
// white is 0: C#3. The i < 6 bound keeps i inside the table.
KeyName keyNameOf(int32_t note) {
    const int32_t octave = floorDiv(note - 24, 12);
    const int32_t s = note - 24 - 12 * octave;  // 0-11
    int32_t i = 0;
    while (i < 6 && kWhiteSemitones[i] < s) ++i;
    const int32_t sharp = kWhiteSemitones[i] != s ? 1 : 0;
    return {octave, i - sharp, sharp};
}

int32_t noteOfKey(int32_t octave, int32_t white, int32_t black) {
    // The white index is clamped, but the octave and black are not. (3, 0, 1) gives 0 + 36 + 1 +
    // 24 = 61.
    return kWhiteSemitones[std::clamp(white, 0, 6)] + 12 * octave + black + 24;
}

std::string noteName(int32_t note) {
    const KeyName key = keyNameOf(note);
    // Note 0 gives octave -2 with s 0, so "C-2".
    return std::string(kLetters[key.white]) + (key.black != 0 ? "#" : "") + std::to_string(key.octave);
}

// ---- AChoice ----

AChoice::AChoice(AChoiceDescriptor* descriptor, AChoiceListener* listener)
    : listener(listener), descriptor(descriptor), menu(std::make_unique<gui::OptionMenu>(gui::Rect{}, this, 0)) {
    // Free-standing: no receptor is registered, and nothing is read from a parameter.
    fillMenu();
}

AChoice::AChoice(AChoiceDescriptor* descriptor, InstrumentInterface* instrument, int32_t parameterId)
    : instrument(instrument),
      parameterId(parameterId),
      descriptor(descriptor),
      menu(std::make_unique<gui::OptionMenu>(gui::Rect{}, this, 0)) {
    fillMenu();
    // Registers for changes, then shows the parameter's current value.
    bind();
}

AChoice::~AChoice() {
    // Unregistering and closing the menu if it is the frame's open one keeps neither the GUI
    // interface nor the frame holding this object. The menu is removed without release because
    // this choice owns it.
    if (instrument != nullptr && instrument->getGuiInterface() != nullptr)
        instrument->getGuiInterface()->removeReceptor(parameterId, this);
    if (AFrame* frame = getFrame(); frame != nullptr && frame->getOpenMenu() == menu.get())
        frame->closePopupMenu(false);
}

int32_t AChoice::clampIndex(int32_t value) const {
    const int32_t count = descriptor != nullptr ? descriptor->itemCount() : 0;
    // A null or empty descriptor gives 0. With 5 items, 7 gives 4 and -1 gives 0.
    return std::clamp(value, 0, std::max(0, count - 1));
}

void AChoice::fillMenu() {
    if (descriptor == nullptr) return;
    for (int32_t i = 0; i < descriptor->itemCount(); ++i) {
        const std::string text = descriptor->textOf(i);
        // rfind from position 0 only matches the prefix at the very start.
        if (text.rfind(kDisabledPrefix, 0) == 0)
            menu->addEntry(text.substr(2), false);
        else
            menu->addEntry(text);
    }
}

void AChoice::bind() {
    if (instrument == nullptr) return;
    if (GuiInterface* gui = instrument->getGuiInterface()) gui->addReceptor(parameterId, this);
    if (descriptor != nullptr)
        index = clampIndex(descriptor->indexOf(static_cast<int32_t>(instrument->getParameter(parameterId))));
}

void AChoice::setDescriptor(AChoiceDescriptor* newDescriptor) {
    descriptor = newDescriptor;
    menu->removeAllEntries();
    fillMenu();
    // The index is kept but clamped into the new item count; the parameter is not read again.
    index = clampIndex(index);
    invalidate();
}

void AChoice::rebuildMenu() {
    // Leaves the index and the redraw flag untouched.
    menu->removeAllEntries();
    fillMenu();
}

void AChoice::setParameterId(int32_t id) {
    // The receptor leaves the old parameter before bind registers it on the new one.
    if (instrument != nullptr && instrument->getGuiInterface() != nullptr)
        instrument->getGuiInterface()->removeReceptor(parameterId, this);
    parameterId = id;
    bind();
    invalidate();
}

void AChoice::selectValue(int32_t value) {
    if (descriptor == nullptr) return;
    // A value outside the items shows the nearest one: compared as shown, not as asked.
    const int32_t i = clampIndex(descriptor->indexOf(value));
    if (i != index) {
        index = i;
        invalidate();
    }
}

void AChoice::refresh() {
    if (instrument != nullptr) selectValue(static_cast<int32_t>(instrument->getParameter(parameterId)));
}

std::string AChoice::getText() const { return descriptor != nullptr ? descriptor->textOf(index) : std::string(); }

void AChoice::parameterChanged(int, float value) { selectValue(static_cast<int32_t>(value)); }

bool AChoice::onMouseDown(int32_t, int32_t, int32_t) {
    // A disabled choice still consumes the press, so nothing behind it sees it.
    if (!enabled) return true;
    // The menu's view is an empty rectangle at the widget (frame coordinates, toolbar strip
    // included); the menu pops up against the widget's whole rectangle, so never over it.
    const int32_t atX = getAbsoluteX(true), atY = getAbsoluteY(true);
    menu->setViewSize(gui::Rect{atX, atY, atX, atY}, false);
    menu->setTargetArea(gui::Rect::ofSize(atX, atY, width, height));
    if (AFrame* frame = getFrame()) frame->popupMenu(menu.get());
    return true;
}

void AChoice::valueChanged(gui::Control* control) {
    AFrame* frame = getFrame();
    // A null control is a dismissal: the menu closes and nothing changes.
    if (control == nullptr) {
        if (frame != nullptr) frame->closePopupMenu(false);
        return;
    }
    int32_t k = -1;
    // The result is read before the menu closes. Any k outside the items, including the -1 left
    // when no result comes, changes nothing.
    menu->getLastResult(k);
    if (frame != nullptr) frame->closePopupMenu(false);
    if (descriptor != nullptr && k >= 0 && k < descriptor->itemCount()) {
        index = k;
        // The listener is told before the parameter is set.
        if (listener != nullptr) listener->choiceChanged(this, k);
        if (instrument != nullptr) instrument->setParameter(parameterId, static_cast<float>(descriptor->valueOf(k)));
        invalidate();
    }
    menu->setDirty(false);
}

void AChoice::draw(DrawContext* context, int32_t atX, int32_t atY) {
    drawRect(context, atX, atY, CRect::ofSize(atX, atY, width, height));
}

void AChoice::drawRect(DrawContext* context, int32_t atX, int32_t atY, const CRect& rect) {
    if (!visible || descriptor == nullptr) return;
    // Right and bottom are inclusive, hence the -1.
    const CRect textRect{atX, atY, atX + width - 1, atY + height - 1};
    context->setFontColour(enabled ? descriptor->colour1 : descriptor->colour2);
    context->setFrameColour(kBlack);
    context->setFont(descriptor->font, descriptor->fontSize, (descriptor->fontStyle & 1) != 0);
    // The background comes from the descriptor's bitmap first, then the panel's background, and
    // otherwise a black outline is drawn.
    if (descriptor->background != nullptr) {
        descriptor->background->draw(*context, rect, {rect.left - atX, rect.top - atY});
    } else if (parentPanelOf(*this) != nullptr) {
        redrawBackground(*this, context, rect, 255, {rect.left - atX, rect.top - atY});
    } else {
        context->drawRect(textRect);
    }
    context->drawString(getText(), textRect, gui::TextAlign::Center);
}

// ---- ARangeChoice ----

ARangeChoice::ARangeChoice(InstrumentInterface* instrument, int32_t lowId, int32_t highId)
    : instrument(instrument), lowId(lowId), highId(highId) {
    // Without an instrument both notes stay 0 and both show "C-2".
    if (instrument != nullptr) {
        if (GuiInterface* gui = instrument->getGuiInterface()) {
            gui->addReceptor(lowId, this);
            gui->addReceptor(highId, this);
        }
        lowNote = static_cast<int32_t>(instrument->getParameter(lowId));
        highNote = static_cast<int32_t>(instrument->getParameter(highId));
    }
    lowText = noteName(lowNote);
    highText = noteName(highNote);
}

ARangeChoice::~ARangeChoice() {
    closeWindow();
    if (instrument != nullptr && instrument->getGuiInterface() != nullptr) {
        instrument->getGuiInterface()->removeReceptor(lowId, this);
        instrument->getGuiInterface()->removeReceptor(highId, this);
    }
}

bool ARangeChoice::isWindowOpen() const {
    APanel* panel = parentPanelOf(*this);
    // A window made earlier but no longer the panel's modal counts as closed.
    return window != nullptr && panel != nullptr && panel->getModal() == window.get();
}

void ARangeChoice::closeWindow() {
    if (isWindowOpen()) parentPanelOf(*this)->closeModal(window.get());
}

void ARangeChoice::setNote(int32_t id, int32_t note) {
    // After the 24-120 clamp, low may not pass high and high may not fall below low. With high at
    // 60, asking for low 70 stores 60.
    note = std::clamp(note, kLowestNote, kHighestNote);
    int32_t value;
    if (id == lowId)
        value = std::min(highNote, note);
    else if (id == highId)
        value = std::max(lowNote, note);
    else
        return;
    // An unchanged value returns early, so the parameter is not written again.
    if (value == (id == lowId ? lowNote : highNote)) return;
    // The stored note and text update here first, so the widget shows the value even if the
    // instrument sends no change back.
    parameterChanged(id, static_cast<float>(value));
    if (instrument != nullptr) instrument->setParameter(id, static_cast<float>(value));
}

void ARangeChoice::setLowKey(int32_t octave, int32_t white, int32_t black) {
    // The mark is placed on the note actually stored, which after clamping or an unchanged value
    // may not be the key pressed.
    setNote(lowId, noteOfKey(octave, white, black));
    if (isWindowOpen()) {
        const KeyName key = keyNameOf(lowNote);
        window->setLowMark(key.octave, key.white, key.black);
    }
}

void ARangeChoice::setHighKey(int32_t octave, int32_t white, int32_t black) {
    setNote(highId, noteOfKey(octave, white, black));
    if (isWindowOpen()) {
        const KeyName key = keyNameOf(highNote);
        window->setHighMark(key.octave, key.white, key.black);
    }
}

void ARangeChoice::parameterChanged(int id, float value) {
    // Values arriving from the instrument are stored without clamping.
    const auto n = static_cast<int32_t>(value);
    if (id == lowId) {
        lowNote = n;
        lowText = noteName(n);
    } else if (id == highId) {
        highNote = n;
        highText = noteName(n);
    }
    invalidate();
}

void ARangeChoice::openWindow() {
    APanel* panel = parentPanelOf(*this);
    if (panel == nullptr) return;
    if (window == nullptr) window = std::make_unique<AKeyboardWindow>(this);
    const KeyName low = keyNameOf(lowNote), high = keyNameOf(highNote);
    window->setLowMark(low.octave, low.white, low.black);
    window->setHighMark(high.octave, high.white, high.black);
    // The window is placed right of or below the widget while its absolute position is within the
    // limits, otherwise left of or above it. Absolute x 520 > 500 gives x - window width.
    const int32_t wx = getAbsoluteX(true) <= kWindowXLimit ? x + width : x - window->getWidth();
    const int32_t wy = getAbsoluteY(true) <= kWindowYLimit ? y + height : y - window->getHeight();
    window->setPosition(wx, wy);
    panel->openModal(window.get());
}

bool ARangeChoice::onMouseDown(int32_t px, int32_t py, int32_t) {
    // With a width of 80, px 41 picks high and px 40 picks low.
    which = px > width / 2 ? 1 : 0;
    const int64_t now = getMilliseconds();
    // lastPress moves only on a single press. After a double press, a third press within 500 ms of
    // the first one opens the window again.
    if (now - lastPress >= kDoublePressMs) {
        lastPress = now;
        dragging = true;
        pressY = py;
        pressX = px;
        pressNote = which == 1 ? highNote : lowNote;
        return true;
    }
    dragging = false;
    openWindow();
    return true;
}

bool ARangeChoice::onMouseMoved(int32_t, int32_t py, int32_t) {
    // Integer division truncates toward zero. With pressNote 60, 10 px up gives 62, while 3 px
    // down gives 0 and keeps 60.
    if (dragging) setNote(which == 1 ? highId : lowId, (pressY - py) / kPixelsPerNote + pressNote);
    return true;
}

bool ARangeChoice::onMouseUp(int32_t, int32_t, int32_t) {
    dragging = false;
    return true;
}

void ARangeChoice::draw(DrawContext* context, int32_t atX, int32_t atY) {
    if (!visible) return;
    // The halves share the middle column.
    const CRect left{atX, atY, atX + width / 2, atY + height - 1};
    const CRect right{atX + width / 2, atY, atX + width - 1, atY + height - 1};
    redrawBackground(*this, context, CRect::ofSize(atX, atY, width, height), 255);
    context->setFontColour(enabled ? kRangeEnabled : kRangeDisabled);
    context->setFrameColour(kBlack);
    context->setFont(gui::FontKind::Normal, kRangeFontSize, false);
    context->drawString(lowText, left, gui::TextAlign::Center);
    context->drawString(highText, right, gui::TextAlign::Center);
}

}  // namespace obel
