// The editor in a plug-in instance, without a window: open, idle cadence, page switch, calls from
// the plug-in on the message thread and on other threads, the root panel's cover and pages, closing.
#include "gui/editor/ObelBar.h"
#include "gui/editor/ObelGuiInterface.h"
#include "gui/editor/ObelPanel.h"
#include "gui/editor/ObelvEdit.h"
#include "gui/widgets/AFrame.h"
#include "gui/widgets/AParameterReceptor.h"
#include "gui/widgets/BitmapCache.h"
#include "platform/gui/DrawContext.h"
#include "platform/gui/MessageThread.h"
#include "plugin/Obelv.h"
#include "parameters/ParameterIds.h"
#include "tools/editorshot/EditorHarness.h"
#include "presets/PresetDatabase.h"
#include "tests/support/presets/BankFileFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace obel {
namespace {

using vst2::HostOpcode;

// One delivered change, as a receptor saw it.
struct Received {
    int id;
    float value;
};

// Registered on the message thread; the log is read by the test after a synchronous call.
struct RecordingReceptor : AParameterReceptor {
    // Fails the test if a change arrives off the message thread; the vector has no lock and
    // depends on that.
    void parameterChanged(int id, float value) override {
        EXPECT_TRUE(MessageThread::isCurrentThread()) << "widgets hear of changes on the message thread only";
        received.push_back({id, value});
    }
    std::vector<Received> received;
};

// Registration has to happen on the message thread, so it goes through withEditor.
void addReceptor(EditorHarness& h, int id, RecordingReceptor& receptor) {
    h.editor().withEditor([&](ObelvEdit& e) { e.getGuiInterface()->addReceptor(id, &receptor); });
}

// Runs read on the message thread through withEditor and carries its result back; T must be
// default-constructible, since result starts as T{}.
template <typename T, typename F>
T onMessageThread(EditorHarness& h, F read) {
    T result{};
    h.editor().withEditor([&](ObelvEdit& e) { result = read(e); });
    return result;
}

TEST(Editor, OpensAtTheFixedSizeAndSwitchesThePageAtTheFirstIdle) {
    EditorHarness h;
    vst2::ERect* rect = nullptr;
    ASSERT_TRUE(h.editor().getRect(&rect));
    // The size is fixed at 1008 × 608 before any open.
    EXPECT_EQ(rect->right - rect->left, 1008);
    EXPECT_EQ(rect->bottom - rect->top, 608);
    EXPECT_FALSE(h.editor().open(nullptr)) << "no parent window: no editor";
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display != nullptr ? display : "";
    // DISPLAY is removed for one call and restored afterwards, so later tests see the caller's
    // display; a variable that was unset stays unset.
    unsetenv("DISPLAY");
    // A non-null parent handle is passed, so only the missing display can make open fail.
    EXPECT_FALSE(h.editor().open(reinterpret_cast<void*>(uintptr_t{0x400001}))) << "no X display: no editor";
    if (display != nullptr) setenv("DISPLAY", saved.c_str(), 1);

    // openHeadless builds the editor without a window; the page switch waits for the first idle.
    ASSERT_TRUE(h.editor().openHeadless());
    EXPECT_EQ(onMessageThread<int>(h, [](ObelvEdit& e) { return e.getRootPanel()->getChildCount(); }), 0)
        << "nothing shown before the first idle";
    h.editor().openHeadless();  // a second open before any idle keeps the pending switch
    h.host().clearCalls();
    h.idle();
    EXPECT_EQ(onMessageThread<int>(h, [](ObelvEdit& e) { return e.getRootPanel()->getChildCount(); }), 5);
    // The size request is made at the idle, not during open, and only once despite the two opens.
    const auto sizes = h.host().callsWith(HostOpcode::SizeWindow);
    ASSERT_EQ(sizes.size(), 1u) << "one size request, sent at the host's idle";
    // The request carries the width as index and the height as value.
    EXPECT_EQ(sizes[0].index, 1008);
    EXPECT_EQ(sizes[0].value, 608);
    EXPECT_EQ(sizes[0].thread, std::this_thread::get_id()) << "on the host's thread";
    const auto image = h.shot();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), 1008);
    EXPECT_EQ(image->getHeight(), 608);
}

