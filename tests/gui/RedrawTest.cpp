// What an idling editor asks its window to repaint: only what changed, and enough of it that the
// window shows what a full paint shows. Headless, through the frame's repaint observer.
#include "gui/editor/ObelPanel.h"
#include "gui/editor/ObelPanelMulti.h"
#include "gui/editor/ObelvEdit.h"
#include "gui/widgets/AHitZone.h"
#include "gui/widgets/BitmapCache.h"
#include "platform/gui/DrawContext.h"
#include "platform/gui/Frame.h"
#include "platform/gui/PreferencesManager.h"
#include "tools/editorshot/EditorHarness.h"
#include "tests/support/gui/EditorScript.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace obel {
namespace {

using test::runScript;

constexpr int64_t kFullArea = 1008 * 587;  // the widget tree's area on the full page
constexpr int kFrameIdleMs = ObelvEdit::kFrameIdleIntervalMs;

// An editor opened with the fans running or stopped, the pointer outside its window.
struct IdlingEditor {
    explicit IdlingEditor(bool fansOn) {
        getPreferences()->setValue("fanson", fansOn ? 1 : 0);
        opened = h.open();
        h.editor().withEditor([&](ObelvEdit& e) {
            e.getFrame()->mouseLeft();
            e.getFrame()->setRepaintObserver([this](const gui::Rect& r) { requested.push_back(r); });
        });
        settle();
    }
    ~IdlingEditor() {
        h.editor().withEditor([](ObelvEdit& e) { e.getFrame()->setRepaintObserver({}); });
        getPreferences()->setValue("fanson", 1);
    }

    // Enough frame idles for whatever an action started (popups, the cover, lamps) to come to rest.
    void settle() {
        for (int i = 0; i < 40; ++i) h.idle(kFrameIdleMs);
        requested.clear();
    }

    // Requests made by this many frame idles.
    std::vector<gui::Rect> idle(int frameIdles) {
        requested.clear();
        for (int i = 0; i < frameIdles; ++i) h.idle(kFrameIdleMs);
        return requested;
    }

    // The fans' rectangles in the window.
    std::vector<gui::Rect> fanRects() {
        std::vector<gui::Rect> rects;
        h.editor().withEditor([&](ObelvEdit& e) {
            for (int i = 0; i < 2; ++i) {
                AAnim* fan = e.getRootPanel()->getMultiPanel()->getFan(i);
                rects.push_back(gui::Rect::ofSize(fan->getAbsoluteX(true), fan->getAbsoluteY(true), fan->getWidth(),
                                                  fan->getHeight()));
            }
        });
        return rects;
    }

    EditorHarness h;
    bool opened = false;
    std::vector<gui::Rect> requested;
};

int64_t areaOf(const std::vector<gui::Rect>& rects) {
    int64_t area = 0;
    for (const gui::Rect& r : rects) area += int64_t(r.width()) * r.height();
    return area;
}

bool insideOneOf(const gui::Rect& r, const std::vector<gui::Rect>& areas) {
    for (const gui::Rect& a : areas)
        if (r.intersection(a) == r) return true;
    return false;
}

TEST(Redraw, AnIdleEditorRepaintsOnlyWhatChanged) {
    struct Case {
        const char* name;
        bool fansOn;
        bool learnWindow;
    };
    const Case cases[] = {
        {"fans turning", true, false},
        {"nothing changing", false, false},
        {"MIDI-learn window open, fans stopped", false, true},
        {"MIDI-learn window open, fans turning", true, true},
    };
    constexpr int kFrameIdles = 60;
    for (const Case& c : cases) {
        IdlingEditor editor(c.fansOn);
        ASSERT_TRUE(editor.opened) << c.name;
        if (c.learnWindow) {
            ASSERT_TRUE(runScript(editor.h, "click 885 10\nclick 586 185\nmove 2000 2000\n")) << c.name;
            bool open = false;
            editor.h.editor().withEditor([&](ObelvEdit& e) { open = e.getRootPanel()->getModal() != nullptr; });
            ASSERT_TRUE(open) << c.name << ": the learn press opened the window";
            editor.h.editor().withEditor([](ObelvEdit& e) { e.getFrame()->mouseLeft(); });
            editor.settle();
        }
        const std::vector<gui::Rect> requested = editor.idle(kFrameIdles);
        const int64_t area = areaOf(requested);
        const double perSecond = double(area) * 1000.0 / (kFrameIdles * kFrameIdleMs);
        if (!c.fansOn) {
            EXPECT_TRUE(requested.empty()) << c.name << ": " << requested.size() << " repaints, " << area << " pixels";
            continue;
        }
        // Each frame idle turns the fans: their rectangles and nothing else.
        const std::vector<gui::Rect> fans = editor.fanRects();
        for (const gui::Rect& r : requested)
            EXPECT_TRUE(insideOneOf(r, fans)) << c.name << ": repaint (" << r.left << ", " << r.top << ") - ("
                                              << r.right << ", " << r.bottom << ") is no fan's";
        EXPECT_GE(requested.size(), std::size_t(kFrameIdles)) << c.name;
        EXPECT_LT(double(area) / kFrameIdles, 0.05 * kFullArea)
            << c.name << ": pixels per frame idle; " << perSecond << " pixels per second";
    }
}

// The window as JUCE keeps it: painted whole once, then after every host idle where the editor
// asked. As JUCE does, one paint covers all the rectangles asked for since the last: its clip is
// their list, and the editor hears of their bounding rectangle.
struct EmulatedWindow {
    explicit EmulatedWindow(EditorHarness& h) : h(h) {
        h.editor().withEditor([&](ObelvEdit& e) {
            e.getFrame()->setRepaintObserver([this](const gui::Rect& r) { pending.push_back(r); });
            screen = e.getFrame()->render()->getImage().createCopy();
        });
        pending.clear();
    }
    ~EmulatedWindow() {
        h.editor().withEditor([](ObelvEdit& e) { e.getFrame()->setRepaintObserver({}); });
    }

