// The editor object: open, idle and close on the message thread, and the plug-in's calls into it.
#include "gui/editor/ObelvEdit.h"

#include "controlmaps/ControlMapBinding.h"
#include "gui/editor/ObelBar.h"
#include "gui/editor/ObelGuiInterface.h"
#include "gui/editor/ObelInterface.h"
#include "gui/editor/ObelPanel.h"
#include "gui/editor/PendingChanges.h"
#include "gui/widgets/AFrame.h"
#include "gui/widgets/BitmapCache.h"
#include "platform/gui/DrawContext.h"
#include "platform/gui/Frame.h"
#include "platform/gui/IdleFallback.h"
#include "parameters/ParameterIds.h"
#include "platform/gui/JuceGuiSupport.h"
#include "platform/gui/MessageThread.h"
#include "presets/PresetDatabase.h"

#include <cstdlib>

namespace obel {

namespace {
constexpr int kFixedEditorTop = 25;
}

ObelvEdit::ObelvEdit(vst2::EffectBase* effect, std::unique_ptr<InstrumentInterface::Plugin> plugin)
    : vst2::EditorBase(effect),
      plugin(std::move(plugin)),
      pendingValues(std::make_unique<PendingChanges>()),
      idleFallback(std::make_unique<gui::IdleFallback>([this] { runIdle(); })),
      alive(std::make_shared<std::atomic<bool>>(true)) {
    runOnMessageThread([] { retainBitmapCache(); });
}

ObelvEdit::~ObelvEdit() {
    alive->store(false);
    accepting = false;
    const HostFacts facts = readHostFacts();
    runOnMessageThread([this, &facts] {
        closeOnMessageThread(facts);
        releaseViews();  // what a host that keeps views across close left behind
        releaseBitmapCache();
    });
}

bool ObelvEdit::onMessageThread() const { return MessageThread::isCurrentThread(); }

// Without a running message thread (a process that never made the thread) the caller's thread is
// the only one and runs the function itself.
bool ObelvEdit::runOnMessageThread(const std::function<void()>& function) {
    if (MessageThread::callAndWait(function)) return true;
    function();
    return true;
}

ObelvEdit::HostFacts ObelvEdit::readHostFacts() {
    HostFacts facts;
    facts.audioUnitWrapper = plugin->isHostCorvaneAudioUnit();
    facts.proTools = plugin->isHostProTools();
    facts.digitalPerformer = plugin->isHostDigitalPerformer();
    return facts;
}

bool ObelvEdit::getRect(vst2::ERect** result) {
    *result = &rect;
    return true;
}

bool ObelvEdit::open(void* parentWindow) {
    const char* display = std::getenv("DISPLAY");
    if (parentWindow == nullptr || display == nullptr || *display == '\0') return false;
    const HostFacts facts = readHostFacts();
    bool opened = false;
    runOnMessageThread([&] { opened = openOnMessageThread(parentWindow, facts, false); });
    return opened;
}

bool ObelvEdit::openHeadless() {
    const HostFacts facts = readHostFacts();
    bool opened = false;
    runOnMessageThread([&] { opened = openOnMessageThread(nullptr, facts, true); });
    return opened;
}

bool ObelvEdit::openOnMessageThread(void* parentWindow, const HostFacts& facts, bool headless) {
    if (frame != nullptr) closeOnMessageThread(facts);
    accepting = true;
    if (pluginInterface == nullptr) pluginInterface = new ObelInterface(plugin.get(), this);
    if (guiInterface == nullptr) guiInterface = new ObelGuiInterface();
    pluginInterface->setGuiInterface(guiInterface);
    guiInterface->setInstrumentInterface(pluginInterface);
    if (!facts.audioUnitWrapper) page = 0;
    systemWindow = parentWindow;

    int x = 0, y = 0;
    plugin->getEditorOrigin(x, y);
    const int top = pluginInterface->useFixedEditorTop() ? kFixedEditorTop : y;
    // The first window on the display makes the tooltip window and the shared look.
    if (!headless) prepareJuceWindows();
    frame = new gui::Frame(x + kWidth, top + (page == 1 ? kCompactHeight : kHeight));
    if (!headless && !frame->open(parentWindow)) {
        delete frame;
        frame = nullptr;
        systemWindow = nullptr;
        accepting = frameControl != nullptr;
        return false;
    }
    {
        // The panels and the toolbar read the program, the current preset and the saved names,
        // which a chunk or a program change from the host's thread may be rewriting meanwhile.
        std::lock_guard<RankedRecursiveMutex> lock(plugin->uiOperationMutex());
        createViews(x, top);
    }
    // Views kept from a previous window (hosts that keep them across close) move to this frame.
    frameControl->setParentFrame(frame);
    if (rootPanel != nullptr) rootPanel->setVisible(true);
    frame->addView(frameControl);
    frame->addView(toolbar);
    for (auto& light : keyLights) light = 0;
    pageSwitchPending = true;
    // A window is painted at the idle only: where the host idles rarely or never, the fallback does.
    if (!headless) idleFallback->start();
    return true;
}

void ObelvEdit::createViews(int x, int y) {
    if (frameControl != nullptr) return;
    frameControl = new AFrame(gui::Rect{x, y + ObelBar::kHeight, x + kWidth, y + kHeight}, this, 0, {x, y}, frame,
                              pluginInterface, guiInterface);
    frameControl->setParentFrame(frame);
    rootPanel = new ObelPanel(frameControl, pluginInterface, guiInterface, page);
    rootPanel->setBounds(0, 0, kWidth, 600);
    frameControl->setRoot(rootPanel);
    toolbar = new ObelBar(gui::Rect{x, y, x + kWidth, y + ObelBar::kHeight}, getBitmap(ObelBar::kBackgroundBitmap),
                          pluginInterface, guiInterface);
}

void ObelvEdit::close() {
    const HostFacts facts = readHostFacts();
    runOnMessageThread([this, &facts] { closeOnMessageThread(facts); });
}

void ObelvEdit::closeOnMessageThread(const HostFacts& facts) {
    idleFallback->stop();
    if ((facts.proTools || facts.audioUnitWrapper) && rootPanel != nullptr) rootPanel->showPage(0, false);
    if (frameControl == nullptr) return;
    systemWindow = nullptr;
    if (rootPanel != nullptr) page = rootPanel->getPage();
    // Its dialogs go with the window, also where its views stay for the next open.
    if (toolbar != nullptr) toolbar->endDialogs();
    // The learn window goes before the panels it was opened on.
    if (pluginInterface != nullptr) pluginInterface->discardMidiLearnWindow();
    frameControl->prepareClose();
    const bool keepViews = facts.digitalPerformer;
    if (frame != nullptr) {
        frame->removeView(toolbar, !keepViews);
        frame->removeView(frameControl, !keepViews);
        delete frame;
        frame = nullptr;
    }
    if (keepViews) return;
    frameControl = nullptr;
    rootPanel = nullptr;
    toolbar = nullptr;
    accepting = false;
    delete pluginInterface;
    pluginInterface = nullptr;
    delete guiInterface;
    guiInterface = nullptr;
}

void ObelvEdit::releaseViews() {
    if (frame == nullptr) {
        delete toolbar;
        delete frameControl;
    }
    toolbar = nullptr;
    frameControl = nullptr;
    rootPanel = nullptr;
    delete pluginInterface;
    pluginInterface = nullptr;
    delete guiInterface;
    guiInterface = nullptr;
}

void ObelvEdit::idle() {
    idleFallback->hostIdled();
    if (sizeRequested.exchange(false)) plugin->sizeWindow(requestedWidth.load(), requestedHeight.load());
    if (!MessageThread::isRunning()) return;
    countIdle();
    // Waking the message thread for nothing at every host idle cost more than all the editor's
    // drawing: it wakes when the frame idle is due or the database check is.
    const bool frameIdleDue = getMilliseconds() - lastFrameIdle.load() >= kFrameIdleIntervalMs;
    if (!frameIdleDue && !databaseSyncDue.load()) return;
    if (idlePosted.exchange(true)) return;
    std::shared_ptr<std::atomic<bool>> token = alive;
    const bool posted = MessageThread::post([this, token] {
        if (!token->load()) return;
        idlePosted = false;
        runIdle();
    });
    if (!posted) idlePosted = false;
}

void ObelvEdit::idleNow() {
    countIdle();
    runOnMessageThread([this] { runIdle(); });
    if (sizeRequested.exchange(false)) plugin->sizeWindow(requestedWidth.load(), requestedHeight.load());
}

// From construction the first check comes at the second idle, then at every 42nd.
void ObelvEdit::countIdle() {
    if (idleCounter.fetch_sub(1) < 0) {
        idleCounter = kSyncIdleCount;
        databaseSyncDue = true;
    }
}

void ObelvEdit::runIdle() {
    {
        // Receptors read values of the program, which a chunk from the host's thread may be
        // rewriting meanwhile.
        std::lock_guard<RankedRecursiveMutex> lock(plugin->uiOperationMutex());
        servePending();
    }
    const int64_t now = getMilliseconds();
    const bool frameIdleDue = now - lastFrameIdle >= kFrameIdleIntervalMs;
    if (frameControl != nullptr && frame != nullptr) {
        const gui::Point mouse = frame->getCurrentMouseLocation();
        if (frameIdleDue && frameControl->isVisible()) {
            frameControl->idle(mouse.x, mouse.y);
            ++frameIdleCount;
        }
        if (toolbar != nullptr) toolbar->idle();
    }
    if (databaseSyncDue.exchange(false)) {
        if (PresetDatabase* database = PresetDatabase::instance()) database->syncWithOtherInstances();
        ++databaseSyncCount;
    }
    if (pageSwitchPending && rootPanel != nullptr) {
        pageSwitchPending = false;
        rootPanel->showPage(page, false);
    }
    if (frame != nullptr) frame->idle();
    if (frameIdleDue) lastFrameIdle = now;
    if (pluginInterface != nullptr) {
        pluginInterface->getControlMapHandler().processAssignments();
        pluginInterface->deleteClosedLearnWindow();
    }
}

std::unique_ptr<gui::OffscreenContext> ObelvEdit::render() {
    std::unique_ptr<gui::OffscreenContext> image;
    runOnMessageThread([this, &image] {
        if (frame != nullptr) image = frame->render();
    });
    return image;
}

void ObelvEdit::requestWindowSize(int width, int height) {
    requestedWidth = width;
    requestedHeight = height;
    sizeRequested = true;
}

bool ObelvEdit::setKnobMode(int32_t mode) {
    knobMode = mode;
    return true;
}

bool ObelvEdit::onWheel(float) { return false; }

// ---- Plug-in side ----

void ObelvEdit::dispatchNow(int id, float value) {
    if (guiInterface == nullptr) return;
    guiInterface->parameterChanged(id, value);
}

void ObelvEdit::setParameter(int id, float value) {
    if (onMessageThread()) {
        dispatchNow(id, value);
        return;
    }
    if (!accepting.load(std::memory_order_acquire)) return;
    pendingValues->mark(id, value);
}

void ObelvEdit::servePending() {
    // The record's value is the newest: a later set from another thread may have passed the mark.
    // Ids the record does not hold (the listen frequency, the editor-only ids, whose echo
    // comes from the audio thread while the host plays) take the value marked; they are served only
    // when they were set, never re-sent.
    pendingValues->takeEach(
        [this](int id, float marked) { dispatchNow(id, isAddressableId(id) ? plugin->getParameter(id) : marked); });
    if (keysChanged.exchange(false) && rootPanel != nullptr)
        for (int key = 0; key < 128; ++key) {
            // Taken and cleared in one step: a release that comes meanwhile stays for the next idle.
            const uint8_t state = keyLights[key].exchange(0, std::memory_order_relaxed);
            if (state == 1)
                rootPanel->noteOn(key);
            else if (state == 2)
                rootPanel->noteOff(key);
        }
    if (presetRefreshPending.exchange(false) && toolbar != nullptr) toolbar->requestPresetDisplayRefresh();
}

// Key states: 0 unchanged, 1 lit, 2 released since the last idle.
void ObelvEdit::noteOn(int key) {
    if (key < 0 || key > 127) return;
    if (onMessageThread()) {
        if (rootPanel != nullptr) rootPanel->noteOn(key);
        return;
    }
    keyLights[key].store(1, std::memory_order_relaxed);
    keysChanged.store(true, std::memory_order_release);
}

void ObelvEdit::noteOff(int key) {
    if (key < 0 || key > 127) return;
    if (onMessageThread()) {
        if (rootPanel != nullptr) rootPanel->noteOff(key);
        return;
    }
    keyLights[key].store(2, std::memory_order_relaxed);
    keysChanged.store(true, std::memory_order_release);
}

void ObelvEdit::refreshPresetDisplay() {
    if (onMessageThread() && toolbar != nullptr) {
        toolbar->requestPresetDisplayRefresh();
        return;
    }
    presetRefreshPending = true;
}

void ObelvEdit::closeSoundMapWindow() {
    runOnMessageThread([this] {
        if (toolbar != nullptr) toolbar->deleteSoundMapWindow();
    });
}

}  // namespace obel
