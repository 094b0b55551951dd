// The MIDI-learn window and its panel.
#include "gui/widgets/AMidiLearnWindow.h"

#include "gui/widgets/BitmapCache.h"
#include "gui/widgets/InstrumentInterface.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/DrawContext.h"

#include <algorithm>
#include <cstdio>

namespace obel {

namespace {

constexpr int kRangeTrackBitmap = 99001;
constexpr int kRangeHandleBitmap = 99000;
constexpr int kRemoveBitmap = 99002;
constexpr int kNrpnBitmap = 99003;
constexpr int kCloseBitmap = 99004;
constexpr int kWindowBitmap = 99005;
constexpr int kMenuBitmap = 99006;
constexpr gui::Colour kWhite{255, 255, 255, 255};
constexpr gui::Colour kGrey{127, 127, 127, 255};
constexpr gui::Colour kBlack{0, 0, 0, 255};
// Counts windows constructed and not yet destroyed; liveCount reports it.
int liveWindows = 0;

// Makes one text per number. For example, ("Channel #%d", 1, 16) gives "Channel #1" to "Channel
// #16". Anything longer than 31 characters is truncated by snprintf.
std::vector<std::string> numbered(const char* format, int first, int count) {
    std::vector<std::string> texts;
    char text[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(text, sizeof text, format, first + i);
        texts.emplace_back(text);
    }
    return texts;
}

std::unique_ptr<AChoiceDescriptor> menuLook(const std::vector<std::string>& texts) {
    return std::make_unique<AChoiceDescriptor>(texts, gui::FontKind::Normal, 10, 0, kWhite, kBlack,
                                               getBitmap(kMenuBitmap));
}

// Returns the same pointer so construction, placement and reset fit in one expression.
template <typename T>
T* placed(T* component, int32_t x, int32_t y, int32_t width, int32_t height) {
    component->setBounds(x, y, width, height);
    return component;
}

}  // namespace

AMidiLearnPanel::AMidiLearnPanel(InstrumentInterface* instrument, int32_t parameterId, int32_t minId, int32_t maxId)
    : APanel(instrument, instrument->getGuiInterface()), parameterId(parameterId) {
    setBounds(0, 0, kWidth, kHeight);
    // The label shows at most 63 characters of the name.
    parameterName = instrument->getParameterName(parameterId).substr(0, 63);
    channelTexts = numbered("Channel #%d", 1, 16);
    controlTexts = numbered("Control #%d", 0, kHighestCc + 1);
    msbTexts = numbered("MSB #%d", 0, 128);
    lsbTexts = numbered("LSB #%d", 0, 128);
    ccLook = menuLook(controlTexts);
    msbLook = menuLook(msbTexts);
    lsbLook = menuLook(lsbTexts);
    // Must run before ccMenu selects controlNumber below.
    readAssignment();

    removeLook = std::make_unique<AButtonDescriptor>(getBitmap(kRemoveBitmap), nullptr, nullptr, 64, 20);
    nrpnLook = std::make_unique<AButtonDescriptor>(getBitmap(kNrpnBitmap), nullptr, nullptr, 13, 13);
    sliderLook = std::make_unique<ASliderDescriptor>(getBitmap(kRangeTrackBitmap), getBitmap(kRangeHandleBitmap), 22,
                                                     61, 5, 8, 16, 1, 52, 0, nullptr);

    // The CC menu and the MSB menu share one place; refreshView shows only the menus of the
    // current type.
    ccMenu.reset(placed(new AChoice(ccLook.get(), this), 8, 68, 91, 21));
    ccMenu->selectValue(controlNumber);
    addChild(ccMenu.get());

    whiteStyle = std::make_unique<ADisplayStyle>(nullptr, 50, 60, 10, kWhite, gui::TextAlign::Left, 0);
    greyStyle = std::make_unique<ADisplayStyle>(nullptr, 50, 60, 10, kGrey, gui::TextAlign::Left, 0);
    stateDisplay.reset(placed(new ADisplay(whiteStyle.get(), "ASSIGNED", false), 8, 28, 100, 20));
    addChild(stateDisplay.get());

    removeButton.reset(placed(new AButton(removeLook.get(), instrument), 133, 28, 64, 20));
    removeButton->setListener(this);
    removeButton->setVisible(true);
    removeButton->setState(0);
    addChild(removeButton.get());

    // Not assignable, so a press while learning edits the range instead of opening another learn
    // window.
    minSlider.reset(placed(new ASlider(sliderLook.get(), instrument, minId, false), 208, 28, 22, 61));
    maxSlider.reset(placed(new ASlider(sliderLook.get(), instrument, maxId, false), 238, 28, 22, 61));
    addChild(minSlider.get());
    addChild(maxSlider.get());

    nrpnButton.reset(placed(new AButton(nrpnLook.get(), instrument), 8, 50, 13, 13));
    nrpnButton->setListener(this);
    msbMenu.reset(placed(new AChoice(msbLook.get(), this), 8, 68, 91, 21));
    lsbMenu.reset(placed(new AChoice(lsbLook.get(), this), 108, 68, 91, 21));
    addChild(nrpnButton.get());
    addChild(msbMenu.get());
    addChild(lsbMenu.get());
    // Runs last because it touches every menu, the button and both sliders.
    refreshView();
}

// Detaches the children before the member unique_ptrs destroy them.
AMidiLearnPanel::~AMidiLearnPanel() { removeAllChildren(); }

// A negative number means no assignment, and type then keeps its previous value. The number is
// capped at kHighestNrpn, and the range is still fetched for that type and number.
void AMidiLearnPanel::readAssignment() {
    const int32_t number = instrument->getAssignedControlNumber(parameterId);
    if (number >= 0) {
        type = instrument->getAssignedControlType(parameterId);
        learnState = kAssigned;
    } else {
        learnState = kUnassigned;
    }
    controlNumber = std::min(number, kHighestNrpn);
    rangeMin = instrument->getAssignmentMinimum(type, controlNumber, parameterId);
    rangeMax = instrument->getAssignmentMaximum(type, controlNumber, parameterId);
}

// Types other than 1 and 2 hide all menus and return before the sliders are updated.
void AMidiLearnPanel::refreshView() {
    ccMenu->setVisible(type == 1);
    msbMenu->setVisible(type == 2);
    lsbMenu->setVisible(type == 2);
    static const char* const texts[] = {"OFF", "UNASSIGNED", "ASSIGNED"};
    // Keeps the text index in range; any state above 2 shows "ASSIGNED".
    const int32_t state = std::clamp(learnState, 0, 2);
    stateDisplay->setStyle(state == kUnassigned ? greyStyle.get() : whiteStyle.get());
    stateDisplay->setText(texts[state]);
    if (type == 1) {
        ccMenu->selectValue(controlNumber);
        nrpnButton->setState(0);
    } else if (type == 2) {
        lsbMenu->selectValue(lsbOf(controlNumber));
        msbMenu->selectValue(msbOf(controlNumber));
        nrpnButton->setState(1);
    } else {
        return;
    }
    minSlider->applyValue(rangeMin);
    maxSlider->applyValue(rangeMax);
}

// Only while learning does it clear the id and stop learning with -1.
void AMidiLearnPanel::leaveLearn() {
    if (instrument->isLearning()) {
        parameterId = -1;
        instrument->startLearning(-1);
    }
}

// Re-reads the assignment each tick, so the view follows changes made through the instrument while
// the window is open.
void AMidiLearnPanel::idle() {
    readAssignment();
    refreshView();
    APanel::idle();
}

void AMidiLearnPanel::assign() {
    learnState = kAssigned;
    instrument->assignControl(type, controlNumber, parameterId);
    refreshView();
}

void AMidiLearnPanel::choiceChanged(AChoice* choice, int32_t index) {
    // An NRPN pick keeps the other half of the number; without an NRPN number both halves start at 0.
    const int32_t nrpn = controlNumber >= 128 ? controlNumber : 128;
    if (choice == ccMenu.get()) {
        type = 1;
        controlNumber = std::clamp(index, 0, kHighestCc);
    } else if (choice == msbMenu.get()) {
        type = 2;
        controlNumber = ((nrpn - 128) & 127) + (index & 127) * 128 + 128;
    } else if (choice == lsbMenu.get()) {
        type = 2;
        controlNumber = ((nrpn - 128) & 16256) + (index & 127) + 128;
    } else {
        return;
    }
    assign();
}

void AMidiLearnPanel::buttonPressed(AButton* button, int32_t) {
    if (button == nrpnButton.get()) {
        // The number changes with its type: CC n is NRPN (MSB 0, LSB n); NRPN goes back to the CC of
        // its LSB, as far as CC numbers go.
        const int32_t number = std::max(controlNumber, 0);
        if (nrpnButton->getState() == 0) {
            type = 2;
            controlNumber = number >= 128 ? number : 128 + number;
        } else {
            type = 1;
            controlNumber = std::min(number >= 128 ? lsbOf(number) : number, kHighestCc);
        }
        assign();
    } else if (button == removeButton.get()) {
        // Any failure is swallowed and the state is shown as unassigned anyway. The button stays
        // pressed until buttonReleased.
        try {
            instrument->removeControlAssignment(parameterId);
        } catch (...) {
            // The next idle reads whatever the handler holds.
        }
        learnState = kUnassigned;
        refreshView();
        removeButton->setState(1);
    }
}

void AMidiLearnPanel::buttonReleased(AButton* button, int32_t) {
    if (button == removeButton.get()) removeButton->setState(0);
}

void AMidiLearnPanel::drawBackground(DrawContext* context, const CRect& rect, gui::Point offset, uint8_t) {
    // Subtracting the offset recovers the panel origin. The Min and Max labels sit above the two
    // sliders at x 208 and 238.
    const int32_t x = rect.left - offset.x, y = rect.top - offset.y;
    context->setFontColour(kWhite);
    context->setFont(gui::FontKind::Small, 10, false);
    context->drawString("Learning:   " + parameterName, CRect{x + 8, y + 8, x + 208, y + 28}, gui::TextAlign::Left);
    context->drawString("Min", CRect{x + 208, y + 8, x + 238, y + 28}, gui::TextAlign::Center);
    context->drawString("Max", CRect{x + 233, y + 8, x + 263, y + 28}, gui::TextAlign::Center);
    context->drawString("Use NRPN", CRect{x + 26, y + 44, x + 190, y + 70}, gui::TextAlign::Left);
}

AMidiLearnWindow::AMidiLearnWindow(InstrumentInterface* instrument, int32_t parameterId, int32_t minId, int32_t maxId)
    : AWindow(nullptr, nullptr),
      panel(std::make_unique<AMidiLearnPanel>(instrument, parameterId, minId, maxId)),
      background(getBitmap(kWindowBitmap)),
      learnInstrument(instrument) {
    // Leaves 4 px at each side and the bottom and 16 px at the top for the title, which is why the
    // bounds add 8 and 20.
    panel->setPosition(4, 16);
    setBounds(0, 0, panel->getWidth() + 8, panel->getHeight() + 20);
    closeLook = std::make_unique<AButtonDescriptor>(getBitmap(kCloseBitmap), nullptr, nullptr, 13, 13);
    closeButton = std::make_unique<AButton>(closeLook.get(), nullptr);
    closeButton->setListener(this);
    // Sits 16 px in from the right edge of the title strip.
    closeButton->setBounds(getWidth() - 16, 2, 12, 12);
    addChild(panel.get());
    addChild(closeButton.get());
    ++liveWindows;
}

AMidiLearnWindow::~AMidiLearnWindow() {
    // Children are detached before the panel and button they point to are destroyed.
    removeAllChildren();
    --liveWindows;
}

int AMidiLearnWindow::liveCount() { return liveWindows; }

// Closes as a modal only when the parent is a panel; learning is left either way.
void AMidiLearnWindow::close() {
    if (AContainer* up = getParent())
        if (auto* parentPanel = dynamic_cast<APanel*>(up)) parentPanel->closeModal(this);
    panel->leaveLearn();
}

void AMidiLearnWindow::buttonPressed(AButton* button, int32_t) {
    // The instrument closes the window and deletes it once this press has returned.
    if (button == closeButton.get()) learnInstrument->closeMidiLearnWindow();
}

void AMidiLearnWindow::draw(DrawContext* context, int32_t atX, int32_t atY) { APanel::draw(context, atX, atY); }

void AMidiLearnWindow::drawRect(DrawContext* context, int32_t atX, int32_t atY, const CRect&) {
    // The requested rectangle is ignored; the whole window is redrawn.
    APanel::drawRect(context, atX, atY, CRect::ofSize(atX, atY, width, height));
}

void AMidiLearnWindow::drawBackground(DrawContext* context, const CRect& rect, gui::Point offset, uint8_t) {
    const int32_t x = rect.left - offset.x, y = rect.top - offset.y;
    // The title is centred in a 132 by 16 strip at the top left.
    if (background != nullptr) background->drawTransparent(*context, CRect{x, y, x + width, y + height});
    context->setFontColour(kWhite);
    context->setFont(gui::FontKind::Small, 12, false);
    context->drawString("MIDI Control Setup", CRect{x, y, x + 132, y + 16}, gui::TextAlign::Center);
}

}  // namespace obel
