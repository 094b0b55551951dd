// About and tuning window.
#include "gui/editor/ObelAboutWindow.h"

#include "gui/editor/ObelGuiInterface.h"
#include "gui/editor/ObelInterface.h"
#include "gui/widgets/AKnob.h"
#include "gui/widgets/ASwitch.h"
#include "gui/widgets/BitmapCache.h"
#include "platform/gui/Bitmap.h"

#include <string>

#ifndef OBEL_BUILD_NUMBER
// A build that defines no build number shows "0" after the version, as in "2.7.0 0".
#define OBEL_BUILD_NUMBER "0"
#endif
#ifndef OBEL_BUILD_REVISION
// A build that defines no revision shows this placeholder in quotes in the build line.
#define OBEL_BUILD_REVISION "0000000"
#endif

namespace obel {

namespace {

// The bitmap the face is drawn from; the window takes its width and height as its bounds.
constexpr int kFaceBitmap = 2000;
// At 12 pixels the three lines sit at y 120, 132 and 144.
constexpr int kLineHeight = 12;  // the three text lines share the 39-pixel text area of the face
// Knob i sets parameter kFirstVoiceTuneId + i and takes knob descriptor 10 + i, all on the row at
// y 243.
constexpr int kTuneX[ObelAboutWindow::kVoices] = {104, 158, 214, 268, 326, 377, 433, 489};
// Lamp i shows getVoiceState(i) and sits on the row at y 365.
constexpr int kLampX[ObelAboutWindow::kVoices] = {115, 169, 223, 277, 331, 385, 439, 493};
// The hover switch has no look of its own: it shares the click switch's.
constexpr int kPopupSwitchDescriptor = 14;

}  // namespace

std::string ObelAboutWindow::versionText() { return std::string(kVersion) + " " + OBEL_BUILD_NUMBER; }

// The date and time are those of this file's compilation, not of the plug-in's load.
std::string ObelAboutWindow::buildText() {
    return std::string("\"") + OBEL_BUILD_REVISION + "\" (" + __DATE__ + " / " + __TIME__ + ")";
}

// Only an 8-byte pointer gives "64-bit"; any other size gives "32-bit".
std::string ObelAboutWindow::architectureText() { return sizeof(void*) == 8 ? "64-bit" : "32-bit"; }

// Every child is made with new and handed to addChild; the destructor's deleteAllChildren frees
// them.
ObelAboutWindow::ObelAboutWindow(InstrumentInterface* instrument, ObelGuiInterface* gui)
    : AWindow(instrument, gui),
      obelGui(gui),
      face(getTransparentBitmap(kFaceBitmap)),
      style(nullptr, 300, kLineHeight, 10, gui::Colour{255, 255, 255, 255}, gui::TextAlign::Left, 0) {
    setBounds(0, 0, face->getWidth(), face->getHeight());
    const std::string texts[3] = {versionText(), buildText(), architectureText()};
    for (int i = 0; i < 3; ++i) {
        lines[i] = new ADisplay(&style, texts[i], false);
        lines[i]->setPosition(312, 120 + kLineHeight * i);
        addChild(lines[i]);
    }
    clickSwitch = new ASwitch(gui->getSwitchDescriptor(kPopupSwitchDescriptor), instrument, kClickPopupsOffId, true);
    clickSwitch->setPosition(197, 135);
    addChild(clickSwitch);
    hoverSwitch = new ASwitch(gui->getSwitchDescriptor(kPopupSwitchDescriptor), instrument, kHoverPopupsOffId, true);
    hoverSwitch->setPosition(197, 177);
    addChild(hoverSwitch);
    for (int i = 0; i < kVoices; ++i) {
        tunes[i] = new AKnob(gui->getKnobDescriptor(10 + i), instrument, kFirstVoiceTuneId + i, -1, true);
        tunes[i]->setPosition(kTuneX[i], 243);
        addChild(tunes[i]);
    }
    // The master knob is the last of the kVoices + 1 entries, index 8.
    tunes[kVoices] = new AKnob(gui->getKnobDescriptor(0), instrument, kMasterTuneId, -1, true);
    tunes[kVoices]->setPosition(552, 247);
    addChild(tunes[kVoices]);
    for (int i = 0; i < kVoices; ++i) {
        lamps[i] = new ALamp(gui->getSwitchDescriptor(5));
        lamps[i]->setPosition(kLampX[i], 365);
        addChild(lamps[i]);
    }
    // Tags tell the buttons apart in buttonPressed: 0 resets and any other tag closes.
    resetButton = new AButton(gui->getButtonDescriptor(27), instrument);
    resetButton->setShowsPress(true);
    resetButton->setTag(0);
    resetButton->setListener(this);
    resetButton->setPosition(40, 316);
    addChild(resetButton);
    closeButton = new AButton(gui->getButtonDescriptor(28), instrument);
    closeButton->setShowsPress(true);
    closeButton->setTag(1);
    closeButton->setListener(this);
    closeButton->setPosition(604, 3);
    addChild(closeButton);

    gui->addReceptor(kClickPopupsOffId, this);
    // The hover switch starts shown only while the click value is below 0.5, the same test
    // parameterChanged applies.
    hoverSwitch->setVisible(instrument->getParameter(kClickPopupsOffId) < 0.5f);
}

ObelAboutWindow::~ObelAboutWindow() {
    // The receptor goes first: a change arriving after deleteAllChildren would reach a freed
    // hoverSwitch.
    obelGui->removeReceptor(kClickPopupsOffId, this);
    deleteAllChildren();
}

// The id is ignored because this window registers for kClickPopupsOffId alone.
void ObelAboutWindow::parameterChanged(int, float value) { hoverSwitch->setVisible(value < 0.5f); }

void ObelAboutWindow::buttonPressed(AButton* button, int32_t) {
    if (button->getTag() == 0) {
        // Only the eight voice tunes go to 0.0; the master tune keeps its value.
        for (int i = 0; i < kVoices; ++i) instrument->setParameter(kFirstVoiceTuneId + i, 0.0f);
    } else {
        obelGui->closeAboutWindow();
    }
}

void ObelAboutWindow::idle() {
    // The lamps follow the voices only when the instrument is an ObelInterface; otherwise they
    // keep their state.
    if (auto* bridge = dynamic_cast<ObelInterface*>(instrument))
        for (int i = 0; i < kVoices; ++i) lamps[i]->setState(bridge->getVoiceState(i));
    AWindow::idle();
}

void ObelAboutWindow::draw(DrawContext* context, int32_t atX, int32_t atY) { APanel::draw(context, atX, atY); }

void ObelAboutWindow::drawRect(DrawContext* context, int32_t atX, int32_t atY, const CRect&) {
    // Whatever rect is asked for, the whole window is redrawn.
    APanel::drawRect(context, atX, atY, CRect::ofSize(atX, atY, width, height));
}

void ObelAboutWindow::drawBackground(DrawContext* context, const CRect& rect, gui::Point offset, uint8_t) {
    // The alpha argument is ignored; the face draws with its own transparency.
    face->drawTransparent(*context, rect, offset);
}

}  // namespace obel
