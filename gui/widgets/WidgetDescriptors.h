// Looks shared by widgets of one kind: bitmaps and geometry (and for menus, their item texts).
#pragma once

#include "platform/gui/DrawContext.h"
#include "platform/gui/Geometry.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace obel {

namespace gui {
class Bitmap;
}
using Bitmap = gui::Bitmap;

struct AButtonDescriptor {
    // width < 0: the filmstrip's width; height < 0: half its height. The filmstrip and the shadow are
    // made transparent; the disabled bitmap keeps its key as it is.
    AButtonDescriptor(Bitmap* filmstrip, Bitmap* shadow, Bitmap* disabled, int32_t width, int32_t height);
    // Source y of a frame: (state when variant < 0, else variant + 2 × state) × height.
    int32_t frameOffset(int32_t state, int32_t variant) const;

    Bitmap* filmstrip;
    Bitmap* shadow;
    Bitmap* disabled;
    int32_t width;
    int32_t height;
};

struct AKnobDescriptor {
    AKnobDescriptor(Bitmap* filmstrip, Bitmap* secondBitmap, int32_t width, int32_t height, int32_t frameCount,
                    bool transparent);

    Bitmap* filmstrip;
    Bitmap* secondBitmap;
    int32_t width;
    int32_t height;
    int32_t frameCount;
    bool transparent;
    bool allowJump = false;
    float startAngle = 0.52333331f;  // radians
    float endAngle = 5.7566667f;
    int32_t centreX;
    int32_t centreY;
    bool circularAllowed = true;
    bool reversedFrames = false;
    bool stepOnClick = false;
    float defaultValue = 0.5f;
    int32_t doubleClickInterval = 0;  // ms; 0: no double-click
    bool springBack = false;
};

struct ASliderDescriptor {
    // The handle corners (x1, y1) and (x2, y2) are relative to the handle position, in either order.
    ASliderDescriptor(Bitmap* track, Bitmap* handle, int32_t width, int32_t height, int32_t x1, int32_t y2, int32_t x2,
                      int32_t y1, int32_t travel, int32_t positionCount, Bitmap* shadow);

    Bitmap* track;
    Bitmap* handle;
    Bitmap* shadow;
    int32_t positionCount;  // 0 or less: continuous
    int32_t width;
    int32_t height;
    int32_t x1, y2, x2, y1;
    int32_t travel;
    bool horizontal = false;
    int32_t trackXOffset = 0;
    bool stepOnClick = false;
};

struct ASwitchDescriptor {
    ASwitchDescriptor(Bitmap* filmstrip, Bitmap* secondBitmap, int32_t width, int32_t height, int32_t positionCount,
                      bool transparent);

    Bitmap* filmstrip;
    Bitmap* secondBitmap;
    int32_t width;
    int32_t height;
    int32_t positionCount;
    bool transparent;
    bool reversed = false;
    int32_t clickMode = 0;  // 0 step, 1 pick by height
    // True when the filmstrip holds a further frame after the positions: the disabled look.
    bool disabledFrame;
};

// Texts of a menu: either fixed slots (the value of slot i is i) or (text, value) pairs.
class AChoiceDescriptor {
public:
    static constexpr std::size_t kSlotSize = 64;

    // The fixed form: count empty slots of 64 bytes.
    AChoiceDescriptor(int32_t count, gui::FontKind font, int32_t fontSize, int32_t fontStyle, gui::Colour colour1,
                      gui::Colour colour2, Bitmap* background);
    // The fixed form over texts the caller supplies (copied into the slots).
    AChoiceDescriptor(const std::vector<std::string>& texts, gui::FontKind font, int32_t fontSize, int32_t fontStyle,
                      gui::Colour colour1, gui::Colour colour2, Bitmap* background);
    // The empty pair form.
    AChoiceDescriptor();

    int32_t itemCount() const;
    std::string textOf(int32_t index) const;
    int32_t valueOf(int32_t index) const;
    // The index of the value (fixed form: the value itself), -1 when none.
    int32_t indexOf(int32_t value) const;
    // Pair form only; a negative value stands for the current item count.
    void addItem(const std::string& text, int32_t value);
    // Fixed form: writes slot index (cut to 63 bytes).
    void setSlot(int32_t index, const std::string& text);

    int32_t fixedCount = 0;
    std::vector<std::pair<std::string, int32_t>> items;
    std::vector<std::string> slots;
    gui::FontKind font = gui::FontKind::Normal;
    int32_t fontSize = 0;
    int32_t fontStyle = 0;
    gui::Colour colour1{0, 230, 0, 255};
    gui::Colour colour2{0, 128, 0, 255};
    Bitmap* background = nullptr;
};

}  // namespace obel