TEST(Editor, FrameIdleCadenceAndDatabaseSynchronisation) {
    struct Case {
        int stepMs;
        int idles;
        int minFrameIdles;
        int maxFrameIdles;
    };
    // The cases fit a frame idle whenever at least 34 ms have passed since the last one: 50 and 34
    // ms steps give one per idle, 33 ms steps one every second idle (66 ms), 6 of 12, and 10 ms
    // steps one every fourth (40 ms), 9 or 10 of 40.
    const Case cases[] = {{50, 20, 20, 20}, {10, 40, 9, 10}, {34, 10, 10, 10}, {33, 12, 6, 6}};
    for (const Case& c : cases) {
        EditorHarness h;
        ASSERT_TRUE(h.open());
        const int before = h.editor().getFrameIdleCount();
        for (int i = 0; i < c.idles; ++i) h.idle(c.stepMs);
        const int frameIdles = h.editor().getFrameIdleCount() - before;
        EXPECT_GE(frameIdles, c.minFrameIdles) << c.stepMs << " ms apart";
        EXPECT_LE(frameIdles, c.maxFrameIdles) << c.stepMs << " ms apart";
    }
    EditorHarness h;
    ASSERT_TRUE(h.open());  // idle 1
    std::vector<int> syncIdles;
    // Counting starts at idle 2 because open counts as idle 1; syncs at 2, 44 and 86 mean one look
    // at the library every 42 idles.
    for (int idle = 2; idle <= 90; ++idle) {
        const int before = h.editor().getDatabaseSyncCount();
        h.idle();
        if (h.editor().getDatabaseSyncCount() != before) syncIdles.push_back(idle);
    }
    EXPECT_EQ(syncIdles, (std::vector<int>{2, 44, 86}));
}

// Another process's change of the library shows in an open editor at its next look at the library,
// within 42 idles (a second and a half at the editor's pace).
TEST(Editor, AnotherProcessesChangeOfTheLibraryShowsAtTheNextLook) {
    EditorHarness h;
    ASSERT_TRUE(h.open());
    const auto banks = [&h] {
        // The bank count is read under the library's access mutex, so it never sees the database
        // halfway through an update.
        const std::lock_guard<RankedRecursiveMutex> library(PresetDatabase::accessMutex());
        return h.plugin().getBankCount();
    };
    const int before = banks();
    // The bank is imported by a separate process, so this editor can learn of it only through its
    // periodic look at the library.
    const std::string file = PathSettings().dataFolder(true) + "/../other.kvt2";
    test::writeBytes(file, test::brassBankFile("Elsewhere"));
    const std::string command = std::string("\"") + OBEL_LIBRARY_PROCESS + "\" import \"" + file + "\" > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    int idles = 0;
    // Idles until the count moves or 90 idles pass; the bound of 43 allows one 42-idle period plus
    // the idle on which the look happens.
    while (banks() == before && idles < 90) {
        h.idle();
        ++idles;
    }
    EXPECT_EQ(banks(), before + 1);
    EXPECT_LE(idles, 43);
}

TEST(Editor, ChangesFromTheMessageThreadArriveAtOnceAndFromOthersOnceAtTheNextIdle) {
    EditorHarness h;
    ASSERT_TRUE(h.open());
    RecordingReceptor low, high, seven;
    addReceptor(h, 517, low);
    addReceptor(h, 520, high);
    addReceptor(h, 7, seven);

    // Set on the message thread, the change echoes to the receptor inside the call.
    h.editor().withEditor([](ObelvEdit& e) { e.setParameter(517, 0.25f); });
    EXPECT_EQ(low.received.size(), 1u) << "the echo on the message thread is immediate";

    // This thread: the plug-in stores each value and marks its id for the editor.
    h.plugin().setParameter(520, 0.5f);
    // 517 is set twice before the idle; only its mark remains, and the receptor gets the value
    // stored at idle time, 0.125.
    h.plugin().setParameter(517, 0.5f);
    h.plugin().setParameter(517, 0.125f);
    // 100007 lies past every parameter; the receptor on 7 must stay silent for it.
    h.editor().setParameter(100007, 0.75f);
    h.editor().setParameter(100007, 0.5f);
    EXPECT_EQ(low.received.size(), 1u) << "nothing reaches a widget off the message thread";
    // One idle delivers each marked id once.
    h.idle();
    ASSERT_EQ(low.received.size(), 2u) << "each marked id once";
    EXPECT_EQ(low.received[1].value, 0.125f) << "the value the program holds";
    ASSERT_EQ(high.received.size(), 1u);
    EXPECT_EQ(high.received[0].value, 0.5f);
    EXPECT_TRUE(seven.received.empty()) << "an id past every parameter reaches no widget";
    // Marks are cleared when served, so a second idle delivers nothing new.
    h.idle();
    EXPECT_EQ(low.received.size(), 2u) << "served once";
}

