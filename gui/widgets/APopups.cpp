// Name popup, value popup and close button.
#include "gui/widgets/APopups.h"

#include "gui/widgets/InstrumentInterface.h"

#include <cstdio>

namespace obel {

namespace {

// Counts bytes: a 300-character text keeps its first 255.
std::string cut(const std::string& text) {
    return text.size() > AControlPopup::kTextLimit ? text.substr(0, AControlPopup::kTextLimit) : text;
}

// Fill first, then the frame on top; the font colour is set here for the drawLine calls that
// follow.
void drawFace(DrawContext* context, const CRect& box) {
    context->setFillColour(kPopupFace);
    context->fillRect(box);
    context->setFrameColour(kPopupInk);
    context->drawRect(box);
    context->setFontColour(kPopupInk);
}

void drawLine(DrawContext* context, const std::string& text, int32_t left, int32_t top, int32_t right, int32_t bottom,
              bool bold) {
    context->setFont(gui::FontKind::Small, kPopupFontSize, bold);
    context->drawString(text, CRect{left, top, right, bottom}, gui::TextAlign::Left);
}

}  // namespace

ANamePopup::ANamePopup(const std::string& name) : name(name) { setBounds(0, 0, kWidth, kHeight); }

void ANamePopup::draw(DrawContext* context, int32_t atX, int32_t atY) {
    // The box is inclusive, so kWidth - 1 reaches the last pixel column; the name gets the area
    // from 4 to 92 pixels across.
    drawFace(context, CRect{atX, atY, atX + kWidth - 1, atY + kHeight - 1});
    drawLine(context, name, atX + 4, atY + 3, atX + 92, atY + 17, false);
}

AControlPopup::AControlPopup(InstrumentInterface* instrument, int parameterId, int secondId, const AChoiceText* choiceA,
                             const AChoiceText* choiceB)
    : instrument(instrument), parameterId(parameterId), secondId(secondId), choiceA(choiceA), choiceB(choiceB) {
    // A second parameter (secondId of zero or more) adds the third line, hence the taller box.
    setBounds(0, 0, kWidth, secondId >= 0 ? kHeightWithSecond : kHeight);
}

// With no second parameter and both menus given, shows the two menu texts, e.g. "Saw -> Square";
// each part is cut, then the whole. Otherwise the parameter's name.
std::string AControlPopup::firstLine() const {
    if (secondId < 0 && choiceA != nullptr && choiceB != nullptr)
        return cut(cut(choiceA->getText()) + " -> " + cut(choiceB->getText()));
    return cut(instrument->getParameterName(parameterId));
}

std::string AControlPopup::secondLine() const { return cut(instrument->getParameterText(parameterId)); }

// Empty without a second parameter; otherwise e.g. "Cutoff : 440 Hz (right click)", cut to the
// limit as a whole.
std::string AControlPopup::thirdLine() const {
    if (secondId < 0) return {};
    return cut(cut(instrument->getParameterName(secondId)) + " : " + cut(instrument->getParameterText(secondId)) +
               " (right click)");
}

// Lines are 13 pixels apart; the third is drawn only when the box was made tall enough for it.
void AControlPopup::draw(DrawContext* context, int32_t atX, int32_t atY) {
    drawFace(context, CRect{atX, atY, atX + kWidth - 1, atY + height - 1});
    drawLine(context, firstLine(), atX + 4, atY + 2, atX + 184, atY + 15, true);
    drawLine(context, secondLine(), atX + 4, atY + 15, atX + 184, atY + 28, false);
    if (secondId >= 0) drawLine(context, thirdLine(), atX + 4, atY + 28, atX + 184, atY + 41, false);
}

// No descriptor and no instrument: the button draws itself.
ACloseButton::ACloseButton() : AButton(nullptr, nullptr) { setBounds(0, 0, 12, 12); }

void ACloseButton::draw(DrawContext* context, int32_t atX, int32_t atY) {
    // With drawCross false nothing at all is drawn.
    if (!drawCross) return;
    context->setFillColour(gui::Colour{255, 255, 255, 255});
    context->setFrameColour(kPopupInk);
    context->fillRect(CRect{atX, atY, atX + 11, atY + 11});
    context->drawRect(CRect{atX, atY, atX + 11, atY + 11});
    context->drawLine({atX, atY}, {atX + 11, atY + 11});
    context->drawLine({atX + 11, atY}, {atX, atY + 11});
}

}  // namespace obel
