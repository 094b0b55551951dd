// Playing keyboard, ribbon, mini keyboard and the keyboard-range window.
#include "gui/widgets/AKeyboards.h"

#include "gui/widgets/APopups.h"
#include "gui/widgets/BitmapCache.h"
#include "gui/widgets/GuiInterface.h"
#include "gui/widgets/InstrumentInterface.h"
#include "gui/widgets/WidgetSupport.h"
#include "platform/gui/Bitmap.h"

#include <algorithm>
#include <string>

namespace obel {

namespace {

// Semitone above C of each white key, indexed by its place 0-6 in the octave.
constexpr int32_t kWhiteSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
// Black keys of the upper zone by band ((x mod 140) - 14) / 20; -1: no key.
constexpr int32_t kBandSemitones[7] = {1, 3, -1, 6, 8, 10, -1};
// First of the nine segment filmstrip ids, 5000-5008; the draw helper indexes segments by id minus
// this.
constexpr int32_t kFirstSegmentBitmap = 5000;
constexpr int32_t kMarkerBitmap = 198;
constexpr gui::Colour kBlack{0, 0, 0, 255};
constexpr gui::Colour kWhite{255, 255, 255, 255};
constexpr gui::Colour kGrey{127, 127, 127, 255};
constexpr gui::Colour kWindowFace{192, 192, 192, 255};

}  // namespace

// ---- AOBKeyboard ----

AOBKeyboard::AOBKeyboard(InstrumentInterface* instrument) : instrument(instrument) {
    // getBitmap must give a bitmap for each of these ids: the result is used without a null check.
    for (int i = 0; i < 9; ++i) {
        segments[i] = getBitmap(kFirstSegmentBitmap + i);
        segments[i]->setTransparentColour(gui::kMagenta);
    }
    setBounds(0, 0, kWidth, kHeight);
}

void AOBKeyboard::setKeyLit(int32_t note, bool lit) {
    // Notes outside 36-96 are ignored, but the keyboard is invalidated either way.
    if (note >= kLowestNote && note < kLowestNote + kKeyCount) keyStates[note - kLowestNote] = lit ? 1 : 0;
    invalidate();
}

bool AOBKeyboard::isKeyLit(int32_t note) const {
    return note >= kLowestNote && note < kLowestNote + kKeyCount && keyStates[note - kLowestNote] != 0;
}

// Key index from the 140 px octave and the place in it: px 300, py 100 is octave 2, white key 1
// (D), so 12 x 2 + 2 = 26, note 62; px 190, py 10 is in the upper zone, band (50 - 14) / 20 = 1,
// semitone 3, so key 15.
int32_t AOBKeyboard::keyAt(int32_t px, int32_t py) {
    if (px < 0) return -1;
    const int32_t octave = px / kOctaveWidth;
    const int32_t white = (px % kOctaveWidth) / kWhiteWidth;
    // The top C at 700-719 lies in a sixth octave that the rest does not cover, so it is taken
    // first and at any height.
    if (octave == 5 && white == 0) return kKeyCount - 1;
    if (px >= 5 * kOctaveWidth) return -1;
    int32_t semitone;
    if (py < kBlackHeight) {
        const int32_t band = ((px % kOctaveWidth) - 14) / kWhiteWidth;  // truncated toward zero
        // Bands 2 and 6, between E and F and between B and C, have no black key: a press in the
        // upper zone there hits nothing, not the white key below.
        if (band < 0 || band > 6 || kBandSemitones[band] < 0) return -1;
        semitone = kBandSemitones[band];
    } else {
        semitone = kWhiteSemitones[white];
    }
    return 12 * octave + semitone;
}

bool AOBKeyboard::onMouseDown(int32_t px, int32_t py, int32_t) {
    const int32_t key = keyAt(px, py);
    if (key < 0) return true;
    if (instrument != nullptr) instrument->playNote(key + kLowestNote, kVelocity, 0);
    playedKey = key;
    return true;
}

bool AOBKeyboard::onMouseUp(int32_t, int32_t, int32_t) {
    // Only a key this keyboard played is released: a press beside the keys played nothing.
    if (playedKey >= 0 && playedKey < kKeyCount) {
        if (instrument != nullptr) instrument->releaseNote(playedKey + kLowestNote, 0);
        playedKey = -1;
    }
    return true;
}

void AOBKeyboard::draw(DrawContext* context, int32_t atX, int32_t atY) {
    redrawBackground(*this, context, CRect::ofSize(atX, atY, width, height), 255);
    // Draws one segment with the filmstrip row picked by a 3-bit index of key states through
    // frameMap, which is the identity, so index n shows row n.
    auto segment = [&](int bitmap, int32_t left, int32_t right, int32_t index) {
        segments[bitmap - kFirstSegmentBitmap]->drawTransparent(*context, CRect{left, atY, right, atY + kHeight},
                                                                {0, frameMap[index & 7] * kHeight});
    };
    // The middle bit of the segments without a black key on their left is the lowest key's state:
    // their filmstrips hold that bit as a picture of its own.
    for (int32_t i = 0; i < 5; ++i) {
        const int32_t x0 = atX + kOctaveWidth * i, k = 12 * i;
        if (i == 0)
            segment(5000, x0, x0 + 20, s(0));
        else
            segment(5001, x0, x0 + 20, s(k) + 2 * s(0) + 4 * s(k - 1));
        // Weights 1, 2 and 4 go to the key on the segment's right, the black key in it and the key
        // on its left: with only C# of the first octave lit this gets 2 and shows row 2, 254 px
        // down.
        segment(5003, x0 + 12, x0 + 40, s(k + 2) + 2 * s(k + 1) + 4 * s(k));
        // Segments overlap (the last one ended at x0 + 40, this starts at x0 + 36) and are drawn
        // left to right, so each later one covers the shared strip.
        segment(5004, x0 + 36, x0 + 60, s(k + 4) + 2 * s(k + 3) + 4 * s(k + 2));
        segment(5005, x0 + 60, x0 + 80, s(k + 5) + 2 * s(0) + 4 * s(k + 4));
        segment(5006, x0 + 72, x0 + 100, s(k + 7) + 2 * s(k + 6) + 4 * s(k + 5));
        segment(5007, x0 + 94, x0 + 120, s(k + 9) + 2 * s(k + 8) + 4 * s(k + 7));
        segment(5008, x0 + 116, x0 + 140, s(k + 11) + 2 * s(k + 10) + 4 * s(k + 9));
    }
    // The top C closes the row with its own state, the lowest key's bit and the B below it.
    segment(5002, atX + 700, atX + 720, s(60) + 2 * s(0) + 4 * s(59));
}

// ---- ARuban ----

ARuban::ARuban(InstrumentInterface* instrument, GuiInterface* gui, int32_t parameterId)
    : marker(getBitmap(kMarkerBitmap)), instrument(instrument), gui(gui), parameterId(parameterId) {
    marker->setTransparentColour(gui::Colour{0, 255, 0, 255});
    // Registered for changes of its parameter until the destructor removes it.
    if (gui != nullptr) gui->addReceptor(parameterId, this);
    // range is still 0 before setBounds runs, so this gives 0; the real position comes with the
    // next change of the parameter.
    if (instrument != nullptr) position = positionFor(instrument->getParameter(parameterId));
}

ARuban::~ARuban() {
    // Gives the cursor back if the ribbon goes away mid-drag.
    if (cursorHidden) showCursor();
    if (gui != nullptr) gui->removeReceptor(parameterId, this);
}

void ARuban::setBounds(int32_t bx, int32_t by, int32_t bw, int32_t bh) {
    AComponent::setBounds(bx, by, bw, bh);
    // 26 px of the width are not travel: a 226 px ribbon has range 200, and centre and anchor both
    // start at 100.
    range = bw - 26;
    centre = anchor = range / 2;
}

int32_t ARuban::positionFor(float value) const {
    // With anchor at centre and range 200, 0.5 maps to 100 and 0.75 to (0.25 / 0.5 + 0.5) x 200 =
    // 200: a scale of 0.5 spreads half the value span over the full travel.
    return static_cast<int32_t>(((value - 0.5f) / scale + 0.5f) * static_cast<float>(range)) + anchor - centre;
}

float ARuban::valueFor(int32_t p) const {
    if (range <= 0) return 0.5f;
    // Inverse of positionFor about the anchor: touched at 40 on a range of 200 (centre 100), p 40
    // gives 100 / 200 = 0.5 and p 140 gives (50 + 100) / 200 = 0.75; a range of 0 answers 0.5
    // rather than dividing by zero.
    return (static_cast<float>(p - anchor) * scale + static_cast<float>(centre)) / static_cast<float>(range);
}

void ARuban::setPosition(int32_t p) {
    // Clamped to the travel; the instrument hears only real changes of position.
    p = std::clamp(p, 0, std::max(0, range));
    if (p == position) return;
    position = p;
    if (instrument != nullptr) instrument->setParameter(parameterId, valueFor(p));
}

// Moves the marker without setPosition, so a change coming from the instrument is never sent back
// to it, and restarts the 750 ms marker hold.
void ARuban::parameterChanged(int, float value) {
    recentlyChanged = true;
    lastChange = getMilliseconds();
    const int32_t p = std::clamp(positionFor(value), 0, std::max(0, range));
    if (p != position) position = p;
    invalidate();
}

bool ARuban::onMouseDown(int32_t px, int32_t, int32_t) {
    if (!cursorHidden) {
        hideCursor();
        cursorHidden = true;
    }
    dragState = 1;
    // The touch point becomes the anchor, so valueFor sends 0.5 there.
    anchor = std::min(range, px);
    setPosition(px);
    invalidate();
    return true;
}

bool ARuban::onMouseMoved(int32_t px, int32_t, int32_t) {
    // Pointer moves outside a drag change nothing.
    if (dragState == 1) setPosition(px);
    return true;
}

bool ARuban::onMouseUp(int32_t, int32_t, int32_t) {
    if (cursorHidden) {
        showCursor();
        cursorHidden = false;
    }
    // The spring-back waits for the next idle.
    dragState = 2;
    invalidate();
    return true;
}

void ARuban::idle() {
    // Invalidates once when the hold runs out, so the marker is wiped.
    if (recentlyChanged && getMilliseconds() - lastChange > kMarkerHoldMs) {
        recentlyChanged = false;
        invalidate();
    }
    if (dragState == 2) {
        // Computed while anchor still holds the touch point: touched at 40 with centre 100 and
        // range 200, 100 + 40 - 100 = 40, which sends 0.5 if the pointer had moved away from
        // there.
        setPosition(static_cast<int32_t>(0.5f * static_cast<float>(range)) + anchor - centre);
        dragState = 0;
        // Only after the spring-back does the anchor go back to the centre.
        anchor = centre;
        invalidate();
    }
}

void ARuban::draw(DrawContext* context, int32_t atX, int32_t atY) {
    redrawBackground(*this, context, CRect::ofSize(atX, atY, width, height), 255);
    if (isMarkerShown())
        marker->drawTransparent(*context,
                                CRect{atX + position, atY, atX + position + kMarkerWidth, atY + kMarkerHeight});
}

// ---- AMiniKeyboard ----

AMiniKeyboard::AMiniKeyboard(AMiniKeyboardListener* listener) : listener(listener) { setBounds(0, 0, kWidth, kHeight); }

KeyName AMiniKeyboard::keyAt(int32_t px, int32_t py) {
    // Octaves are 7 x 9 = 63 px; px 100 is octave 1, white key 11 % 7 = 4.
    KeyName key{px / (7 * kWhiteWidth), (px / kWhiteWidth) % 7, 0};
    // In the upper two thirds the point is shifted 4 px right to find the nearest key boundary,
    // and boundaries 0 and 3 (B-C, E-F) have no black key: px 100, py 5 gives 104 / 9 % 7 = 4, the
    // black key after white 3, so {1, 3, 1}.
    if (py < 2 * kHeight / 3) {
        const int32_t boundary = ((px + 4) / kWhiteWidth) % 7;
        if (boundary != 0 && boundary != 3) {
            key.black = 1;
            key.white = boundary - 1;
        }
    }
    return key;
}

bool AMiniKeyboard::onMouseDown(int32_t px, int32_t py, int32_t buttons) {
    const KeyName key = keyAt(px, py);
    if (listener == nullptr) return true;
    if ((buttons & (gui::buttons::kRight | gui::buttons::kShift)) != 0)
        listener->highKeyPicked(key.octave, key.white, key.black);
    else
        listener->lowKeyPicked(key.octave, key.white, key.black);
    return true;
}

void AMiniKeyboard::draw(DrawContext* context, int32_t atX, int32_t atY) {
    context->setFillColour(kWhite);
    context->fillRect(CRect{atX, atY, atX + kWidth - 1, atY + kHeight - 1});
    context->setFrameColour(kBlack);
    context->drawRect(CRect{atX, atY, atX + kWidth - 1, atY + kHeight - 1});
    context->setFillColour(kGrey);
    // A mark of 0 or less, as the initial -1, greys nothing.
    if (lowMark > 0) context->fillRect(CRect{atX, atY, atX + lowMark, atY + kHeight - 1});
    if (highMark > 0) context->fillRect(CRect{atX + highMark, atY, atX + kWidth - 1, atY + kHeight - 1});
    context->setFrameColour(kBlack);
    for (int32_t i = 0; i < kWhiteKeys; ++i)
        context->drawRect(CRect{atX + kWhiteWidth * i, atY, atX + kWhiteWidth * (i + 1), atY + kHeight - 1});
    context->setFillColour(kBlack);
    // A 6 px wide, 20 px tall black key on each white boundary except those after an E or a B; the
    // last boundary drawn is j = 56.
    for (int32_t j = 0; j < kWhiteKeys - 1; ++j)
        if (j % 7 != 0 && j % 7 != 3)
            context->fillRect(CRect{atX + kWhiteWidth * j - 3, atY, atX + kWhiteWidth * j + 3, atY + 20});
}

// ---- AKeyboardWindow ----

AKeyboardWindow::AKeyboardWindow(AKeyboardWindowListener* listener)
    : keyboard(new AMiniKeyboard(this)), closeButton(new ACloseButton()), listener(listener) {
    // 521 x 58: the keyboard sits at (4, 16) and the close button 16 px from the right edge.
    setBounds(0, 0, AMiniKeyboard::kWidth + 8, AMiniKeyboard::kHeight + 28);
    keyboard->setPosition(4, 16);
    closeButton->setPosition(width - 16, 2);
    closeButton->setListener(this);
    addChild(keyboard);
    addChild(closeButton);
}

AKeyboardWindow::~AKeyboardWindow() {
    // Children come off the list before they are deleted, so the list never holds a freed pointer;
    // the window owns both.
    removeAllChildren();
    delete keyboard;
    delete closeButton;
}

void AKeyboardWindow::setLowMark(int32_t octave, int32_t white, int32_t black) {
    // Greys up to the key's left edge: F of octave 1 (1, 3, 0) gives 10 x 9 = 90; F# (1, 3, 1)
    // adds 6 to reach 96, the left edge of its black key drawn at 99 +- 3.
    keyboard->setLowMark((white + 7 * octave) * 9 + black * (9 - 6 / 2));
}

void AKeyboardWindow::setHighMark(int32_t octave, int32_t white, int32_t black) {
    // Greys from the key's right edge: F of octave 1 gives 11 x 9 = 99; F# adds 3 to reach 102,
    // the right edge of its black key.
    keyboard->setHighMark((white + 7 * octave + 1) * 9 + black * 6 / 2);
}

void AKeyboardWindow::lowKeyPicked(int32_t octave, int32_t white, int32_t black) {
    if (listener != nullptr) listener->setLowKey(octave, white, black);
}

void AKeyboardWindow::highKeyPicked(int32_t octave, int32_t white, int32_t black) {
    if (listener != nullptr) listener->setHighKey(octave, white, black);
}

void AKeyboardWindow::buttonPressed(AButton*, int32_t) {
    // The close button ends the window as its panel's modal; outside a panel it does nothing.
    if (APanel* panel = parentPanel()) panel->closeModal(this);
}

void AKeyboardWindow::draw(DrawContext* context, int32_t atX, int32_t atY) {
    context->setFillColour(kWindowFace);
    context->fillRect(CRect{atX, atY, atX + width - 1, atY + height - 1});
    context->setFrameColour(kBlack);
    context->drawRect(CRect{atX, atY, atX + width - 1, atY + height - 1});
    context->setFontColour(kBlack);
    context->setFont(gui::FontKind::Small, 12, true);
    context->drawString("Keyboard range Setup", CRect{atX + 4, atY, atX + 132, atY + 16}, gui::TextAlign::Center);
    context->setFont(gui::FontKind::Small, 10, false);
    // One label every 63 px, an octave of the mini keyboard, under the keys that end at 46.
    for (int32_t octave = 0; octave < 8; ++octave) {
        const int32_t left = atX + 4 + 63 * octave;
        context->drawString("C" + std::to_string(octave), CRect{left, atY + 46, left + 63, atY + height},
                            gui::TextAlign::Left);
    }
    // Children are drawn last, over the window face and labels, at their offsets in the window.
    for (AComponent* child : children) child->draw(context, atX + child->getX(), atY + child->getY());
}

}  // namespace obel