// Changes arrive in id order, whatever order they were set in.
// Making the instrument and opening its editor are no edits: the host hears of no automation.
TEST(Editor, CreationAndOpeningReportNoAutomation) {
    EditorHarness h;
    ASSERT_TRUE(h.open());
    // Half a second of editor activity after opening must still send the host no Automate call.
    h.advance(500);
    EXPECT_TRUE(h.host().callsWith(HostOpcode::Automate).empty());
}

TEST(Editor, MarkedIdsAreServedInIdOrder) {
    EditorHarness h;
    ASSERT_TRUE(h.open());
    RecordingReceptor log;
    for (int id : {3, 517, 1000, 2061}) addReceptor(h, id, log);
    // Set in descending id order from this thread; delivery at the idle must be ascending.
    h.plugin().setParameter(2061, 2.0f);
    h.plugin().setParameter(1000, 1.0f);
    h.plugin().setParameter(517, 0.5f);
    h.plugin().setParameter(3, 0.25f);
    h.idle();
    std::vector<int> ids;
    for (const Received& r : log.received) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<int>{3, 517, 1000, 2061}));
}

// The Sound MAP switch's echo comes from the audio thread while the host plays: it toggles the
// window once, at the next idle, and is not sent again by later idles.
TEST(Editor, TheSoundMapEchoFromAnotherThreadTogglesTheWindowOnce) {
    EditorHarness h;
    ASSERT_TRUE(h.open());
    const auto shown = [&] {
        return onMessageThread<bool>(h, [](ObelvEdit& e) { return e.getToolbar()->hasSoundMapWindow(); });
    };
    // Set from this thread, 2144 is only marked; the window opens at the next idle.
    h.editor().setParameter(2144, 1.0f);
    EXPECT_FALSE(shown());
    h.idle();
    EXPECT_TRUE(shown());
    // Five more idles leave it open, so the mark is not served twice, which would toggle the
    // window shut.
    for (int i = 0; i < 5; ++i) h.idle();
    EXPECT_TRUE(shown()) << "not toggled again";
    // A later mark for another id does not bring 2144 along again.
    h.plugin().setParameter(517, 0.5f);
    h.idle();
    EXPECT_TRUE(shown()) << "other ids do not bring it along";
}

// Pixels that differ between two pictures of the same size.
int differingPixels(const gui::OffscreenContext& a, const gui::OffscreenContext& b) {
    // Pictures of different sizes give -1, which fails any comparison with 0.
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight()) return -1;
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x) count += a.pixelAt(x, y) != b.pixelAt(x, y) ? 1 : 0;
    return count;
}

