// The widget framework: mouse routing, dirty drawing, modal windows, idle passes and the frame control.
#include "gui/widgets/AFrame.h"
#include "gui/widgets/APanel.h"
#include "platform/gui/Frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace obel {
namespace {

// A widget that fills its rectangle and logs what reaches it.
class Probe : public AComponent {
public:
    // The probe keeps a reference to the caller's log, so the log must outlive it; Tree and
    // FrameFixture declare the log before their probes so that it does.
    Probe(std::string name, std::vector<std::string>& log, uint32_t colour = 0xff0000)
        : name(std::move(name)), log(log), colour(colour) {}
    // Fills from (atX, atY) to (atX + width - 1, atY + height - 1), both corners inclusive, so
    // second at (30, 30) with size 40 paints 30 to 69. The draws counter lets the dirty-drawing
    // tests see whether a pass repainted this widget.
    void draw(DrawContext* context, int32_t atX, int32_t atY) override {
        ++draws;
        context->setFillColour(gui::Colour::fromRgb(colour));
        context->fillRect(CRect{atX, atY, atX + width - 1, atY + height - 1});
    }
    // Logs the press in the probe's own coordinates: a press at root (35, 35) on second at (30,
    // 30) logs "5,5". Returning takesPress lets a case make the probe decline, so the panel offers
    // the press to the child below.
    bool onMouseDown(int32_t px, int32_t py, int32_t) override {
        log.push_back(name + " down " + std::to_string(px) + "," + std::to_string(py));
        return takesPress;
    }
    // Drags are logged relative to the probe even outside its bounds, so root (90, 90) reaches
    // second as "60,60".
    bool onMouseMoved(int32_t px, int32_t py, int32_t) override {
        log.push_back(name + " drag " + std::to_string(px) + "," + std::to_string(py));
        return true;
    }
    bool onMouseUp(int32_t, int32_t, int32_t) override {
        log.push_back(name + " up");
        return true;
    }
    bool onMouseOver(int32_t, int32_t) override {
        log.push_back(name + " over");
        return true;
    }
    bool onMouseLeave() override {
        log.push_back(name + " leave");
        return true;
    }
    // Calls the base after logging so the framework's own exit handling still runs.
    void mouseExited() override {
        log.push_back(name + " exited");
        AComponent::mouseExited();
    }
    // The optional hook lets a test act in the middle of an idle pass, such as changing the
    // parent's child list.
    void idle() override {
        log.push_back(name + " idle");
        if (onIdle) onIdle();
    }

