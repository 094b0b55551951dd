// The instrument's editor: the window in the host, the widget tree, and the plug-in's calls into it.
#pragma once

#include "gui/widgets/InstrumentInterface.h"
#include "platform/gui/View.h"
#include "platform/vst2/EditorBase.h"
#include "platform/vst2/IObelvEdit.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace obel {

namespace gui {
class Frame;
class IdleFallback;
class OffscreenContext;
}  // namespace gui

class AFrame;
class ObelBar;
class ObelGuiInterface;
class ObelInterface;
class ObelPanel;
class PendingChanges;

// Threads
// - Every JUCE component and widget lives on the plug-in's message thread. The host's open and close
//   run there synchronously (the host thread waits, holding no lock). The host's idle counts the
//   idles for the database check and sends the window-size request the tree made since, from the
//   host's thread; it posts one idle to the message thread only when the frame idle is due (34 ms
//   after the last) or the database check is (a second idle before it ran posts nothing more).
//   The toolbar, the changes from other threads and the MIDI-learn assignments are served at that
//   idle: the message thread sleeps between frame idles, and what it serves shows at the next one.
//   While a window is open and no host idle has come for 100 ms, the message thread runs that idle
//   itself every 100 ms (gui::IdleFallback), until host idles come again.
// - setParameter, noteOn, noteOff and refreshPresetDisplay from the message thread act at once
//   (widgets rely on the plug-in's echo of their own changes). From any other thread, the audio
//   thread included, they only mark the id pending or set atomic flags (nothing to overflow); the
//   next idle serves each marked id once, in id order, with the value the program record holds
//   (ids held outside the record with the last value marked). Only ids that were
//   set are served: the editor-only ids are never re-sent.
class ObelvEdit : public vst2::EditorBase, public gui::ControlListener, public IObelvEdit {
public:
    static constexpr int kWidth = 1008;
    static constexpr int kHeight = 608;
    static constexpr int kCompactHeight = 329;
    static constexpr int kFrameIdleIntervalMs = 34;
    static constexpr int kSyncIdleCount = 40;

    // The editor of that effect, reaching its plug-in through the port it owns.
    ObelvEdit(vst2::EffectBase* effect, std::unique_ptr<InstrumentInterface::Plugin> plugin);
    ~ObelvEdit() override;

    // ---- Host side (the host's UI thread) ----
    bool getRect(vst2::ERect** rect) override;
    // 0 without an X display or a parent window.
    bool open(void* parentWindow) override;
    void close() override;
    void idle() override;
    bool setKnobMode(int32_t mode) override;
    int getKnobMode() const { return knobMode.load(); }
    bool onWheel(float distance) override;

    // ---- Plug-in side (any thread, never blocks off the message thread) ----
    void setParameter(int id, float value) override;
    void noteOn(int key) override;
    void noteOff(int key) override;
    void refreshPresetDisplay() override;
    void closeSoundMapWindow() override;

    // ---- Without a window (tools and tests) ----
    // Builds the editor as open does, drawn into images only.
    bool openHeadless();
    // Runs one editor idle on the message thread and waits for it.
    void idleNow();
    // The window's current content, painted on the message thread.
    std::unique_ptr<gui::OffscreenContext> render();
    // Runs a function on the message thread with the editor's parts and waits.
    template <typename F>
    void withEditor(F function);

    // Message thread: the tree asks for a window size; sent to the host at its next idle.
    void requestWindowSize(int width, int height);
    // Message-thread views of the parts (null while closed).
    gui::Frame* getFrame() const { return frame; }
    AFrame* getFrameControl() const { return frameControl; }
    ObelPanel* getRootPanel() const { return rootPanel; }
    ObelBar* getToolbar() const { return toolbar; }
    ObelGuiInterface* getGuiInterface() const { return guiInterface; }
    ObelInterface* getPluginInterface() const { return pluginInterface; }
    int getPage() const { return page; }
    int getFrameIdleCount() const { return frameIdleCount; }
    int getDatabaseSyncCount() const { return databaseSyncCount; }

    void valueChanged(gui::Control*) override {}

private:
    struct HostFacts {
        bool audioUnitWrapper = false;
        bool proTools = false;
        bool digitalPerformer = false;
    };

    HostFacts readHostFacts();
    bool openOnMessageThread(void* parentWindow, const HostFacts& facts, bool headless);
    void closeOnMessageThread(const HostFacts& facts);
    void createViews(int x, int y);
    void countIdle();
    void runIdle();
    void servePending();
    void dispatchNow(int id, float value);
    void releaseViews();
    bool onMessageThread() const;
    bool runOnMessageThread(const std::function<void()>& function);

    std::unique_ptr<InstrumentInterface::Plugin> plugin;
    AFrame* frameControl = nullptr;
    ObelInterface* pluginInterface = nullptr;
    ObelGuiInterface* guiInterface = nullptr;
    ObelPanel* rootPanel = nullptr;
    ObelBar* toolbar = nullptr;
    gui::Frame* frame = nullptr;
    std::atomic<int32_t> idleCounter{0};       // host idles until the next database check
    std::atomic<bool> databaseSyncDue{false};  // set by the counting idle, served on the message thread
    int32_t page = 0;
    bool pageSwitchPending = false;
    std::atomic<int64_t> lastFrameIdle{0};  // written on the message thread, read by the host's idle
    vst2::ERect rect{0, 0, kHeight, kWidth};

    int frameIdleCount = 0;
    int databaseSyncCount = 0;
    std::atomic<int> knobMode{0};
    std::atomic<bool> idlePosted{false};
    std::atomic<bool> accepting{false};  // the tree exists or is being built: queue changes
    std::atomic<int> requestedWidth{0};
    std::atomic<int> requestedHeight{0};
    std::atomic<bool> sizeRequested{false};
    std::atomic<bool> presetRefreshPending{false};
    std::atomic<bool> keysChanged{false};
    std::atomic<uint8_t> keyLights[128] = {};
    std::unique_ptr<PendingChanges> pendingValues;    // parameter ids
    std::unique_ptr<gui::IdleFallback> idleFallback;  // runs while a window is open
    // Cleared at destruction: an idle posted but not yet run then does nothing.
    std::shared_ptr<std::atomic<bool>> alive;
};

template <typename F>
void ObelvEdit::withEditor(F function) {
    runOnMessageThread([this, &function] { function(*this); });
}

}  // namespace obel