// A storm of sets from another thread between two idles (a host automating every parameter, a
// restore): nothing is lost or toggled. The Sound MAP window stays shut, and the picture equals
// one of the same values set calmly.
TEST(Editor, FiveThousandSetsFromAnotherThreadBetweenTwoIdles) {
    // The fixed seed 31 makes the storm the same on every run.
    std::mt19937 random(31);
    std::uniform_int_distribution<int> anyId(0, kHostParameterCount - 1);
    std::uniform_real_distribution<float> anyValue(0.0f, 1.0f);
    std::vector<std::pair<int, float>> sets;
    std::map<int, float> last;
    for (int i = 0; i < 5000; ++i) {
        sets.emplace_back(anyId(random), anyValue(random));
        // last keeps only the final value per id, the state both editors must end in.
        last[sets.back().first] = sets.back().second;
    }

    EditorHarness stormy, calm;
    ASSERT_TRUE(stormy.open());
    ASSERT_TRUE(calm.open());
    // All 5000 sets come from a thread other than the message thread and finish before the single
    // idle.
    std::thread other([&] {
        for (const auto& [id, value] : sets) stormy.plugin().setParameter(id, value);
    });
    other.join();
    stormy.idle();
    // The calm editor gets only the final values, on the message thread, each echoed at once, and
    // then one idle.
    calm.editor().withEditor([&](ObelvEdit&) {
        for (const auto& [id, value] : last) calm.plugin().setParameter(id, value);
    });
    calm.idle();

    for (EditorHarness* h : {&stormy, &calm})
        EXPECT_FALSE(onMessageThread<bool>(*h, [](ObelvEdit& e) { return e.getToolbar()->hasSoundMapWindow(); }));
    // Stored values must match id by id before the pictures are compared pixel by pixel.
    for (const auto& [id, value] : last)
        ASSERT_EQ(stormy.plugin().getParameter(id), calm.plugin().getParameter(id)) << id;
    const auto a = stormy.shot(), b = calm.shot();
    EXPECT_EQ(differingPixels(*a, *b), 0);
}

TEST(Editor, KeyLightsFromAnyThread) {
    EditorHarness h;
    ASSERT_TRUE(h.open());
    const auto lit = [&](int key) {
        return onMessageThread<bool>(h, [key](ObelvEdit& e) { return e.getRootPanel()->isKeyLit(key); });
    };
    struct Case {
        int key;
        bool lights;
    };
    // Keys light only from 36 to 96; 35 and 97 stay dark.
    const Case cases[] = {{35, false}, {36, true}, {60, true}, {96, true}, {97, false}};
    for (const Case& c : cases) {
        // Off the message thread a note-on only raises a flag, so the key stays dark until the
        // idle.
        h.editor().noteOn(c.key);  // this thread: a flag until the idle
        EXPECT_FALSE(lit(c.key));
        h.idle();
        EXPECT_EQ(lit(c.key), c.lights) << c.key;
        // On the message thread a note-off clears the light inside the call.
        h.editor().withEditor([&](ObelvEdit& e) { e.noteOff(c.key); });
        EXPECT_FALSE(lit(c.key)) << "released at once on the message thread";
    }
    h.editor().noteOff(-1);  // all notes off: nothing to light or clear
}

// The audio thread plays a chord and lets it go while the editor lights the keys: every release
// is shown, also one that comes while the idle handles that key.
TEST(Editor, NoReleaseIsLostWhileTheIdleLightsTheKeys) {
    EditorHarness h;
    ASSERT_TRUE(h.open());
    const auto litKeys = [&] {
        return onMessageThread<int>(h, [](ObelvEdit& e) {
            int lit = 0;
            // Counts lit keys over the whole lightable range, 36 to 96.
            for (int key = 36; key <= 96; ++key) lit += e.getRootPanel()->isKeyLit(key) ? 1 : 0;
            return lit;
        });
    };
    int stillLit = 0;
    // Up to 300 rounds race an audio thread against 1 ms idles; the loop stops at the first round
    // that leaves a key lit.
    for (int round = 0; round < 300 && stillLit == 0; ++round) {
        std::atomic<bool> released{false};
        std::thread audio([&] {
            for (int key = 36; key <= 96; ++key) h.editor().noteOn(key);
            for (int key = 36; key <= 96; ++key) h.editor().noteOff(key);
            released = true;
        });
        while (!released) h.idle(1);
        audio.join();
        // One idle after the join serves any release still marked.
        h.idle(1);
        stillLit = litKeys();
    }
    EXPECT_EQ(stillLit, 0) << "keys still lit after their release";
}

