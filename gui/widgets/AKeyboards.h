// Keyboard-shaped widgets: the playing keyboard, the ribbon, and the keyboard-range window.
#pragma once

#include "gui/widgets/AButton.h"
#include "gui/widgets/AChoice.h"
#include "gui/widgets/APanel.h"
#include "gui/widgets/AParameterReceptor.h"

#include <cstdint>

namespace obel {

class GuiInterface;
class InstrumentInterface;
class ACloseButton;

// 61 keys, notes 36-96: five octaves of 140 px (white keys 20 px, black keys in the upper 83 px) and a
// top C at 700-719. A press plays its key at velocity 64; the release ends that same key, wherever the
// pointer went. Keys light only through setKeyLit, which the plug-in's note handler reaches.
class AOBKeyboard : public AComponent {
public:
    static constexpr int32_t kKeyCount = 61;
    static constexpr int32_t kLowestNote = 36;
    static constexpr int32_t kOctaveWidth = 140;
    static constexpr int32_t kWhiteWidth = 20;
    static constexpr int32_t kBlackHeight = 83;
    static constexpr int32_t kHeight = 127;
    static constexpr int32_t kWidth = 720;
    static constexpr int32_t kVelocity = 64;

    explicit AOBKeyboard(InstrumentInterface* instrument);

    void setKeyLit(int32_t note, bool lit);
    bool isKeyLit(int32_t note) const;
    // The key index 0-60 under a point, -1 for none.
    static int32_t keyAt(int32_t x, int32_t y);
    int32_t getPlayedKey() const { return playedKey; }

    void draw(DrawContext* context, int32_t x, int32_t y) override;
    bool onMouseDown(int32_t x, int32_t y, int32_t buttons) override;
    bool onMouseUp(int32_t x, int32_t y, int32_t buttons) override;
    bool onMouseMoved(int32_t, int32_t, int32_t) override { return true; }
    bool onMouseOver(int32_t, int32_t) override { return true; }
    bool onMouseLeave() override { return true; }

private:
    int32_t s(int32_t key) const { return key >= 0 && key < kKeyCount ? keyStates[key] : 0; }

    InstrumentInterface* instrument;
    Bitmap* segments[9];
    int32_t keyStates[kKeyCount] = {};
    int32_t frameMap[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    int32_t playedKey = -1;
};

// A strip that bends a parameter from where it is touched (the touch point sends 0.5) and springs
// back to the centre one idle after the release; the marker shows while touched and for 750 ms after
// the value last changed.
class ARuban : public AComponent, public AParameterReceptor {
public:
    static constexpr int64_t kMarkerHoldMs = 750;
    static constexpr int32_t kMarkerWidth = 13;
    static constexpr int32_t kMarkerHeight = 14;

    ARuban(InstrumentInterface* instrument, GuiInterface* gui, int32_t parameterId);
    ~ARuban() override;

    void setBounds(int32_t x, int32_t y, int32_t width, int32_t height) override;
    int32_t positionFor(float value) const;
    float valueFor(int32_t p) const;
    void setPosition(int32_t p);
    using AComponent::setPosition;

    int32_t getRange() const { return range; }
    int32_t getCentre() const { return centre; }
    int32_t getKnobPosition() const { return position; }
    int32_t getDragState() const { return dragState; }
    bool isMarkerShown() const { return dragState != 0 || recentlyChanged; }

    void parameterChanged(int id, float value) override;

    void draw(DrawContext* context, int32_t x, int32_t y) override;
    void idle() override;
    bool onMouseDown(int32_t x, int32_t y, int32_t buttons) override;
    bool onMouseMoved(int32_t x, int32_t y, int32_t buttons) override;
    bool onMouseUp(int32_t x, int32_t y, int32_t buttons) override;
    bool onMouseOver(int32_t, int32_t) override { return false; }
    bool onMouseLeave() override { return false; }

private:
    Bitmap* marker;
    int32_t position = 0;
    int32_t range = 0;
    int32_t dragState = 0;  // 0 idle, 1 dragging, 2 released
    bool recentlyChanged = false;
    int32_t centre = 0;
    int32_t anchor = 0;
    float scale = 0.5f;
    InstrumentInterface* instrument;
    GuiInterface* gui;
    int32_t parameterId;
    int64_t lastChange = 0;
    bool cursorHidden = false;
};

class AMiniKeyboardListener {
public:
    virtual ~AMiniKeyboardListener() = default;
    virtual void lowKeyPicked(int32_t octave, int32_t white, int32_t black) = 0;
    virtual void highKeyPicked(int32_t octave, int32_t white, int32_t black) = 0;
};

// 57 white keys of 9 px from note 24 to 120, greyed outside the marks; a press picks the low key, with
// the right button or Shift the high key.
class AMiniKeyboard : public AComponent {
public:
    static constexpr int32_t kWhiteWidth = 9;
    static constexpr int32_t kBlackWidth = 6;
    static constexpr int32_t kWhiteKeys = 57;
    static constexpr int32_t kWidth = 513;
    static constexpr int32_t kHeight = 30;

    explicit AMiniKeyboard(AMiniKeyboardListener* listener);

    void setLowMark(int32_t pixels) {
        lowMark = pixels;
        invalidate();
    }
    void setHighMark(int32_t pixels) {
        highMark = pixels;
        invalidate();
    }
    int32_t getLowMark() const { return lowMark; }
    int32_t getHighMark() const { return highMark; }
    static KeyName keyAt(int32_t x, int32_t y);

    void draw(DrawContext* context, int32_t x, int32_t y) override;
    bool onMouseDown(int32_t x, int32_t y, int32_t buttons) override;

private:
    AMiniKeyboardListener* listener;
    int32_t lowMark = -1;
    int32_t highMark = -1;
};

// The small window in which the low and high key of a range are picked; it tells its range choice.
class AKeyboardWindow : public AWindow, public AButtonListener, public AMiniKeyboardListener {
public:
    explicit AKeyboardWindow(AKeyboardWindowListener* listener);
    ~AKeyboardWindow() override;

    void setLowMark(int32_t octave, int32_t white, int32_t black);
    void setHighMark(int32_t octave, int32_t white, int32_t black);
    AMiniKeyboard* getKeyboard() const { return keyboard; }
    ACloseButton* getCloseButton() const { return closeButton; }

    void lowKeyPicked(int32_t octave, int32_t white, int32_t black) override;
    void highKeyPicked(int32_t octave, int32_t white, int32_t black) override;
    void buttonPressed(AButton* button, int32_t buttons) override;
    void buttonReleased(AButton*, int32_t) override {}

    void draw(DrawContext* context, int32_t x, int32_t y) override;

private:
    AMiniKeyboard* keyboard;
    ACloseButton* closeButton;
    AKeyboardWindowListener* listener;
};

}  // namespace obel