    // Lets ms pass, host idle by host idle, each followed by the paint it asked for.
    void pass(int ms) {
        for (int passed = 0; passed < ms; passed += EditorHarness::kIdleStepMs) {
            h.idle(EditorHarness::kIdleStepMs);
            paintPending();
        }
    }

    // A paint asked for while one runs comes in a paint of its own.
    void paintPending() {
        h.editor().withEditor([&](ObelvEdit& e) {
            while (!pending.empty()) {
                juce::RectangleList<int> region;
                for (const gui::Rect& r : pending) region.add({r.left, r.top, r.width(), r.height()});
                pending.clear();
                const juce::Rectangle<int> bounds = region.getBounds();
                juce::Graphics g(screen);
                g.reduceClipRegion(region);
                gui::DrawContext context(g, gui::Rect{0, 0, screen.getWidth(), screen.getHeight()});
                e.getFrame()->paint(
                    context, gui::Rect::ofSize(bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight()));
            }
        });
    }

    // The pixels that differ from a full paint of the editor now.
    int differingPixels() {
        int differing = 0;
        h.editor().withEditor([&](ObelvEdit& e) {
            const auto full = e.getFrame()->render();
            for (int y = 0; y < full->getHeight(); ++y)
                for (int x = 0; x < full->getWidth(); ++x)
                    differing += full->pixelAt(x, y) != (screen.getPixelAt(x, y).getARGB() & 0xffffffu) ? 1 : 0;
        });
        // The full paint may have painted what was pending and asked for it again.
        pending.clear();
        return differing;
    }

    EditorHarness& h;
    juce::Image screen;
    std::vector<gui::Rect> pending;
};

TEST(Redraw, TheWindowShowsWhatAFullPaintShowsAfterEachChange) {
    EditorHarness h;
    getPreferences()->setValue("fanson", 1);  // the instance has loaded the preferences
    ASSERT_TRUE(h.open());
    EmulatedWindow window(h);
    gui::Point fan;
    h.editor().withEditor([&](ObelvEdit& e) {
        AAnim* a = e.getRootPanel()->getMultiPanel()->getFan(0);
        fan = {a->getAbsoluteX(true) + a->getWidth() / 2, a->getAbsoluteY(true) + a->getHeight() / 2};
    });
    const std::string clickFan = "click " + std::to_string(fan.x) + " " + std::to_string(fan.y) + "\n";
    // Input only: time passes through the emulated window.
    struct Step {
        const char* name;
        std::string input;
        int ms;
    };
    const Step steps[] = {
        {"fans turning", "", 200},
        {"a note lights its key", "note on 60\n", 100},
        {"the key goes dark", "note off 60\n", 300},
        {"a value popup after resting on a knob", "move 586 185\n", 1200},
        {"the popup closes when the pointer leaves", "move 2000 2000\n", 200},
        {"MIDI learn on", "click 885 10\n", 100},
        {"the learn window opens", "click 586 185\nmove 2000 2000\n", 200},
        {"a controller reaches the window", "cc 7 100\n", 200},
        {"MIDI learn off closes the window", "click 885 10\n", 200},
        {"the about window", "click 910 430\n", 300},
        {"its click-popup switch hides the hover switch", "click 424 269\n", 300},
        {"a click stops the fans", clickFan, 200},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(runScript(h, step.input)) << step.name;
        window.pass(step.ms);
        EXPECT_EQ(window.differingPixels(), 0) << step.name;
    }
}

TEST(Redraw, AChangeBetweenAnIdleAndThePaintReachesTheWindow) {
    // The fans ask for two rectangles; a press between them changes a switch (at once, in the
    // mouse handler) before the window paints them: the paint draws the switch inside the
    // rectangles' bounds but outside their list.
    EditorHarness h;
    getPreferences()->setValue("fanson", 1);  // the instance has loaded the preferences
    ASSERT_TRUE(h.open());
    EmulatedWindow window(h);
    window.pass(200);
    gui::Point portamento;  // voice 2's portamento switch: multi panel (332, 68), 18 x 18
    h.editor().withEditor([&](ObelvEdit& e) {
        ObelPanelMulti* multi = e.getRootPanel()->getMultiPanel();
        portamento = {multi->getAbsoluteX(true) + 332 + 9, multi->getAbsoluteY(true) + 68 + 9};
    });
    h.idle(kFrameIdleMs);
    ASSERT_GE(window.pending.size(), std::size_t(2)) << "both fans turned";
    ASSERT_TRUE(runScript(h, "click " + std::to_string(portamento.x) + " " + std::to_string(portamento.y) + "\n"));
    window.paintPending();
    window.pass(100);
    EXPECT_EQ(window.differingPixels(), 0);
}

TEST(Redraw, TheWidgetClockIsTheMonotonicClock) {
    // Intervals read a clock that a step of the system time cannot move backwards.
    const int64_t steady =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    EXPECT_NEAR(double(getMilliseconds()), double(steady), 1000.0);
}

}  // namespace
}  // namespace obel
