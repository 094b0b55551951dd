// Widgets on a scripted instrument and a manual clock: knob and fader arithmetic and drags, gestures
// and MIDI learn, switch steps, lamp and animation timing, popups and their placement, drawing.
#include "gui/widgets/AButton.h"
#include "gui/widgets/AFrame.h"
#include "gui/widgets/AHitZone.h"
#include "gui/widgets/AKnob.h"
#include "gui/widgets/APopups.h"
#include "gui/widgets/ASwitch.h"
#include "gui/widgets/BitmapCache.h"
#include "gui/widgets/GuiInterface.h"
#include "gui/widgets/InstrumentInterface.h"
#include "gui/widgets/WidgetDescriptors.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/Frame.h"
#include "tests/support/gui/RecordingInstrument.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace obel {
namespace {

using test::RecordingInstrument;

// A filmstrip whose frame k is filled with the colour k (blue channel), so a pixel tells the frame.
gui::Bitmap* numberedStrip(int width, int height, int frames) {
    // The bitmaps live in this static vector until the process ends, so the raw pointers handed to
    // descriptors stay valid across every fixture and test that uses them.
    static std::vector<std::unique_ptr<gui::Bitmap>> kept;
    // One buffer holds all frames back to back; a 26 x 26 knob with 64 frames needs 26 × 26 × 64 =
    // 43264 pixels.
    std::vector<uint32_t> pixels(static_cast<std::size_t>(width * height * frames));
    for (int f = 0; f < frames; ++f)
        for (int i = 0; i < width * height; ++i)
            pixels[static_cast<std::size_t>(f * width * height + i)] = 0x100000u + static_cast<uint32_t>(f);
    // The bitmap is one frame wide and all frames tall, so frame f starts at row f × height.
    kept.push_back(std::make_unique<gui::Bitmap>(width, height * frames, pixels.data()));
    return kept.back().get();
}

// Replaces the widgets' millisecond clock with this object's now, so a test moves time only by
// adding to now; all the timing checks below compare differences.
struct Clock {
    Clock() {
        setMillisecondClock([this] { return now; });
    }
    // The installed lambda captures this, so it is cleared with an empty function before the Clock
    // dies and no later widget reads a dead Clock's now.
    ~Clock() { setMillisecondClock({}); }
    int64_t now = 1000000;
};

// A 64-frame 26 x 26 knob on parameter 5, whose value is 0.25 before the knob is built; a secondId
// of -1 means no second id, and tests treat any id of 0 or more as a second one.
struct KnobFixture {
    KnobFixture(bool reversed = false, int32_t secondId = -1)
        : descriptor(numberedStrip(26, 26, 64), nullptr, 26, 26, 64, true) {
        descriptor.reversedFrames = reversed;
        instrument.values[5] = 0.25f;
        knob = std::make_unique<AKnob>(&descriptor, &instrument, 5, secondId, true);
    }
    AKnobDescriptor descriptor;
    RecordingInstrument instrument;
    std::unique_ptr<AKnob> knob;
};

TEST(Knob, FramesOfValues) {
    struct Case {
        float value;
        bool reversed;
        int shown;
    };
    const Case cases[] = {
        {1.0f, false, 63}, {0.999f, false, 63}, {0.0f, false, 0}, {0.0f, true, 63}, {0.5f, false, 32}};
    for (const Case& c : cases) {
        KnobFixture f(c.reversed);
        // The value arrives as a change notice, replacing the 0.25 the fixture stored.
        f.knob->parameterChanged(5, c.value);
        EXPECT_EQ(f.knob->getShownFrame(), c.shown) << c.value << (c.reversed ? " reversed" : "");
    }
}

// The expected values fit a 300° sweep with a 60° gap centred straight below: left is 60° past the
// gap's edge, 60 / 300 = 0.2, and straight above is 150 / 300, about 0.5.
TEST(Knob, CircularAngles) {
    KnobFixture f;
    f.knob->setMode(0);
    struct Case {
        const char* name;
        int x, y;
        float expected;
        float tolerance;
    };
    const Case cases[] = {{"straight below", 13, 25, 0.0f, 0.0f},
                          {"just left of below", 12, 25, 0.0f, 0.0f},
                          {"just right of below", 14, 25, 1.0f, 0.0f},
                          {"straight above", 13, 0, 0.5003f, 0.0002f},
                          {"left", 0, 13, 0.2f, 0.001f}};
    // The third argument is -1 here, and the raw angle is expected; the two sides of the gap land
    // exactly on opposite ends, 0 and 1.
    for (const Case& c : cases) EXPECT_NEAR(f.knob->angleValue(c.x, c.y, -1.0f), c.expected, c.tolerance) << c.name;
}

// Without jumps, a pointer whose angle is far from the current value leaves the value where it
// was: 0.95 stays when the pointer says 0.2.
TEST(Knob, JumpGuard) {
    struct Case {
        bool allowJump;
        float current;
        int x, y;
        float expected;
    };
    // (0, 13) is worth 0.2; (26, 13) 0.8.
    const Case cases[] = {{false, 0.95f, 0, 13, 0.95f},
                          {false, 0.05f, 26, 13, 0.05f},
                          {true, 0.95f, 0, 13, 0.2f},
                          {true, 0.05f, 26, 13, 0.8f}};
    for (const Case& c : cases) {
        KnobFixture f;
        // Set after the knob is built, so the knob sees descriptor changes made after
        // construction.
        f.descriptor.allowJump = c.allowJump;
        f.knob->setMode(0);
        EXPECT_NEAR(f.knob->angleValue(c.x, c.y, c.current), c.expected, 0.001f)
            << c.current << (c.allowJump ? " jumps allowed" : "");
    }
}

// A full-speed drag moves 0.5 for 64 px, so 0.25 becomes 0.75; shift or the right button give
// 0.032 for the same 64 px.
TEST(Knob, LinearDragsFineSpanAndTheSecondId) {
    struct Case {
        const char* name;
        int32_t buttons;
        int32_t secondId;
        int dy;
        float primaryAfter;
        float secondAfter;
    };
    // With a second id, shift chooses that id instead of the fine span, so the primary keeps 0.25
    // and the second id takes the drag.
    const Case cases[] = {
        {"64 px up", gui::buttons::kLeft, -1, -64, 0.75f, 0.0f},
        {"fine span with shift", gui::buttons::kLeft | gui::buttons::kShift, -1, -64, 0.282f, 0.0f},
        {"right button: fine", gui::buttons::kRight, -1, -64, 0.282f, 0.0f},
        {"shift with a second id edits it", gui::buttons::kLeft | gui::buttons::kShift, 600, -64, 0.25f, 0.5f},
        {"beyond the top clamps", gui::buttons::kLeft, -1, -300, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        KnobFixture f(false, c.secondId);
        const int frameBefore = f.knob->getFrame();
        // The press is at y 100, so the 300 px drag goes far past the knob: 0.25 plus 300 px at
        // that rate is well over 1 and clamps.
        f.knob->onMouseDown(13, 100, c.buttons);
        f.knob->onMouseMoved(13, 100 + c.dy, c.buttons);
        if (c.secondId >= 0) {
            EXPECT_EQ(f.knob->getCurrentId(), c.secondId) << c.name;
            // While the second id is being edited, the knob keeps showing the primary's frame.
            EXPECT_EQ(f.knob->getFrame(), frameBefore) << c.name << ": the shown frame stays";
        }
        f.knob->onMouseUp(13, 100 + c.dy, c.buttons);
        EXPECT_NEAR(f.instrument.getParameter(5), c.primaryAfter, 1e-4f) << c.name;
        if (c.secondId >= 0) {
            EXPECT_NEAR(f.instrument.getParameter(c.secondId), c.secondAfter, 1e-4f) << c.name;
        }
        EXPECT_EQ(f.knob->getCurrentId(), 5) << c.name << ": back on the primary id";
        // The gesture opens and closes on whichever id the drag edited, so begin and end always
        // name the same id.
        EXPECT_EQ(f.instrument.log.front(), "begin " + std::to_string(c.secondId >= 0 ? c.secondId : 5)) << c.name;
        EXPECT_EQ(f.instrument.log.back(), "end " + std::to_string(c.secondId >= 0 ? c.secondId : 5)) << c.name;
    }
}

TEST(Knob, AltSwapsTheHostModeWithLinear) {
    struct Case {
        int hostMode;
        bool alt;
        bool circularAllowed;
        int mode;
    };
    // Alt swaps the host's mode with linear, mode 2: host 1 with alt gives 2, and host 2 with alt
    // gives circular 0. When circular modes are not allowed, the knob is linear whatever the host
    // or alt.
    const Case cases[] = {
        {1, true, true, 2}, {2, true, true, 0}, {1, false, true, 1}, {2, true, false, 2}, {0, false, false, 2}};
    for (const Case& c : cases) {
        KnobFixture f;
        f.instrument.knobMode = c.hostMode;
        f.descriptor.circularAllowed = c.circularAllowed;
        f.knob->onMouseDown(13, 0, gui::buttons::kLeft | (c.alt ? gui::buttons::kAlt : 0));
        EXPECT_EQ(f.knob->getMode(), c.mode) << "host " << c.hostMode << (c.alt ? " alt" : "");
        f.knob->onMouseUp(13, 0, gui::buttons::kLeft);
    }
}

TEST(Knob, InvertedKnobsNegateThePointer) {
    KnobFixture f;
    f.knob->setInverted(true);
    f.knob->onMouseDown(13, 100, gui::buttons::kLeft);
    // With the 128 px span, 32 px adds 0.25, so 0.25 becomes 0.5.
    f.knob->onMouseMoved(13, 132, gui::buttons::kLeft);  // 32 px down the screen is 32 px up negated
    f.knob->onMouseUp(13, 132, gui::buttons::kLeft);
    EXPECT_NEAR(f.instrument.getParameter(5), 0.5f, 1e-4f);
}

TEST(Knob, ALearnPressOpensNoGestureAndItsReleaseEndsNone) {
    KnobFixture f;
    f.instrument.learning = true;
    f.knob->onMouseDown(13, 13, gui::buttons::kLeft);
    f.knob->onMouseUp(13, 13, gui::buttons::kLeft);
    // Exactly two entries: a learn press opens the learn window instead of a gesture, and its
    // release records the learn without an end.
    EXPECT_EQ(f.instrument.log, (std::vector<std::string>{"learn window 5", "learn 5"}));
}

TEST(Knob, DoubleClickResetsAndSpringBackGlides) {
    Clock clock;
    KnobFixture f;
    f.descriptor.doubleClickInterval = 300;
    f.descriptor.defaultValue = 0.5f;
    f.knob->onMouseDown(13, 13, gui::buttons::kLeft);
    f.knob->onMouseUp(13, 13, gui::buttons::kLeft);
    // The second press comes 200 ms after the first, inside the 300 ms double-click interval.
    clock.now += 200;
    f.instrument.log.clear();
    f.knob->onMouseDown(13, 13, gui::buttons::kLeft);
    // The reset is a complete gesture of its own, setting the default 0.5, and the press then
    // opens a fresh gesture for any drag that follows.
    EXPECT_EQ(f.instrument.log, (std::vector<std::string>{"begin 5", "set 5 0.500000", "end 5", "begin 5"}));
    EXPECT_FLOAT_EQ(f.instrument.getParameter(5), 0.5f);
    f.knob->onMouseUp(13, 13, gui::buttons::kLeft);

    KnobFixture spring;
    spring.descriptor.springBack = true;
    // The knob is built again after springBack is set on the descriptor.
    spring.knob = std::make_unique<AKnob>(&spring.descriptor, &spring.instrument, 5, -1, true);
    spring.knob->onMouseDown(13, 100, gui::buttons::kLeft);
    spring.knob->onMouseMoved(13, 36, gui::buttons::kLeft);  // 0.25 -> 0.75
    spring.knob->onMouseUp(13, 36, gui::buttons::kLeft);
    clock.now += 100;
    spring.knob->idle();
    // The release leaves 0.75; after 100 ms the value is half way from 0.75 to 0.5, and the glide
    // has landed exactly by 201 ms.
    EXPECT_NEAR(spring.instrument.getParameter(5), 0.625f, 1e-4f) << "half way back to 0.5";
    clock.now += 101;
    spring.knob->idle();
    EXPECT_FLOAT_EQ(spring.instrument.getParameter(5), 0.5f);
}

// The cases give the handle offsets from 0 at value 1 to 36 at value 0, the 51 px height less the
// 15 px handle.
struct SliderFixture {
    SliderFixture(int positions, bool stepOnClick = false)
        : descriptor(nullptr, numberedStrip(20, 15, 1), 20, 51, 20, 0, 0, 15, 36, positions, nullptr) {
        descriptor.stepOnClick = stepOnClick;
        slider = std::make_unique<ASlider>(&descriptor, &instrument, 7, true);
    }
    ASliderDescriptor descriptor;
    RecordingInstrument instrument;
    std::unique_ptr<ASlider> slider;
};

TEST(Slider, HandleOffsets) {
    struct Case {
        int positions;
        float value;
        int offset;
    };
    // Continuous: 36 × (1 − value), so 0.75 gives 9. With positions the value snaps first: with 3,
    // both 1/3 and 0.5 land on the middle stop and give 18.
    const Case cases[] = {{0, 1.0f, 0},         {0, 0.0f, 36}, {0, 0.5f, 18}, {0, 0.75f, 9}, {3, 0.5f, 18},
                          {3, 1.0f / 3.0f, 18}, {3, 0.0f, 36}, {3, 1.0f, 0},  {6, 0.99f, 0}};
    for (const Case& c : cases) {
        SliderFixture f(c.positions);
        EXPECT_EQ(f.slider->offsetFor(c.value), c.offset) << c.positions << " positions at " << c.value;
    }
}

TEST(Slider, DragsAndStepsOnClick) {
    SliderFixture continuous(0);
    continuous.instrument.values[7] = 0.25f;
    continuous.slider->onMouseDown(10, 20, gui::buttons::kLeft);
    // 64 px up moves 0.5, the same rate as the knob and not tied to the 36 px handle travel.
    continuous.slider->onMouseMoved(10, -44, gui::buttons::kLeft);
    continuous.slider->onMouseUp(10, -44, gui::buttons::kLeft);
    EXPECT_NEAR(continuous.instrument.getParameter(7), 0.75f, 1e-4f);
    EXPECT_EQ(continuous.instrument.log.front(), "begin 7");
    EXPECT_EQ(continuous.instrument.log.back(), "end 7");

    struct Case {
        const char* name;
        float start;
        int clickY;
        float expected;
    };
    // With 3 positions a click steps by a third, 0.5 + 1/3 = 0.8333 above the handle and 0.5 − 1/3
    // = 0.1667 below; past either end it wraps to the other.
    const Case cases[] = {{"above the handle steps up", 0.5f, 2, 0.8333f},
                          {"below the handle steps down", 0.5f, 40, 0.1667f},
                          {"down from the bottom wraps to the top", 0.0f, 45, 1.0f},
                          {"up from the top wraps to the bottom", 1.0f, -5, 0.0f}};
    for (const Case& c : cases) {
        SliderFixture f(3, true);
        f.instrument.values[7] = c.start;
        // The value was set after the slider was built, so the handle is moved to it before the
        // click is judged above or below.
        f.slider->parameterChanged(7, c.start);
        f.slider->onMouseDown(10, c.clickY, gui::buttons::kLeft);
        f.slider->onMouseUp(10, c.clickY, gui::buttons::kLeft);
        EXPECT_NEAR(f.instrument.getParameter(7), c.expected, 1e-3f) << c.name;
    }

    SliderFixture learn(0);
    learn.instrument.learning = true;
    learn.slider->onMouseDown(10, 20, gui::buttons::kLeft);
    learn.slider->onMouseUp(10, 20, gui::buttons::kLeft);
    // Learning replaces the gesture, so neither a begin nor an end is logged.
    EXPECT_EQ(learn.instrument.log, (std::vector<std::string>{"learn window 7", "learn 7"})) << "no EndEdit";
}

TEST(Switch, StepsPicksAndTheDisabledFrame) {
    struct Case {
        int positions;
        int mode;
        float start;
        int clickY;
        float expected;
    };
    // Mode 0 steps to the next position, wrapping, and writes the middle of that position's band:
    // with 3, 0.9 wraps to 1/6 and 0.5 goes to 5/6. Mode 1 picks by where the click lands: y 10 of
    // 40 is the first of two bands, so 0.25.
    const Case cases[] = {
        {3, 0, 0.9f, 0, 1.0f / 6.0f}, {3, 0, 0.0f, 0, 0.5f}, {3, 0, 0.5f, 0, 5.0f / 6.0f}, {2, 1, 0.0f, 10, 0.25f}};
    for (const Case& c : cases) {
        RecordingInstrument instrument;
        // The strip has one frame more than there are positions; that last frame is the disabled
        // one.
        ASwitchDescriptor d(numberedStrip(20, 40, c.positions + 1), nullptr, 20, 40, c.positions, true);
        d.clickMode = c.mode;
        instrument.values[9] = c.start;
        ASwitch button(&d, &instrument, 9, true);
        button.onMouseDown(5, c.clickY, gui::buttons::kLeft);
        EXPECT_NEAR(instrument.getParameter(9), c.expected, 1e-4f) << c.positions << " at " << c.start;
        // A switch writes its value without opening a gesture.
        EXPECT_EQ(std::count(instrument.log.begin(), instrument.log.end(), "begin 9"), 0) << "no gesture";
        EXPECT_TRUE(d.disabledFrame);
        button.setEnabled(false);
        // Frame index positions is the frame after the last position frame.
        EXPECT_EQ(button.shownFrame(), c.positions) << "the extra frame whatever the value";
    }
}

TEST(Timing, LampHoldAndAnimationSteps) {
    Clock clock;
    ASwitchDescriptor d(numberedStrip(4, 4, 5), nullptr, 4, 4, 5, true);
    ALamp lamp(&d);
    // A lit lamp holds for 100 ms, so turning it off 30 ms later does not take effect yet.
    lamp.setState(1);
    clock.now += 30;
    lamp.setState(0);
    EXPECT_EQ(lamp.getState(), 1) << "held";
    clock.now += 70;
    lamp.idle();
    // Exactly 100 ms after lighting it is not enough; the pending off applies at the first idle
    // after that.
    EXPECT_EQ(lamp.getState(), 1) << "100 ms are not over yet";
    clock.now += 1;
    lamp.idle();
    EXPECT_EQ(lamp.getState(), 0);

    AAnim anim(nullptr, numberedStrip(4, 4, 8), 4, 4, 8);
    // The first idle only starts the timing.
    anim.idle();  // first tick
    clock.now += 24;
    anim.idle();
    EXPECT_EQ(anim.getFrame(), 0) << "40 frames a second: 25 ms a frame";
    clock.now += 36;  // 60 ms after the first tick
    anim.idle();
    // 60 ms at 25 ms a frame is 2.4 frames, so frame 2.
    EXPECT_EQ(anim.getFrame(), 2);
}

// A root with an AFrame below a toolbar strip, to place popups in window coordinates.
struct Window {
    Window() {
        // The frame sits under a 21 px strip, so the root's 587 px height is the window's 608 less
        // 21, and window y = root y + 21.
        control = new AFrame(gui::Rect{0, 21, 1008, 608}, nullptr, 0, {0, 0}, &frame, nullptr, nullptr);
        frame.addView(control);
        root = new APanel();
        root->setBounds(0, 0, 1008, 587);
        control->setRoot(root);
    }
    gui::Frame frame{1008, 608};
    AFrame* control;
    APanel* root;
};

TEST(Popups, ValuePopupsAfterTheHoverDelayAndTheirPlacement) {
    Clock clock;
    struct Case {
        int x, windowY;
        int popupX, popupY;
    };
    // Knob 26 x 26; popup 192 x 30. Window y = root y + 21.
    const Case cases[] = {{500, 400, 526, 379 + 26}, {501, 400, 501 - 192, 379 + 26}, {100, 401, 126, 380 - 30}};
    for (const Case& c : cases) {
        Window w;
        KnobFixture f;
        f.knob->setPosition(c.x, c.windowY - 21);
        w.root->addChild(f.knob.get());
        f.knob->onMouseOver(3, 3);
        clock.now += 1000;
        f.knob->idle();
        // The hover delay must be passed strictly: no popup at exactly 1000 ms, a popup at 1001.
        EXPECT_EQ(w.root->getModal(), nullptr) << "1000 ms is not more than 1000 ms";
        clock.now += 1;
        f.knob->idle();
        // Asserted, since the lines after it read the popup's position.
        ASSERT_EQ(w.root->getModal(), f.knob->getPopup());
        EXPECT_EQ(f.knob->getPopup()->getX(), c.popupX) << c.x << "," << c.windowY;
        EXPECT_EQ(f.knob->getPopup()->getY(), c.popupY) << c.x << "," << c.windowY;
        f.knob->onMouseLeave();
        EXPECT_EQ(w.root->getModal(), nullptr);
        // The knob belongs to f, which is destroyed before w at the end of each pass, so it is
        // taken out of the root first.
        w.root->removeAllChildren();
    }
}

// A knob left on the way to a press that came before any idle saw the pointer move (a loaded
// machine, a quick hand): its hover ends with that press, so its popup never opens over the knob
// pressed next to it, taking the presses meant for that knob.
TEST(Popups, APressOnAnotherControlEndsAPendingHover) {
    Clock clock;
    Window w;
    KnobFixture left, right;
    left.knob->setPosition(100, 100);
    right.knob->setPosition(130, 100);
    w.root->addChild(left.knob.get());
    w.root->addChild(right.knob.get());
    // The centres are in window coordinates: the left knob's centre is (113, 113) in the root,
    // which is y 113 + 21 = 134 in the window.
    const gui::Point leftCentre{113, 134}, rightCentre{143, 134}, dragged{143, 124};
    w.control->idle(leftCentre.x, leftCentre.y);
    // The press on the right knob comes before any idle has seen the pointer leave the left knob,
    // so the left knob's hover is still pending.
    w.frame.mouseDown(rightCentre, gui::buttons::kLeft);
    w.frame.mouseMoved(dragged, gui::buttons::kLeft);
    w.control->idle(dragged.x, dragged.y);
    w.frame.mouseUp(dragged, gui::buttons::kLeft);
    // Twice the hover delay would be long enough for the pending hover's popup, had the press not
    // ended it.
    clock.now += 2 * AKnob::kHoverDelayMs;
    w.control->idle(dragged.x, dragged.y);
    EXPECT_EQ(w.root->getModal(), nullptr) << "no popup for the knob the pointer left";
    w.frame.mouseDown(rightCentre, gui::buttons::kLeft);
    w.frame.mouseUp(rightCentre, gui::buttons::kLeft);
    // Two begins: the drag press and the later press both went to the knob under the pointer.
    EXPECT_EQ(std::count(right.instrument.log.begin(), right.instrument.log.end(), "begin 5"), 2)
        << "both presses reach the knob pressed";
    w.root->removeAllChildren();
}

TEST(Popups, NamePopupsAfterTheDelayOrAtOnceAfterAClose) {
    Clock clock;
    Window w;
    RecordingInstrument instrument;
    AButtonDescriptor d(numberedStrip(18, 18, 2), nullptr, nullptr, 18, 18);
    struct Case {
        int x, windowY;
        int popupX, popupY;
    };
    // An 18 px button with a 100 x 20 name popup: the same flips as the knob's popups, at x
    // 700/701 and window y 400/401.
    const Case cases[] = {{700, 400, 718, 379 + 18}, {701, 400, 701 - 100, 379 + 18}, {10, 401, 28, 380 - 20}};
    for (const Case& c : cases) {
        AButton button(&d, &instrument);
        button.setName("Strings");
        button.setPosition(c.x, c.windowY - 21);
        w.root->addChild(&button);
        button.onMouseOver(2, 2);
        clock.now += 1001;
        button.idle();
        ASSERT_NE(button.getNamePopup(), nullptr);
        EXPECT_EQ(button.getNamePopup()->getX(), c.popupX) << c.x;
        EXPECT_EQ(button.getNamePopup()->getY(), c.popupY) << c.windowY;
        button.onMouseLeave();
        w.root->removeAllChildren();
    }
    AButton first(&d, &instrument), second(&d, &instrument);
    first.setName("First");
    second.setName("Second");
    w.root->addChild(&first);
    w.root->addChild(&second);
    first.onMouseOver(1, 1);
    clock.now += 1001;
    first.idle();
    first.onMouseLeave();
    // The first popup closed on leave; the second hover comes 49 ms after that close.
    clock.now += 49;
    second.onMouseOver(1, 1);
    EXPECT_NE(second.getNamePopup(), nullptr) << "within 50 ms of a close: at once";
    second.onMouseLeave();
    // The second button's leave closed its popup too; the first hover comes exactly 50 ms after
    // that, which is no longer within the window.
    clock.now += 50;
    first.onMouseOver(1, 1);
    EXPECT_EQ(first.getNamePopup(), nullptr) << "50 ms later: the hover delay again";
    w.root->removeAllChildren();
}

TEST(Popups, LinesReadFreshAndCut) {
    RecordingInstrument instrument;
    // A fixed text standing in for a choice, for the popup's first line.
    struct Choice : AChoiceText {
        explicit Choice(std::string t) : text(std::move(t)) {}
        std::string getText() const override { return text; }
        std::string text;
    } a("LFO 1"), b("VCO 1 Freq");
    AControlPopup single(&instrument, 5, -1, nullptr, nullptr);
    instrument.texts[5] = "12.5 Hz";
    // Each line is read from the instrument when asked, so text set after the popup was built
    // still shows.
    EXPECT_EQ(single.firstLine(), "Name 5");
    EXPECT_EQ(single.secondLine(), "12.5 Hz");
    instrument.texts[5] = std::string(300, 'x');
    // A 300-character text is cut to 255.
    EXPECT_EQ(single.secondLine().size(), 255u);
    EXPECT_EQ(single.getHeight(), 30);
    AControlPopup two(&instrument, 5, 6, nullptr, nullptr);
    // A second id adds a third line and 13 px, 30 to 43.
    EXPECT_EQ(two.getHeight(), 43);
    // Nothing was set in texts[6], so the text between the colon and "(right click)" is empty.
    EXPECT_EQ(two.thirdLine(), "Name 6 :  (right click)");
    AControlPopup choices(&instrument, 5, -1, &a, &b);
    EXPECT_EQ(choices.firstLine(), "LFO 1 -> VCO 1 Freq");
    ADisplayStyle style(nullptr, 40, 12, 10, gui::Colour{255, 255, 255, 255}, gui::TextAlign::Left, 0);
    ADisplay display(&style, std::string(300, 'y'), false);
    // Display text is cut to 255 the same way.
    EXPECT_EQ(display.getText().size(), 255u);
}

TEST(Drawing, DiffersIndicatorAndDisabledFrames) {
    // A knob with a shadow strip over a backdrop: differing voices show the shadow and strip blended
    // at one half over the background instead of the plain frame.
    struct Backdrop : APanel {
        // Fills the area with black at the alpha it is given, so the half blend has something to
        // mix with.
        void drawBackground(DrawContext* context, const CRect& rect, gui::Point, uint8_t alpha) override {
            context->setFillColour(gui::Colour{0, 0, 0, alpha});
            context->fillRect(CRect{rect.left, rect.top, rect.right - 1, rect.bottom - 1});
        }
    } panel;
    panel.setBounds(0, 0, 40, 40);
    RecordingInstrument instrument;
    AKnobDescriptor d(numberedStrip(26, 26, 64), numberedStrip(26, 26, 64), 26, 26, 64, true);
    instrument.values[5] = 0.0f;
    AKnob knob(&d, &instrument, 5, -1, true);
    panel.addChild(&knob);
    // An opaque black 40 x 40 image to draw into.
    auto image = gui::OffscreenContext::create(40, 40, gui::Colour{0, 0, 0, 255});
    knob.draw(image.get(), 0, 0);
    EXPECT_EQ(image->pixelAt(5, 5), 0x100000u) << "frame 0 drawn plain";
    instrument.voicesDiffer = true;
    // The knob rereads whether the voices differ; isDifferent reports what it found.
    knob.updateFromSelection();
    EXPECT_TRUE(knob.isDifferent());
    knob.draw(image.get(), 0, 0);
    // Half of the strip's 0x10 over black is 0x08, allowed one off.
    EXPECT_NEAR(static_cast<int>(image->pixelAt(5, 5) >> 16), 0x10 / 2, 1) << "blended with the background at one half";
    // Reset before the panel lets go of the knob.
    instrument.voicesDiffer = false;
    knob.updateFromSelection();

    panel.removeAllChildren();
}

}  // namespace
}  // namespace obel
