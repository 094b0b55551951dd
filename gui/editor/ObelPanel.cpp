// Root panel: pages, background choice, cover motion, about window and key lights.
#include "gui/editor/ObelPanel.h"

#include "gui/editor/ObelAboutWindow.h"
#include "gui/editor/ObelInterface.h"
#include "gui/editor/ObelKeyboardPanel.h"
#include "gui/editor/ObelModulationPanel.h"
#include "gui/editor/ObelPanelMulti.h"
#include "gui/editor/ObelVoicePanel.h"
#include "gui/widgets/AFrame.h"
#include "gui/widgets/BitmapCache.h"
#include "parameters/ParameterIds.h"
#include "platform/gui/Bitmap.h"

namespace obel {

namespace {

constexpr int kCoverId = kModulationMatrixOnId;    // modulation cover open above 0.5
constexpr int kSingleModeId = kSingleVoiceModeId;  // single mode above 0.5: background A
constexpr int kBackgroundA = 1001;
constexpr int kBackgroundB = 1003;
constexpr int kCompactBackground = 1004;
constexpr int kCoverBitmap = 1006;
constexpr int kShadowBitmap = 1007;
constexpr uint8_t kShadowAlpha = 128;

}  // namespace

// ---- ObTrap ----

ObTrap::ObTrap() : cover(getBitmap(kCoverBitmap)), shadow(getTransparentBitmap(kShadowBitmap)) {}

// The shadow band is painted before the cover frame, so the frame lands on top of it. The frame is
// chosen by moving the source y down by position * kFrameHeight: position 3 reads filmstrip rows
// 534 to 711.
void ObTrap::draw(DrawContext* context, int32_t atX, int32_t atY) {
    // Rows of the shadow below the cover's edge for the moving positions 2 to 5.
    struct Band {
        int top, bottom;
    };
    // There is one entry per cover position, and position must stay within 0..kPositions-1. idle
    // clamps it, and finishCoverMotion only ever assigns one of the two ends.
    static const Band bands[kPositions] = {{0, 0}, {0, 0}, {143, 167}, {95, 126}, {50, 68}, {29, 40}, {0, 0}};
    const Band& band = bands[position];
    // Entries whose bottom equals their top draw no shadow. For position 3 the half-transparent
    // band spans rows 95 to 126, from x + 6 to x + 260.
    if (band.bottom > band.top)
        shadow->drawAlphaBlend(*context, CRect{atX + 6, atY + band.top, atX + 260, atY + band.bottom}, {0, 0},
                               kShadowAlpha);
    cover->drawTransparent(*context, CRect::ofSize(atX, atY, width, height), {0, position * kFrameHeight});
}

// ---- ObelPanel ----

ObelPanel::ObelPanel(AFrame* frame, InstrumentInterface* instrument, ObelGuiInterface* gui, int page)
    : APanel(instrument, gui), frameControl(frame), obelGui(gui), page(page) {
    // The frame is kept twice: in the base class's frame member, and in frameControl, which
    // showPage uses to resize the content area.
    this->frame = frame;
    // gui may be null. In that case no listener, root or receptor is registered, and the
    // destructor skips the matching removals.
    if (gui != nullptr) {
        gui->setVoiceEditListener(this);
        gui->setRootPanel(this);
    }
    // The cover starts already at its resting end. updateBackground then sets coverMotion toward
    // that same end, so the first idle finds the end reached and clears the motion without a
    // slide.
    coverPosition = instrument->getParameter(kCoverId) > 0.5f ? ObTrap::kPositions - 1 : 0;

    backgroundA = getBitmap(kBackgroundA);
    backgroundB = getBitmap(kBackgroundB);
    compactBackground = getBitmap(kCompactBackground);
    coverBitmap = getBitmap(kCoverBitmap);
    shadowBitmap = getBitmap(kShadowBitmap);
    // Pixels of this colour in the cover filmstrip are not painted by drawTransparent.
    coverBitmap->setTransparentColour(gui::kMagenta);
    // This runs before any section panel exists; updateBackground reads only instrument parameters
    // and the bitmaps loaded above.
    updateBackground();

    multiPanel = new ObelPanelMulti(instrument, gui);
    voicePanel = new ObelVoicePanel(instrument, gui);
    keyboardPanel = new ObelKeyboardPanel(instrument, gui);
    modulationPanel = new ObelModulationPanel(instrument, gui);
    topStrip = new APanel();
    aboutWindow = new ObelAboutWindow(instrument, gui);
    cover = new ObTrap();

    // The height of 178 equals kFrameHeight, one frame of the cover filmstrip.
    cover->setBounds(22, 134, 272, 178);
    cover->setCoverPosition(coverPosition);
    topStrip->setBounds(0, 0, kWidth, 33);
    multiPanel->setBounds(0, 0, kWidth, 128);
    // The modulation and voice panels sit side by side under the 128-row multi strip: 290 + 718 =
    // 1008 = kWidth.
    modulationPanel->setBounds(0, 128, 290, 184);
    voicePanel->setBounds(290, 128, 718, 184);

    if (gui != nullptr) {
        gui->addReceptor(kCoverId, this);
        gui->addReceptor(kSingleModeId, this);
    }
}

// Receptors are removed before any section is deleted. The root panel is cleared only if it still
// points at this panel.
ObelPanel::~ObelPanel() {
    // A popup or range window still open belongs to a section that goes below.
    closeModal(nullptr);
    if (obelGui != nullptr) {
        obelGui->removeReceptor(kCoverId, this);
        obelGui->removeReceptor(kSingleModeId, this);
        if (obelGui->getRootPanel() == this) obelGui->setRootPanel(nullptr);
        obelGui->setVoiceEditListener(nullptr);
    }
    // Children are detached before their objects are freed.
    removeAllChildren();
    delete multiPanel;
    delete voicePanel;
    delete keyboardPanel;
    delete modulationPanel;
    delete topStrip;
    delete aboutWindow;
    delete cover;
}

// The compact page returns early and leaves coverMotion untouched. On the full page, every call
// re-aims the cover at ±1, even when it already rests at that end; idle then stops it on its next
// call.
void ObelPanel::updateBackground() {
    if (page == kCompactPage) {
        currentBackground = compactBackground;
        return;
    }
    currentBackground = instrument->getParameter(kSingleModeId) > 0.5f ? backgroundA : backgroundB;
    coverMotion = instrument->getParameter(kCoverId) > 0.5f ? 1 : -1;
}

// A deferred call only records the page, and idle switches it later. A second deferred call made
// before that replaces the first.
void ObelPanel::showPage(int newPage, bool deferred) {
    if (deferred) {
        pendingPage = newPage;
        pagePending = true;
        return;
    }
    // Leaving the full page also closes the about window, which saves the tuning preferences if
    // the window was open.
    if (page == kFullPage) {
        closeAboutWindow();
        removeChild(cover);
        removeChild(multiPanel);
        removeChild(voicePanel);
        removeChild(keyboardPanel);
        removeChild(modulationPanel);
    } else {
        removeChild(keyboardPanel);
        removeChild(topStrip);
    }
    if (newPage == kFullPage) {
        page = kFullPage;
        // Coming back to the full page puts the cover at its resting end rather than replaying a
        // slide.
        coverPosition = instrument->getParameter(kCoverId) > 0.5f ? ObTrap::kPositions - 1 : 0;
        cover->setCoverPosition(coverPosition);
        updateBackground();
        keyboardPanel->setBounds(0, 312, kWidth, 275);
        addChild(multiPanel);
        addChild(voicePanel);
        addChild(keyboardPanel);
        addChild(modulationPanel);
        // The cover is added after the modulation panel it lies over.
        addChild(cover);
        if (frameControl != nullptr) frameControl->setContentSize(kWidth, kFullHeight, -1);
    } else if (newPage == kCompactPage) {
        page = kCompactPage;
        updateBackground();
        keyboardPanel->setBounds(0, 33, kWidth, 275);
        addChild(keyboardPanel);
        addChild(topStrip);
        if (frameControl != nullptr) frameControl->setContentSize(kWidth, kCompactHeight, -1);
    }
    keyboardPanel->invalidate();
    invalidate();
}

// The cover moves one position per call. With coverMotion 1 from position 4, two calls reach 6 and
// the third clears the motion. That stopping call returns early, so a pending page and the base
// idle wait one more call.
void ObelPanel::idle() {
    if (coverMotion != 0) {
        const int end = coverMotion > 0 ? ObTrap::kPositions - 1 : 0;
        if (coverPosition == end) {
            coverMotion = 0;
            cover->setCoverPosition(coverPosition);
            cover->invalidate();
            return;
        }
        coverPosition = std::clamp(coverPosition + coverMotion, 0, ObTrap::kPositions - 1);
        cover->setCoverPosition(coverPosition);
        cover->invalidate();
        invalidate();
    }
    if (pagePending) {
        pagePending = false;
        showPage(pendingPage, false);
    }
    APanel::idle();
}

// Adding kToolbarHeight makes the panel's row 0 read bitmap row 21, below the rows the toolbar
// takes.
void ObelPanel::drawBackground(DrawContext* context, const CRect& rect, gui::Point offset, uint8_t alpha) {
    if (currentBackground == nullptr) return;
    currentBackground->drawAlphaBlend(*context, rect, {x + offset.x, y + offset.y + kToolbarHeight}, alpha);
}

// The about window acts as a toggle: a second call closes it. The compact page ignores the call.
void ObelPanel::showAboutWindow() {
    if (page == kCompactPage) return;
    if (aboutOpen) {
        closeAboutWindow();
        return;
    }
    // The window is centred: a 400-wide window in the 1008-wide panel lands at x = (1008 - 400) /
    // 2 = 304.
    aboutWindow->setPosition((width - aboutWindow->getWidth()) / 2, (height - aboutWindow->getHeight()) / 2);
    addChild(aboutWindow);
    aboutOpen = true;
    // The about window takes over the hover target only if some child was active, and that child
    // gets mouseExited first.
    if (active != nullptr) {
        active->mouseExited();
        active = aboutWindow;
    }
}

// When the window is not open, only the removal and the repaint take place. Preferences are saved
// only on a real close, and only when the instrument is an ObelInterface.
void ObelPanel::closeAboutWindow() {
    removeChild(aboutWindow);
    invalidate();
    if (aboutOpen) {
        aboutOpen = false;
        if (auto* bridge = dynamic_cast<ObelInterface*>(instrument)) bridge->getPlugin()->saveTuningPreferences();
    }
}

void ObelPanel::noteOn(int note) { keyboardPanel->noteOn(note); }

void ObelPanel::noteOff(int note) { keyboardPanel->noteOff(note); }

bool ObelPanel::isKeyLit(int note) const { return keyboardPanel->isKeyLit(note); }

// Returns false and changes nothing when the cover is at rest. Otherwise it jumps straight to the
// end the slide was heading for.
bool ObelPanel::finishCoverMotion() {
    if (coverMotion == 0) return false;
    coverPosition = coverMotion > 0 ? ObTrap::kPositions - 1 : 0;
    coverMotion = 0;
    cover->setCoverPosition(coverPosition);
    cover->invalidate();
    invalidate();
    return true;
}

void ObelPanel::voiceSelectionChanged(bool multiple) {
    voicePanel->refreshAll();
    modulationPanel->voiceSelectionChanged(multiple);
    keyboardPanel->voiceSelectionChanged(multiple);
}

// id and value are ignored: both registered ids feed updateBackground, which rereads the current
// parameters.
void ObelPanel::parameterChanged(int, float) {
    updateBackground();
    invalidate();
}

}  // namespace obel