TEST(Editor, CoverSlidesOneStepPerFrameIdle) {
    EditorHarness h;
    ASSERT_TRUE(h.open());
    const auto position = [&] {
        return onMessageThread<int>(h, [](ObelvEdit& e) { return e.getRootPanel()->getCoverPosition(); });
    };
    // Eight idles let the cover settle at position 0.
    for (int i = 0; i < 8; ++i) h.idle();
    ASSERT_EQ(position(), 0);
    // With 2088 at 1 the cover opens one step per frame idle and stops at 6; set back to 0 it
    // closes one step per idle down to 0.
    h.plugin().setParameter(2088, 1.0f);
    std::vector<int> opening;
    for (int i = 0; i < 7; ++i) {
        h.idle();
        opening.push_back(position());
    }
    EXPECT_EQ(opening, (std::vector<int>{1, 2, 3, 4, 5, 6, 6}));
    h.plugin().setParameter(2088, 0.0f);
    std::vector<int> shutting;
    for (int i = 0; i < 6; ++i) {
        h.idle();
        shutting.push_back(position());
    }
    EXPECT_EQ(shutting, (std::vector<int>{5, 4, 3, 2, 1, 0}));

    // The background follows id 2089 while the cover rests.
    h.idle();
    // 2089 set while the cover rests at 0 must switch the background at the next idle to the
    // bitmap with id 1001.
    h.plugin().setParameter(2089, 1.0f);
    h.idle();
    EXPECT_EQ(
        onMessageThread<const gui::Bitmap*>(h, [](ObelvEdit& e) { return e.getRootPanel()->getCurrentBackground(); }),
        onMessageThread<const gui::Bitmap*>(h, [](ObelvEdit&) { return getBitmap(1001); }));
    EXPECT_EQ(position(), 0);
}

TEST(Editor, PagesAndTheAboutWindow) {
    EditorHarness h;
    ASSERT_TRUE(h.open());
    h.editor().withEditor([](ObelvEdit& e) {
        ObelPanel* root = e.getRootPanel();
        // showAboutWindow toggles: the first call opens the window, a second closes it.
        root->showAboutWindow();
        EXPECT_TRUE(root->isAboutOpen());
        root->showAboutWindow();
        EXPECT_FALSE(root->isAboutOpen()) << "a second call closes it";
        root->showAboutWindow();
        // Switching to the compact page closes an open about window; the compact page then refuses
        // to open one and holds 2 children.
        root->showPage(ObelPanel::kCompactPage, false);
        EXPECT_FALSE(root->isAboutOpen()) << "switching page closes it";
        root->showAboutWindow();
        EXPECT_FALSE(root->isAboutOpen()) << "the compact page has none";
        EXPECT_EQ(root->getChildCount(), 2);
    });
    h.idle();
    auto image = h.shot();
    // The compact height of 329 applies after the idle, together with a size request to the host
    // of that height.
    EXPECT_EQ(image->getHeight(), 329);
    EXPECT_EQ(h.host().callsWith(HostOpcode::SizeWindow).back().value, 329);

    // A deferred switch happens at the panel's next idle.
    h.editor().withEditor([](ObelvEdit& e) { e.getGuiInterface()->showPage(ObelPanel::kFullPage); });
    EXPECT_EQ(onMessageThread<int>(h, [](ObelvEdit& e) { return e.getRootPanel()->getPage(); }), 1);
    h.idle();
    EXPECT_EQ(onMessageThread<int>(h, [](ObelvEdit& e) { return e.getRootPanel()->getPage(); }), 0);
    EXPECT_EQ(h.shot()->getHeight(), 608);
}