    std::string name;
    std::vector<std::string>& log;
    uint32_t colour;
    // Defaults to true, so a probe consumes presses unless a case turns this off.
    bool takesPress = true;
    int draws = 0;
    std::function<void()> onIdle;
};

// A modal window whose replaceable flag decides whether a later openModal may replace it while it
// is open.
class Window : public AWindow {
public:
    // Bounds start at the origin with the given size; the clamp cases then move the window with
    // setPosition before opening it.
    explicit Window(bool replaceable, int32_t w, int32_t h) : replaceable(replaceable) { setBounds(0, 0, w, h); }
    bool isReplaceable() override { return replaceable; }
    void draw(DrawContext*, int32_t, int32_t) override {}
    bool replaceable;
};

// A root panel with a black background, as the editor's root paints its bitmap.
class Backdrop : public APanel {
public:
    // Paints the given rectangle black. It subtracts 1 from right and bottom because fillRect
    // takes inclusive corners, as Probe::draw shows, while rect arrives with exclusive ones.
    void drawBackground(DrawContext* context, const CRect& rect, gui::Point, uint8_t) override {
        context->setFillColour(gui::Colour::fromRgb(0));
        context->fillRect(CRect{rect.left, rect.top, rect.right - 1, rect.bottom - 1});
    }
};

// Members are built in declaration order, so log exists before the probes that refer to it. The
// destructor body detaches both probes before any member is destroyed, because the probes are
// destroyed before root.
struct Tree {
    Tree() {
        root.setBounds(0, 0, 100, 100);
        first.setBounds(10, 10, 40, 40);
        // first covers 10 to 49 and second 30 to 69 on both axes, so they share the square 30 to
        // 49.
        second.setBounds(30, 30, 40, 40);  // overlaps first; later in the list, so on top
        root.addChild(&first);
        root.addChild(&second);
    }
    ~Tree() { root.removeAllChildren(); }
    std::vector<std::string> log;
    Backdrop root;
    Probe first{"first", log};
    Probe second{"second", log, 0x0000ff};
};

TEST(WidgetFramework, MouseDownRouting) {
    struct Case {
        const char* name;
        int x, y;
        bool hideSecond;
        bool secondDeclines;
        std::vector<std::string> expected;
        bool answer;
    };
    // In the declining case, second logs "5,5" and declines, then gets exited, then first logs
    // "25,25" (35 - 10) and takes the press.
    const Case cases[] = {
        {"overlap: the later child", 35, 35, false, false, {"first exited", "second down 5,5"}, true},
        {"a hidden child lets the press through", 35, 35, true, false, {"first down 25,25"}, true},
        {"a declining child passes it below",
         35,
         35,
         false,
         true,
         {"first exited", "second down 5,5", "second exited", "first down 25,25"},
         true},
        {"empty space deactivates", 90, 90, false, false, {"first exited"}, false},
    };
    for (const Case& c : cases) {
        Tree tree;
        // (15, 15) lies only inside first, so every case starts with first active. This is why the
        // first and last cases also expect "first exited".
        tree.root.onMouseDown(15, 15, 2);  // makes first the active child
        // Clearing the log leaves only the lines caused by the press under test.
        tree.log.clear();
        tree.second.setVisible(!c.hideSecond);
        tree.second.takesPress = !c.secondDeclines;
        // Marks the panel up to date so the empty-space case can show that the press invalidated
        // it.
        tree.root.setUpToDate(true);
        EXPECT_EQ(tree.root.onMouseDown(c.x, c.y, 2), c.answer) << c.name;
        // Keeps only the press and exit lines; the other lines the probes log do not matter here.
        std::vector<std::string> relevant;
        for (const std::string& line : tree.log)
            if (line.find("down") != std::string::npos || line.find("exited") != std::string::npos)
                relevant.push_back(line);
        EXPECT_EQ(relevant, c.expected) << c.name;
        if (c.x == 90) {
            EXPECT_FALSE(tree.root.isUpToDate()) << c.name << ": the panel is invalidated";
            EXPECT_EQ(tree.root.getActive(), nullptr) << c.name;
        }
    }
}

// The release at (90, 90) is outside both children yet still reaches second, the child that took
// the press.
TEST(WidgetFramework, DragsAndReleaseGoToTheActiveChild) {
    Tree tree;
    tree.root.onMouseDown(35, 35, 2);
    tree.root.onMouseMoved(90, 90, 2);
    tree.root.onMouseUp(90, 90, 2);
    EXPECT_EQ(tree.log, (std::vector<std::string>{"second down 5,5", "second drag 60,60", "second up"}));
    EXPECT_EQ(tree.root.getActive(), &tree.second) << "the active child stays active after the release";
}

// (15, 15) hovers first, and (35, 35) hovers second, which makes first leave. (-5, -5) is outside
// the root, so second leaves and nothing stays hovered.
TEST(WidgetFramework, HoverAndLeave) {
    Tree tree;
    tree.root.onMouseOver(15, 15);
    tree.root.onMouseOver(35, 35);
    tree.root.onMouseOver(-5, -5);  // above the tree: the toolbar strip
    EXPECT_EQ(tree.log, (std::vector<std::string>{"first over", "second over", "first leave", "second leave"}));
    EXPECT_EQ(tree.root.getHovered(), nullptr);
}

// Dirty rectangles here use exclusive right and bottom edges, so the whole 100 x 100 panel is {0,
// 0, 100, 100}.
TEST(WidgetFramework, DirtyDrawingRepaintsOverlappingLaterChildrenOnTop) {
    Tree tree;
    auto image = gui::OffscreenContext::create(100, 100, gui::Colour::fromRgb(0));
    CRect dirty = kNoRect;
    tree.root.drawIfDirty(image.get(), 0, 0, dirty);
    EXPECT_EQ(dirty, (CRect{0, 0, 100, 100})) << "first pass paints the whole panel";
    EXPECT_FALSE(tree.root.isUpToDate()) << "a whole-panel draw leaves the children's marks";
    dirty = kNoRect;
    tree.root.drawIfDirty(image.get(), 0, 0, dirty);
    EXPECT_TRUE(tree.root.isUpToDate());

    tree.first.invalidate();
    const int secondDraws = tree.second.draws;
    dirty = kNoRect;
    tree.root.drawIfDirty(image.get(), 0, 0, dirty);
    // The union of first (10 to 50) and second (30 to 70): second is repainted because it overlaps
    // the invalidated first.
    EXPECT_EQ(dirty, (CRect{10, 10, 70, 70}));
    EXPECT_EQ(tree.second.draws, secondDraws + 1) << "up to date, but over the repainted area";
    EXPECT_EQ(image->pixelAt(35, 35), 0x0000ffu) << "the later child stays on top";

    dirty = kNoRect;
    tree.root.drawIfDirty(image.get(), 0, 0, dirty);
    EXPECT_TRUE(dirty.isEmpty()) << "nothing left to paint";
}

// Removing second records its bounds as the erased area. The next pass paints that area from
// below: first shows at (35, 35) and the black backdrop at (60, 60).
TEST(WidgetFramework, RemovingAChildRepaintsItsAreaFromBelow) {
    Tree tree;
    auto image = gui::OffscreenContext::create(100, 100, gui::Colour::fromRgb(0));
    CRect dirty = kNoRect;
    tree.root.drawIfDirty(image.get(), 0, 0, dirty);
    tree.root.removeChild(&tree.second);
    EXPECT_EQ(tree.root.getErasedArea(), (CRect{30, 30, 70, 70}));
    dirty = kNoRect;
    tree.root.drawIfDirty(image.get(), 0, 0, dirty);
    EXPECT_EQ(image->pixelAt(35, 35), 0xff0000u) << "first shows where second was";
    EXPECT_EQ(image->pixelAt(60, 60), 0x000000u);
}

// first's idle removes second, and the expected log holds only "first idle". The pass therefore
// ends there, and third never idles.
TEST(WidgetFramework, IdleStopsWhenAChildChangesTheChildList) {
    Tree tree;
    Probe third{"third", tree.log};
    third.setBounds(0, 0, 5, 5);
    tree.root.addChild(&third);
    tree.first.onIdle = [&] { tree.root.removeChild(&tree.second); };
    tree.root.idle();
    EXPECT_EQ(tree.log, (std::vector<std::string>{"first idle"}));
    // third is a local declared after tree, so it is destroyed first; it has to be detached from
    // root before that.
    tree.root.removeAllChildren();
}

TEST(WidgetFramework, ModalWindowsAtTheRoot) {
    gui::Frame frame(1008, 608);
    // The control's view starts 21 pixels down the 1008 x 608 frame, leaving 587 rows for the
    // root.
    AFrame* control = new AFrame(gui::Rect{0, 21, 1008, 608}, nullptr, 0, {0, 0}, &frame, nullptr, nullptr);
    frame.addView(control);
    APanel* root = new APanel();
    root->setBounds(0, 0, 1008, 600);
    control->setRoot(root);
    APanel section;
    section.setBounds(100, 50, 300, 300);
    root->addChild(&section);

    // learn cannot be replaced, while popup and other can.
    Window learn(false, 280, 114), popup(true, 100, 40), other(true, 60, 30);
    struct Step {
        const char* name;
        AWindow* window;
        bool viaSection;
        bool answer;
        AComponent* modalAfter;
    };
    const Step steps[] = {
        {"a popup opens", &popup, false, true, &popup},
        {"the learn window replaces a popup", &learn, false, true, &learn},
        {"a popup is refused while the learn window is open", &other, false, false, &learn},
        {"the learn window again: already open", &learn, true, true, &learn},
    };
    for (const Step& s : steps) {
        // The last step opens through the child section and expects the same answer and modal as
        // opening at the root.
        APanel* opener = s.viaSection ? &section : root;
        EXPECT_EQ(opener->openModal(s.window), s.answer) << s.name;
        EXPECT_EQ(root->getModal(), s.modalAfter) << s.name;
        EXPECT_EQ(section.getModal(), s.modalAfter) << s.name << ": children see the root's modal";
    }
    // Closing a window that is not the open modal leaves learn open; closeModal(nullptr) then
    // closes whatever is open.
    root->closeModal(&popup);  // not the open one: nothing
    EXPECT_EQ(root->getModal(), &learn);
    root->closeModal(nullptr);
    EXPECT_EQ(root->getModal(), nullptr);

    // Clamping in root coordinates: the visible rectangle is 1008 x 587 from the root's 0, 0.
    struct Clamp {
        const char* name;
        int x, y, w, h;
        int expectX, expectY;
    };
    // Bottom case: y 377 plus height 200 ends 10 above row 587 and is raised to 357, which leaves
    // 30. Right case: 950 + 100 passes 1008, so x becomes 908. In the tall case, 700 exceeds 587
    // and y goes to 0.
    const Clamp clamps[] = {
        {"bottom kept 30 pixels above the edge", 500, 587 - 10 - 200, 100, 200, 500, 587 - 30 - 200},
        {"right edge pulled inside", 950, 10, 100, 50, 908, 10},
        {"taller than the area: top wins", 10, 100, 100, 700, 10, 0},
        {"left and top kept inside", -20, -20, 100, 50, 0, 0},
    };
    for (const Clamp& c : clamps) {
        // Each window is closed within its iteration, before it goes out of scope.
        Window w(true, c.w, c.h);
        w.setPosition(c.x, c.y);
        ASSERT_TRUE(root->openModal(&w)) << c.name;
        EXPECT_EQ(w.getX(), c.expectX) << c.name;
        EXPECT_EQ(w.getY(), c.expectY) << c.name;
        root->closeModal(nullptr);
    }
    // Detaches section, a stack object, from the root before it is destroyed.
    root->removeAllChildren();
}

// The frame control between the window and the tree.
struct FrameFixture {
    // Root coordinates are frame coordinates minus 21 in y, because the view starts at y 21.
    FrameFixture() {
        control = new AFrame(gui::Rect{0, 21, 1008, 608}, nullptr, 0, {0, 0}, &frame, nullptr, nullptr);
        frame.addView(control);
        root = new APanel();
        root->setBounds(0, 0, 1008, 600);
        probe.setBounds(100, 100, 50, 50);
        root->addChild(&probe);
        control->setRoot(root);
    }
    // Detaches the probe before it is destroyed.
    ~FrameFixture() { root->removeAllChildren(); }
    std::vector<std::string> log;
    Probe probe{"probe", log};
    gui::Frame frame{1008, 608};
    AFrame* control;
    APanel* root;
};

// The first idle hovers the probe, and the repeated point causes no call. The idle with a button
// down causes none either, and y 5 maps to root y -16, which makes the probe leave, so each is
// counted once.
TEST(FrameControl, HoverIsTrackedByIdleOnlyWhenThePointerMovesWithoutButtons) {
    FrameFixture f;
    f.control->idle(110, 130);  // frame point: root (110, 109), probe (10, 9)
    f.control->idle(110, 130);  // unchanged: no call
    f.frame.mouseDown({110, 130}, gui::buttons::kLeft);
    f.control->idle(115, 135);  // a button is down: no hover
    f.frame.mouseUp({115, 135}, gui::buttons::kLeft);
    f.control->idle(500, 5);  // over the toolbar strip: negative root y
    int overs = 0, leaves = 0;
    for (const std::string& line : f.log) {
        overs += line == "probe over" ? 1 : 0;
        leaves += line == "probe leave" ? 1 : 0;
    }
    EXPECT_EQ(overs, 1);
    EXPECT_EQ(leaves, 1);
}

// The idle at the release point follows a drag it never saw and must not hover; only the later
// move without buttons does.
TEST(FrameControl, ADragEndStartsNoHoverThoughNoIdleSawTheDrag) {
    FrameFixture f;
    f.frame.mouseDown({110, 130}, gui::buttons::kLeft);
    f.frame.mouseMoved({110, 125}, gui::buttons::kLeft);
    f.frame.mouseUp({110, 125}, gui::buttons::kLeft);
    f.control->idle(110, 125);  // the first idle since the press
    EXPECT_EQ(std::count(f.log.begin(), f.log.end(), "probe over"), 0);
    f.control->idle(112, 125);
    EXPECT_EQ(std::count(f.log.begin(), f.log.end(), "probe over"), 1) << "a move without buttons hovers";
}

// The probe sees exactly one press and one release in every case. A middle press gets no drags,
// and a left drag pauses while right is also held, so 2 of the 3 moves arrive.
TEST(FrameControl, DragsNeedTheButtonsOfThePress) {
    struct Case {
        const char* name;
        int32_t press;
        std::vector<int32_t> moves;
        int drags;
    };
    const Case cases[] = {
        {"left drag", gui::buttons::kLeft, {gui::buttons::kLeft, gui::buttons::kLeft}, 2},
        {"middle alone: no drags", gui::buttons::kMiddle, {gui::buttons::kMiddle}, 0},
        {"right added mid-drag stops it until it goes",
         gui::buttons::kLeft,
         {gui::buttons::kLeft, gui::buttons::kLeft | gui::buttons::kRight, gui::buttons::kLeft},
         2},
    };
    for (const Case& c : cases) {
        FrameFixture f;
        f.frame.mouseDown({110, 130}, c.press);
        // Each move goes one pixel further right, so no move repeats the last position.
        int x = 111;
        for (int32_t buttons : c.moves) f.frame.mouseMoved({x++, 130}, buttons);
        f.frame.mouseUp({x, 130}, c.press);
        int drags = 0, downs = 0, ups = 0;
        for (const std::string& line : f.log) {
            drags += line.find("drag") != std::string::npos ? 1 : 0;
            downs += line.find("down") != std::string::npos ? 1 : 0;
            ups += line == "probe up" ? 1 : 0;
        }
        EXPECT_EQ(drags, c.drags) << c.name;
        EXPECT_EQ(downs, 1) << c.name;
        EXPECT_EQ(ups, 1) << c.name;
    }
}

TEST(FrameControl, DrawsTheTreeThroughItsOffscreenBelowTheToolbar) {
    FrameFixture f;
    f.probe.colour = 0x00ff00;
    auto image = f.frame.render();
    EXPECT_TRUE(f.control->hasOffscreen());
    // Root (100, 100) appears at frame (100, 121) because of the 21-row offset; the row above
    // stays black.
    EXPECT_EQ(image->pixelAt(100, 121), 0x00ff00u) << "root (100, 100) is frame (100, 121)";
    EXPECT_EQ(image->pixelAt(100, 120), 0x000000u);

    // Closing drops the offscreen and hides the root's widgets. The probe is made visible again so
    // the next render can show that the new offscreen repaints the whole tree.
    f.control->prepareClose();
    EXPECT_FALSE(f.control->hasOffscreen());
    EXPECT_FALSE(f.probe.isVisible()) << "close hides the root's widgets";
    f.probe.setVisible(true);
    const int draws = f.probe.draws;
    image = f.frame.render();
    EXPECT_EQ(f.probe.draws, draws + 1) << "a new offscreen paints the whole tree";
}

TEST(FrameControl, ContentSizeResizesTheViewAndTheFrame) {
    FrameFixture f;
    f.control->setContentSize(1008, 308, -1);
    // A content height of 308 plus the 21-row offset gives a view ending at 329, and the frame
    // follows.
    EXPECT_EQ(f.control->getViewSize(), (gui::Rect{0, 21, 1008, 329}));
    EXPECT_EQ(f.frame.getHeight(), 329);
    EXPECT_FALSE(f.control->isResizing());
    EXPECT_EQ(f.frame.render()->getHeight(), 329);
}

}  // namespace
}  // namespace obel
