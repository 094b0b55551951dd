// Invisible clickable rectangle, looping animation and one-line text display.
#pragma once

#include "gui/widgets/AAssignableComponent.h"

#include <string>

namespace obel {

class InstrumentInterface;

// Told of each press on a hit zone, with the zone's tag and the press point as the zone received
// it.
class AHitZoneListener {
public:
    virtual ~AHitZoneListener() = default;
    virtual void hitZoneClicked(int32_t tag, int32_t x, int32_t y) = 0;
};

// Draws nothing and consumes every press, whether or not a listener is set.
class AHitZone : public AComponent {
public:
    // tag is the inherited field, so it is set in the body rather than in the initialiser list.
    AHitZone(int32_t tag, AHitZoneListener* listener) : listener(listener) { this->tag = tag; }
    void draw(DrawContext*, int32_t, int32_t) override {}
    bool onMouseDown(int32_t x, int32_t y, int32_t) override {
        if (listener != nullptr) listener->hitZoneClicked(tag, x, y);
        return true;
    }

private:
    AHitZoneListener* listener;
};

// Told of a press on an enabled animation.
class AAnimListener {
public:
    virtual ~AAnimListener() = default;
    virtual void animClicked() = 0;
};

// Runs at 5 x frameCount frames per second: one cycle every 200 ms.
class AAnim : public AComponent {
public:
    AAnim(InstrumentInterface* instrument, Bitmap* bitmap, int32_t width, int32_t height, int32_t frameCount);
    void setListener(AAnimListener* newListener) { listener = newListener; }
    void setRunning(bool state);
    bool toggleRunning();
    int32_t getFrame() const { return frame; }
    void idle() override;
    bool onMouseDown(int32_t x, int32_t y, int32_t buttons) override;
    void draw(DrawContext* context, int32_t x, int32_t y) override;

private:
    InstrumentInterface* instrument;
    Bitmap* bitmap;
    // Never below 1: the constructor raises 0 or less to 1.
    int32_t frameCount;
    // Row of the filmstrip drawn, from 0 to frameCount - 1.
    int32_t frame = 0;
    AAnimListener* listener = nullptr;
    // Starts true, so an animation runs from construction until it is stopped.
    bool running = true;
    // -1 means no reference time yet: the next running idle only records the time.
    int64_t lastTick = -1;
};

struct ADisplayStyle {
    ADisplayStyle(Bitmap* background, int32_t width, int32_t height, int32_t fontSize, gui::Colour colour,
                  gui::TextAlign alignment, int32_t fontStyle)
        : background(background),
          width(width),
          height(height),
          fontSize(fontSize),
          alignment(alignment),
          fontStyle(fontStyle),
          colour(colour) {}
    virtual ~ADisplayStyle() = default;

    // When set, drawn in place of any background colour.
    Bitmap* background;
    // width and height give a display its bounds when it is built with this style.
    int32_t width;
    int32_t height;
    int32_t fontSize;
    gui::TextAlign alignment;
    int32_t fontStyle;  // 1 bold
    gui::Colour colour;
};

// Text of at most 255 characters in a style.
class ADisplay : public AAssignableComponent {
public:
    static constexpr std::size_t kTextLimit = 255;

    ADisplay(ADisplayStyle* style, const std::string& text, bool assignable);
    void setStyle(ADisplayStyle* newStyle);
    void setText(const std::string& newText);
    const std::string& getText() const { return text; }
    // Does not invalidate: the colour shows at the display's next redraw.
    void setBackgroundColour(gui::Colour colour) { backgroundColour = colour; }
    void draw(DrawContext* context, int32_t x, int32_t y) override;

private:
    ADisplayStyle* style;
    std::string text;
    // draw treats exactly this value as no colour and paints what lies behind instead, so a fully
    // transparent white cannot be used as a fill.
    gui::Colour backgroundColour{255, 255, 255, 0};  // none
};

}  // namespace obel
