// Menus, key ranges, the playing keyboard, the ribbon and the range window on a recording instrument
// and a manual clock.
#include "gui/widgets/AChoice.h"
#include "gui/widgets/AFrame.h"
#include "gui/widgets/AKeyboards.h"
#include "gui/widgets/APopups.h"
#include "gui/widgets/ASwitch.h"
#include "gui/widgets/BitmapCache.h"
#include "gui/widgets/GuiInterface.h"
#include "gui/widgets/InstrumentInterface.h"
#include "gui/widgets/WidgetDescriptors.h"
#include "platform/gui/Frame.h"
#include "platform/gui/OptionMenu.h"
#include "tests/support/gui/RecordingInstrument.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace obel {
namespace {

using test::RecordingInstrument;

// Installs a manual millisecond clock: widget code that asks for the time gets `now`, which starts
// at 1000000 and only moves when a test adds to it. The destructor passes an empty function, so
// the lambda that captures `this` is not kept once the Clock is gone.
struct Clock {
    Clock() {
        setMillisecondClock([this] { return now; });
    }
    ~Clock() { setMillisecondClock({}); }
    int64_t now = 1000000;
};

// A root panel in an AFrame placed below a 21-pixel toolbar strip, as in the editor.
struct Window {
    // The bitmap cache is retained before any widget is built and released in the destructor. The
    // AFrame sits at y 21 in a 1008 x 608 frame, so the root's 587 rows fill the rest, and a root
    // point shows 21 pixels lower in frame coordinates.
    Window() {
        retainBitmapCache();
        control = new AFrame(gui::Rect{0, 21, 1008, 608}, nullptr, 0, {0, 0}, &frame, nullptr, nullptr);
        frame.addView(control);
        root = new APanel();
        root->setBounds(0, 0, 1008, 587);
        control->setRoot(root);
    }
    ~Window() { releaseBitmapCache(); }
    gui::Frame frame{1008, 608};
    AFrame* control;
    APanel* root;
};

// Items are added in the order given, so a pair's position in the list is its item index.
AChoiceDescriptor pairs(const std::vector<std::pair<std::string, int>>& items) {
    AChoiceDescriptor d;
    for (const auto& [text, value] : items) d.addItem(text, value);
    return d;
}

// Keeps every index passed to choiceChanged, so a test can tell one call from none.
struct Listener : AChoiceListener {
    void choiceChanged(AChoice*, int32_t index) override { chosen.push_back(index); }
    std::vector<int32_t> chosen;
};

// A leading "-G" is taken off the title and marks the item disabled, while "-G" anywhere else
// stays in the title, as "Copy-G" and "A -G B" show. The parameter's value picks the item that
// carries it: 30 gives index 2.
TEST(Menus, EntriesDisabledItemsAndUnknownValues) {
    RecordingInstrument instrument;
    AChoiceDescriptor d = pairs({{"One", 10}, {"-GPaste", 20}, {"Copy-G", 30}, {"A -G B", 40}});
    instrument.values[7] = 30.0f;
    AChoice choice(&d, &instrument, 7);
    const gui::OptionMenu& menu = *choice.getMenu();
    ASSERT_EQ(menu.getEntryCount(), 4);
    struct Entry {
        const char* title;
        bool enabled;
    };
    const Entry expected[] = {{"One", true}, {"Paste", false}, {"Copy-G", true}, {"A -G B", true}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(menu.getEntry(i).title, expected[i].title) << i;
        EXPECT_EQ(menu.getEntry(i).enabled, expected[i].enabled) << i;
    }
    EXPECT_EQ(choice.getIndex(), 2) << "the item of the parameter's value";
    EXPECT_EQ(choice.getText(), "Copy-G");

    struct Case {
        float value;
        int index;
    };
    // 55 and -1 match no item and fall back to index 0. 20 selects index 1 even though that item
    // is disabled.
    const Case cases[] = {{10.0f, 0}, {40.0f, 3}, {55.0f, 0}, {-1.0f, 0}, {20.0f, 1}};
    for (const Case& c : cases) {
        // A change reported through the instrument's gui reaches the choice bound to parameter 7
        // at once.
        instrument.gui.parameterChanged(7, c.value);
        EXPECT_EQ(choice.getIndex(), c.index) << "value " << c.value;
    }
    instrument.values[8] = 99.0f;
    AChoice unknown(&d, &instrument, 8);
    EXPECT_EQ(unknown.getIndex(), 0) << "a value no item carries shows item 0";
    // After the loop the choice shows index 1. Writing 40 straight into the values and calling
    // refresh makes it read the parameter again and show index 3.
    instrument.values[7] = 40.0f;
    choice.refresh();
    EXPECT_EQ(choice.getIndex(), 3);
}

// One choice writes parameter 12 and the other only tells a listener. Both are stack objects added
// to the root, so they are removed again before they go out of scope.
TEST(Menus, ChoicesSetTheItemValueWithoutAGestureOrOnlyTellTheListener) {
    Window w;
    RecordingInstrument instrument;
    AChoiceDescriptor d = pairs({{"Low", 5}, {"Mid", 6}, {"High", 9}});
    AChoice bound(&d, &instrument, 12);
    Listener listener;
    AChoice free(&d, &listener);
    bound.setBounds(100, 200, 42, 14);
    free.setBounds(300, 40, 42, 14);
    w.root->addChild(&bound);
    w.root->addChild(&free);

    // A press opens the menu at the widget, in frame coordinates (the toolbar strip included).
    EXPECT_TRUE(bound.onMouseDown(5, 5, gui::buttons::kLeft));
    EXPECT_EQ(w.control->getOpenMenu(), bound.getMenu());
    EXPECT_EQ(bound.getMenu()->getViewSize().left, 100);
    // The choice's y of 200 plus the 21-pixel strip gives 221.
    EXPECT_EQ(bound.getMenu()->getViewSize().top, 221);
    bound.getMenu()->chooseItem(3);  // item ids count from 1: the third item
    EXPECT_EQ(w.control->getOpenMenu(), nullptr) << "the answer closes the menu";
    EXPECT_EQ(bound.getIndex(), 2);
    // Choosing "High" writes its value 9 as a single "set" entry, with no gesture entries around
    // it.
    EXPECT_EQ(instrument.log, (std::vector<std::string>{"set 12 9.000000"})) << "no gesture";

    instrument.log.clear();
    free.onMouseDown(1, 1, gui::buttons::kLeft);
    free.getMenu()->chooseItem(2);
    EXPECT_EQ(listener.chosen, (std::vector<int32_t>{1}));
    EXPECT_TRUE(instrument.log.empty()) << "a free-standing menu sets nothing";
    free.onMouseDown(1, 1, gui::buttons::kLeft);
    // Id 0 is a dismissal: the listener gets no call and the index stays at 1.
    free.getMenu()->chooseItem(0);  // dismissed
    EXPECT_EQ(listener.chosen.size(), 1u);
    EXPECT_EQ(free.getIndex(), 1);

    bound.setEnabled(false);
    bound.onMouseDown(1, 1, gui::buttons::kLeft);
    EXPECT_EQ(w.control->getOpenMenu(), nullptr) << "a disabled menu does not open";
    w.root->removeChild(&bound);
    w.root->removeChild(&free);
}

// The popup's first line joins the two choices' texts with " -> ". Both parameters hold 1, so it
// shows "Ribbon -> LP 1 cut". After parameter 1025 drops to 0, the same popup shows "Velocity",
// with no refresh call.
TEST(Menus, TheValuePopupOfTwoMenus) {
    RecordingInstrument instrument;
    AChoiceDescriptor sources = pairs({{"Velocity", 0}, {"Ribbon", 1}});
    AChoiceDescriptor targets = pairs({{"VCO 1 Freq", 0}, {"LP 1 cut", 1}});
    instrument.values[1025] = 1.0f;
    instrument.values[1024] = 1.0f;
    AChoice a(&sources, &instrument, 1025), b(&targets, &instrument, 1024);
    AControlPopup popup(&instrument, 52, -1, &a, &b);
    EXPECT_EQ(popup.firstLine(), "Ribbon -> LP 1 cut");
    instrument.gui.parameterChanged(1025, 0.0f);
    EXPECT_EQ(popup.firstLine(), "Velocity -> LP 1 cut") << "read at each draw";
}

// Note 24 is C0 and 60 is C3, so the octave is note / 12 - 2 and the remainder names the key. For
// example, 61 gives 5 - 2 = 3 with remainder 1, which is C#3, and 12 gives C-1. Each note must
// also survive the trip through keyNameOf and noteOfKey.
TEST(Notes, NamesAndKeys) {
    struct Case {
        int note;
        const char* name;
    };
    const Case cases[] = {{24, "C0"},  {36, "C1"},  {59, "B2"},  {60, "C3"},   {61, "C#3"}, {120, "C8"},
                          {23, "B-1"}, {12, "C-1"}, {25, "C#0"}, {106, "A#6"}, {41, "F1"}};
    for (const Case& c : cases) {
        EXPECT_EQ(noteName(c.note), c.name) << c.note;
        const KeyName key = keyNameOf(c.note);
        EXPECT_EQ(noteOfKey(key.octave, key.white, key.black), c.note) << "round trip of " << c.note;
    }
}

// Seeds parameter 2062 with the low note and 2063 with the high note, then places the range choice
// at x 799, y 46 on the root. The destructor detaches it first. Because `range` is the last
// member, it is destroyed before the instrument it points to.
struct RangeFixture {
    RangeFixture(int low, int high) {
        instrument.values[2062] = static_cast<float>(low);
        instrument.values[2063] = static_cast<float>(high);
        range = std::make_unique<ARangeChoice>(&instrument, 2062, 2063);
        range->setBounds(799, 46, 42, 14);
        w.root->addChild(range.get());
    }
    ~RangeFixture() { w.root->removeChild(range.get()); }
    Window w;
    Clock clock;
    RecordingInstrument instrument;
    std::unique_ptr<ARangeChoice> range;
};

// A press at x 5 drags the low note and one at x 30 the high note. Each 4 pixels of vertical drag
// move the note by one, upward raising it, and the step is truncated toward zero: 7 px down gives
// 1.75, so one step down. The low note stays within 24 and the high note, and the high note within
// the low note and 120.
TEST(RangeChoice, DragsClampAndKeepLowBelowHigh) {
    struct Case {
        int low, high, pressX, dragY;
        int wantLow, wantHigh;
        const char* what;
    };
    const Case cases[] = {
        {48, 60, 5, -8, 50, 60, "8 px up raises the low note by 2"},
        {48, 60, 5, -400, 60, 60, "the low note stops at the high note"},
        {30, 60, 5, 400, 24, 60, "and at 24"},
        {48, 100, 30, -400, 48, 120, "the high note stops at 120"},
        {48, 60, 30, 400, 48, 48, "and at the low note"},
        {48, 60, 30, -3, 48, 60, "less than 4 px moves nothing"},
        {48, 60, 30, 7, 48, 59, "down lowers, truncated toward zero"},
    };
    for (const Case& c : cases) {
        RangeFixture f(c.low, c.high);
        f.range->onMouseDown(c.pressX, 7, gui::buttons::kLeft);
        f.range->onMouseMoved(c.pressX, 7 + c.dragY, gui::buttons::kLeft);
        f.range->onMouseUp(c.pressX, 7 + c.dragY, 0);
        EXPECT_EQ(f.range->getLowNote(), c.wantLow) << c.what;
        EXPECT_EQ(f.range->getHighNote(), c.wantHigh) << c.what;
        EXPECT_EQ(f.instrument.getParameter(2062), static_cast<float>(c.wantLow)) << c.what;
        EXPECT_EQ(f.instrument.getParameter(2063), static_cast<float>(c.wantHigh)) << c.what;
        // Every entry in the log must start with "set ", so no drag opens a gesture.
        for (const std::string& call : f.instrument.log)
            EXPECT_EQ(call.rfind("set ", 0), 0u) << c.what << ": no gesture, got " << call;
    }
    // 48 reads as "C2", and a high note of 61 pushed through the gui reads as "C#3".
    RangeFixture f(48, 60);
    EXPECT_EQ(f.range->getLowText(), "C2");
    f.instrument.gui.parameterChanged(2063, 61.0f);
    EXPECT_EQ(f.range->getHighText(), "C#3");
}

// A second press less than 500 ms after the first opens the window: 499 opens it and 500 does not.
// With the window open, the following drag leaves the low note at 48. Without it, the 107-pixel
// drag upward asks for 26 steps, 48 + 26 = 74, which is clamped to the high note 60.
TEST(RangeChoice, ASecondPressWithinHalfASecondOpensOneKeyboardWindow) {
    struct Case {
        int64_t apart;
        bool opens;
    };
    for (const Case c : {Case{400, true}, Case{600, false}, Case{499, true}, Case{500, false}}) {
        RangeFixture f(48, 60);
        f.range->onMouseDown(5, 7, gui::buttons::kLeft);
        f.range->onMouseUp(5, 7, 0);
        f.clock.now += c.apart;
        f.range->onMouseDown(5, 7, gui::buttons::kLeft);
        EXPECT_EQ(f.range->isWindowOpen(), c.opens) << c.apart << " ms apart";
        f.range->onMouseMoved(5, -100, gui::buttons::kLeft);
        EXPECT_EQ(f.range->getLowNote(), c.opens ? 48 : 60) << "only a drag moves the note";
        f.range->onMouseUp(5, -100, 0);
    }

    // Three rounds on one fixture. The extra 1000 ms at the end of each round keeps the next
    // round's first press from pairing with the last press of the round before.
    RangeFixture f(48, 60);
    for (int round = 0; round < 3; ++round) {
        f.range->onMouseDown(5, 7, gui::buttons::kLeft);
        f.range->onMouseUp(5, 7, 0);
        f.clock.now += 100;
        f.range->onMouseDown(5, 7, gui::buttons::kLeft);
        f.range->onMouseUp(5, 7, 0);
        AKeyboardWindow* window = f.range->getWindow();
        ASSERT_TRUE(f.range->isWindowOpen());
        EXPECT_EQ(f.w.root->getModal(), window);
        // Beyond x 500 in the window the window opens to the left; below y 160 under the choice.
        EXPECT_EQ(window->getX(), 799 - 521);
        // The choice's bottom edge is 46 + 14 = 60, so the window opens directly under it.
        EXPECT_EQ(window->getY(), 60);
        EXPECT_EQ(window->getWidth(), 521);
        EXPECT_EQ(window->getHeight(), 58);
        window->getCloseButton()->onMouseDown(2, 2, gui::buttons::kLeft);
        EXPECT_FALSE(f.range->isWindowOpen()) << "the close button closes it";
        EXPECT_EQ(f.range->getWindow(), window) << "one window per range choice, kept for the next time";
        f.clock.now += 1000;
    }
}

// In the window's keyboard a white key is 9 px wide and an octave 63 px, counted from C0. C2 is
// white key 14, so its mark is at 126. C3 is white key 21, so its right edge is at 22 * 9 = 198.
TEST(RangeChoice, KeysPickedInTheWindow) {
    RangeFixture f(48, 60);
    f.range->onMouseDown(5, 7, gui::buttons::kLeft);
    f.clock.now += 100;
    f.range->onMouseDown(5, 7, gui::buttons::kLeft);
    AMiniKeyboard* keys = f.range->getWindow()->getKeyboard();
    EXPECT_EQ(keys->getLowMark(), 14 * 9) << "C2, the 15th white key";
    EXPECT_EQ(keys->getHighMark(), 22 * 9) << "right edge of C3";

    // x 139 is octave 2 plus 13 px, and y 5 lies in the black-key row, so this is C#2 (49). A left
    // press sets the low note, and the low mark moves to 6 px past the C2 white key.
    keys->onMouseDown(2 * 63 + 13, 5, gui::buttons::kLeft);  // C#2
    EXPECT_EQ(f.range->getLowNote(), 49);
    EXPECT_EQ(keys->getLowMark(), (0 + 14) * 9 + 6);
    // A right press sets the high note. D1 is 38, below the low note 49, so the high note becomes
    // 49.
    keys->onMouseDown(63 + 13, 25, gui::buttons::kRight);  // D1, below the low note
    EXPECT_EQ(f.range->getHighNote(), 49) << "a high key below the low note takes the low note";
    EXPECT_EQ(keys->getHighMark(), (14 + 1) * 9 + 3) << "and the mark moves there";
    // A left press with Shift also sets the high note: x 380 is octave 6, white key 0, which is 24
    // + 72 = 96.
    keys->onMouseDown(6 * 63 + 2, 25, gui::buttons::kLeft | gui::buttons::kShift);  // C6
    EXPECT_EQ(f.range->getHighNote(), 96);
}

TEST(MiniKeyboard, PicksAndMarks) {
    struct Case {
        int x, y;
        KeyName key;
    };
    // At y 5 the black keys can be hit; at y 25 only white keys. x 13 is a black key at y 5 but
    // white key 1 (13 / 9) at y 25. Between white keys 2 and 3 there is no black key, so x 30 is
    // white key 3. x 512 is octave 8 (512 / 63).
    const Case cases[] = {{13, 5, {0, 0, 1}}, {13, 25, {0, 1, 0}}, {2, 5, {0, 0, 0}},   {26, 5, {0, 2, 0}},
                          {30, 5, {0, 3, 0}}, {34, 5, {0, 3, 1}},  {63, 25, {1, 0, 0}}, {512, 25, {8, 0, 0}}};
    for (const Case& c : cases) {
        const KeyName key = AMiniKeyboard::keyAt(c.x, c.y);
        EXPECT_EQ(key.octave, c.key.octave) << c.x << "," << c.y;
        EXPECT_EQ(key.white, c.key.white) << c.x << "," << c.y;
        EXPECT_EQ(key.black, c.key.black) << c.x << "," << c.y;
    }
    EXPECT_EQ(noteOfKey(0, 0, 1), 25);
    EXPECT_EQ(noteOfKey(0, 1, 0), 26);
    EXPECT_EQ(noteOfKey(8, 0, 0), 120);

    // A window with no parent. The image starts red, so any pixel the keyboard leaves undrawn
    // would fail the colour checks.
    AKeyboardWindow window(nullptr);
    window.setLowMark(0, 0, 0);
    EXPECT_EQ(window.getKeyboard()->getLowMark(), 0) << "C0: no grey on the left";
    auto image = gui::OffscreenContext::create(521, 58, {255, 0, 0, 255});
    window.getKeyboard()->draw(image.get(), 0, 0);
    EXPECT_EQ(image->pixelAt(1, 25), 0xffffffu) << "white, not grey";
    window.setHighMark(7, 0, 0);
    window.getKeyboard()->draw(image.get(), 0, 0);
    // A high mark at C of octave 7 lies at x 441, so x 510 is past it and drawn grey.
    EXPECT_EQ(image->pixelAt(510, 25), 0x7f7f7fu) << "grey above the high mark";
}

// On the playing keyboard an octave is 140 px wide and begins at note 36, with 20-pixel white
// keys: x 139 is 47 and x 140 is 48. y 50 lies in the black-key row, where the gaps at x 60 and x
// 135 hit nothing. Each case uses a fresh window and instrument, so every log holds only that
// case's note-on at velocity 64 and its note-off.
TEST(Keyboard, KeysUnderThePointer) {
    struct Case {
        int x, y;
        int note;
    };
    const Case cases[] = {{10, 100, 36}, {10, 50, 37},   {60, 50, -1},   {705, 10, 96},  {725, 100, -1},
                          {30, 100, 38}, {139, 100, 47}, {140, 100, 48}, {5, 50, 37},    {50, 50, 39},
                          {125, 50, 46}, {135, 50, -1},  {-1, 100, -1},  {699, 100, 95}, {715, 126, 96}};
    Clock clock;
    for (const Case& c : cases) {
        Window w;
        RecordingInstrument instrument;
        AOBKeyboard keyboard(&instrument);
        keyboard.onMouseDown(c.x, c.y, gui::buttons::kLeft);
        keyboard.onMouseMoved(300, 100, gui::buttons::kLeft);  // no glissando
        keyboard.onMouseUp(300, 100, 0);
        std::vector<std::string> expected;
        if (c.note >= 0) expected = {"on " + std::to_string(c.note) + " 64 0", "off " + std::to_string(c.note)};
        EXPECT_EQ(instrument.log, expected) << c.x << "," << c.y;
    }
}

// Only notes 36 to 96 can be lit: 35 and 97 are ignored.
TEST(Keyboard, LightsOnlyItsOwnNotes) {
    Window w;
    RecordingInstrument instrument;
    AOBKeyboard keyboard(&instrument);
    for (int note : {35, 97, 36, 96, 60}) keyboard.setKeyLit(note, true);
    EXPECT_FALSE(keyboard.isKeyLit(35));
    EXPECT_FALSE(keyboard.isKeyLit(97));
    EXPECT_TRUE(keyboard.isKeyLit(36));
    EXPECT_TRUE(keyboard.isKeyLit(96));
    keyboard.setKeyLit(60, false);
    EXPECT_FALSE(keyboard.isKeyLit(60));
    EXPECT_TRUE(instrument.log.empty()) << "lighting plays nothing";
}

// The ribbon is 226 px wide, which gives a range of 200 and a centre of 100. Building it registers
// one receptor for parameter 546.
TEST(Ribbon, BendsFromTheTouchAndSpringsBack) {
    Window w;
    Clock clock;
    RecordingInstrument instrument;
    instrument.values[546] = 0.5f;
    ARuban ribbon(&instrument, &instrument.gui, 546);
    ribbon.setBounds(0, 0, 226, 14);
    EXPECT_EQ(ribbon.getRange(), 200);
    EXPECT_EQ(ribbon.getCentre(), 100);
    EXPECT_EQ(instrument.gui.receptorCount(546), 1);

    ribbon.onMouseDown(50, 5, gui::buttons::kLeft);
    EXPECT_TRUE(instrument.log.empty() || instrument.values[546] == 0.5f) << "the touch point is the centre";
    // The value moves by the offset from the touch point divided by 400: 100 px to the right gives
    // 0.5 + 0.25.
    ribbon.onMouseMoved(150, 5, gui::buttons::kLeft);
    EXPECT_FLOAT_EQ(instrument.values[546], 0.75f);
    EXPECT_TRUE(ribbon.isMarkerShown());
    // The drag is limited to x 200, 150 px past the touch at 50, which gives 0.5 + 0.375.
    ribbon.onMouseMoved(400, 5, gui::buttons::kLeft);
    EXPECT_FLOAT_EQ(instrument.values[546], 0.875f) << "limited to the range";
    ribbon.onMouseUp(400, 5, 0);
    EXPECT_FLOAT_EQ(instrument.values[546], 0.875f) << "nothing sent at the release";
    ribbon.idle();
    EXPECT_FLOAT_EQ(instrument.values[546], 0.5f) << "the centre value at the next idle";
    EXPECT_EQ(ribbon.getDragState(), 0);
    EXPECT_FALSE(ribbon.isMarkerShown());

    // A change that does not come from a drag shows the marker. It is still shown 750 ms later and
    // hidden at 751 ms.
    instrument.gui.parameterChanged(546, 0.25f);
    EXPECT_TRUE(ribbon.isMarkerShown()) << "a change from elsewhere shows the marker";
    clock.now += 750;
    ribbon.idle();
    EXPECT_TRUE(ribbon.isMarkerShown());
    clock.now += 1;
    ribbon.idle();
    EXPECT_FALSE(ribbon.isMarkerShown()) << "for 750 ms";
}

// Before the switch is hidden, kNoRect means the root has nothing to repaint. Afterwards its
// erased area is the switch's bounds.
TEST(Visibility, AHiddenComponentIsPaintedOver) {
    Window w;
    RecordingInstrument instrument;
    ASwitchDescriptor d(nullptr, nullptr, 18, 18, 2, true);
    ASwitch button(&d, &instrument, 2107, false);
    button.setPosition(40, 40);
    w.root->addChild(&button);
    EXPECT_EQ(w.root->getErasedArea(), kNoRect);
    button.setVisible(false);
    EXPECT_EQ(w.root->getErasedArea(), button.bounds()) << "the parent repaints where it was";
    w.root->removeChild(&button);
}

}  // namespace
}  // namespace obel