TEST(Editor, CloseTwiceAndReopen) {
    EditorHarness h;
    ASSERT_TRUE(h.open());
    h.editor().withEditor([](ObelvEdit& e) { e.getRootPanel()->showPage(ObelPanel::kCompactPage, false); });
    h.close();
    // A second close is harmless; afterwards the frame is gone and no GUI interface remains.
    h.close();
    EXPECT_EQ(onMessageThread<gui::Frame*>(h, [](ObelvEdit& e) { return e.getFrame(); }), nullptr);
    EXPECT_EQ(ObelGuiInterface::instanceCount(), 0) << "interfaces go with the window";
    // While closed, the parameter and the note-on are dropped, so after reopening key 60 is not
    // lit.
    h.editor().setParameter(517, 0.5f);  // closed: dropped, nothing queued
    h.editor().noteOn(60);
    ASSERT_TRUE(h.open());
    // Open resets to page 0 although the editor was closed on the compact page.
    EXPECT_EQ(h.editor().getPage(), 0) << "open resets the page outside the maker's wrapper";
    EXPECT_EQ(h.shot()->getHeight(), 608);
    EXPECT_FALSE(onMessageThread<bool>(h, [](ObelvEdit& e) { return e.getRootPanel()->isKeyLit(60); }));
}

TEST(Editor, AHostThatKeepsViewsGetsTheSameViewsShownAgain) {
    EditorHarness h;
    // With this host the editor keeps its frame control and toolbar across a close, detached, and
    // links them to the new frame on reopen, showing again what close hid.
    h.host().setVendorString("DigitalPerformer");
    ASSERT_TRUE(h.open());
    AFrame* control = onMessageThread<AFrame*>(h, [](ObelvEdit& e) { return e.getFrameControl(); });
    ObelBar* bar = onMessageThread<ObelBar*>(h, [](ObelvEdit& e) { return e.getToolbar(); });
    h.close();
    EXPECT_EQ(onMessageThread<AFrame*>(h, [](ObelvEdit& e) { return e.getFrameControl(); }), control)
        << "kept, detached";
    ASSERT_TRUE(h.open());
    h.editor().withEditor([&](ObelvEdit& e) {
        EXPECT_EQ(e.getFrameControl(), control);
        EXPECT_EQ(e.getToolbar(), bar);
        EXPECT_EQ(control->getParentFrame(), e.getFrame()) << "linked to the new frame";
        EXPECT_EQ(control->getFrame(), e.getFrame());
        EXPECT_EQ(bar->getFrame(), e.getFrame());
        ObelPanel* root = e.getRootPanel();
        for (int i = 0; i < root->getChildCount(); ++i)
            EXPECT_TRUE(root->getChild(i)->isVisible()) << "what close hid shows again";
    });
}

TEST(Editor, RoundsOfOpenIdleCloseAndAClosedPluginWithItsEditorOpen) {
    EditorHarness h;
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(h.open());
        // 2088 alternates, so the cover moves while each round opens, idles twice and closes.
        h.plugin().setParameter(2088, round % 2 ? 1.0f : 0.0f);
        h.idle();
        h.idle();
        h.close();
    }
    // Left open, so the harness closes the plug-in while its editor is open.
    ASSERT_TRUE(h.open());  // the harness closes the plug-in with this editor open
    h.idle();
}

// Host-thread chunk and parameter calls while the editor idles (run under TSan by hand).
TEST(Editor, HostThreadCallsAgainstEditorIdles) {
    EditorHarness h;
    ASSERT_TRUE(h.open());
    RecordingReceptor receptor;
    addReceptor(h, 2088, receptor);
    void* data = nullptr;
    const int32_t size = h.plugin().getChunk(&data, false);
    // The chunk bytes are copied into a vector that the host thread replays on every 16th of its
    // 3000 iterations.
    const std::vector<char> chunk(static_cast<char*>(data), static_cast<char*>(data) + size);
    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int i = 0; i < 3000; ++i) {
            h.plugin().setParameter(2088, (i % 2) ? 1.0f : 0.0f);
            if (i % 16 == 0) h.plugin().setChunk(const_cast<char*>(chunk.data()), size, false);
        }
        done = true;
    });
    int idles = 0;
    // Idles every 17 ms until the host thread is done and at least 50 idles have run.
    for (; !done || idles < 50; ++idles) h.idle(17);
    host.join();
    // One idle after the join serves the last mark, so the receptor must end on the stored value.
    h.idle();
    EXPECT_FALSE(receptor.received.empty()) << idles << " idles";
    const float last = h.plugin().getParameter(2088);
    EXPECT_FLOAT_EQ(receptor.received.back().value, last) << "the widget ends on the stored value";
}

}  // namespace
}  // namespace obel
