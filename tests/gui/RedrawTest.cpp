// What an idling editor asks its window to repaint: only what changed, and enough of it that the
// window shows what a full paint shows. Headless, through the frame's repaint observer.
#include "gui/editor/ObelPanel.h"
#include "gui/editor/ObelPanelMulti.h"
#include "gui/editor/ObelvEdit.h"
#include "gui/widgets/AHitZone.h"
#include "gui/widgets/BitmapCache.h"
#include "platform/gui/DrawContext.h"
#include "platform/gui/Frame.h"
#include "plugin/PreferencesManager.h"
#include "tools/editorshot/EditorHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace obel {
namespace {

constexpr int64_t kFullArea = 1008 * 587; // the widget tree's area on the full page
constexpr int kFrameIdleMs = ObelvEdit::kFrameIdleIntervalMs;

bool runScript(EditorHarness& h, const std::string& text)
{
    std::vector<vsthost::ScriptStep> steps;
    std::string error;
    if (!vsthost::parseEditorScript(text, steps, error) || !h.run(steps, error)) {
        ADD_FAILURE() << error;
        return false;
    }
    return true;
}

// An editor opened with the fans running or stopped, the pointer outside its window.
struct IdlingEditor
{
    explicit IdlingEditor(bool fansOn)
    {
        getPreferences()->setValue("fanson", fansOn ? 1 : 0);
        opened = h.open();
        h.editor().withEditor([&](ObelvEdit& e) {
            e.getFrame()->mouseLeft();
            e.getFrame()->setRepaintObserver([this](const gui::Rect& r) { requested.push_back(r); });
        });
        settle();
    }
    ~IdlingEditor()
    {
        h.editor().withEditor([](ObelvEdit& e) { e.getFrame()->setRepaintObserver({}); });
        getPreferences()->setValue("fanson", 1);
    }

    // Enough frame idles for whatever an action started (popups, the cover, lamps) to come to rest.
    void settle()
    {
        for (int i = 0; i < 40; ++i)
            h.idle(kFrameIdleMs);
        requested.clear();
    }

    // Requests made by this many frame idles.
    std::vector<gui::Rect> idle(int frameIdles)
    {
        requested.clear();
        for (int i = 0; i < frameIdles; ++i)
            h.idle(kFrameIdleMs);
        return requested;
    }

    // The fans' rectangles in the window.
    std::vector<gui::Rect> fanRects()
    {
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

int64_t areaOf(const std::vector<gui::Rect>& rects)
{
    int64_t area = 0;
    for (const gui::Rect& r : rects)
        area += int64_t(r.width()) * r.height();
    return area;
}

bool insideOneOf(const gui::Rect& r, const std::vector<gui::Rect>& areas)
{
    for (const gui::Rect& a : areas)
        if (r.intersection(a) == r)
            return true;
    return false;
}

TEST(Redraw, AnIdleEditorRepaintsOnlyWhatChanged)
{
    struct Case
    {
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

// The window as JUCE keeps it: painted whole once, then only where the editor asks.
struct EmulatedWindow
{
    explicit EmulatedWindow(EditorHarness& h) : h(h)
    {
        h.editor().withEditor([&](ObelvEdit& e) {
            e.getFrame()->setRepaintObserver([this](const gui::Rect& r) { pending.push_back(r); });
            screen = e.getFrame()->render();
        });
        pending.clear();
    }
    ~EmulatedWindow()
    {
        h.editor().withEditor([](ObelvEdit& e) { e.getFrame()->setRepaintObserver({}); });
    }

    // Paints what was asked (a paint may ask for more) and answers the pixels that differ from a
    // full paint of the editor now.
    int differingPixels()
    {
        int differing = 0;
        h.editor().withEditor([&](ObelvEdit& e) {
            gui::Frame& frame = *e.getFrame();
            while (!pending.empty()) {
                const gui::Rect r = pending.back();
                pending.pop_back();
                frame.paint(*screen, r);
            }
            const auto full = frame.render();
            pending.clear(); // a full paint asks for nothing the emulated window lacks
            for (int y = 0; y < full->getHeight(); ++y)
                for (int x = 0; x < full->getWidth(); ++x)
                    differing += full->pixelAt(x, y) != screen->pixelAt(x, y) ? 1 : 0;
        });
        return differing;
    }

    EditorHarness& h;
    std::unique_ptr<gui::OffscreenContext> screen;
    std::vector<gui::Rect> pending;
};

TEST(Redraw, TheWindowShowsWhatAFullPaintShowsAfterEachChange)
{
    getPreferences()->setValue("fanson", 1);
    EditorHarness h;
    ASSERT_TRUE(h.open());
    EmulatedWindow window(h);
    struct Step
    {
        const char* name;
        const char* script;
    };
    gui::Point fan;
    h.editor().withEditor([&](ObelvEdit& e) {
        AAnim* a = e.getRootPanel()->getMultiPanel()->getFan(0);
        fan = {a->getAbsoluteX(true) + a->getWidth() / 2, a->getAbsoluteY(true) + a->getHeight() / 2};
    });
    const std::string clickFan = "click " + std::to_string(fan.x) + " " + std::to_string(fan.y) + "\nwait 200\n";
    const Step steps[] = {
        {"fans turning", "wait 200\n"},
        {"a note lights its key", "note on 60\nwait 100\n"},
        {"the key goes dark", "note off 60\nwait 300\n"},
        {"a value popup after resting on a knob", "move 586 185\nwait 1200\n"},
        {"the popup closes when the pointer leaves", "move 2000 2000\nwait 200\n"},
        {"MIDI learn on", "click 885 10\nwait 100\n"},
        {"the learn window opens", "click 586 185\nmove 2000 2000\nwait 200\n"},
        {"a controller reaches the window", "cc 7 100\nwait 200\n"},
        {"MIDI learn off closes the window", "click 885 10\nwait 200\n"},
        {"a click stops the fans", clickFan.c_str()},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(runScript(h, step.script)) << step.name;
        EXPECT_EQ(window.differingPixels(), 0) << step.name;
    }
}

TEST(Redraw, TheWidgetClockIsTheMonotonicClock)
{
    // Intervals read a clock that a step of the system time cannot move backwards.
    const int64_t steady = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
    EXPECT_NEAR(double(getMilliseconds()), double(steady), 1000.0);
}

} // namespace
} // namespace obel
