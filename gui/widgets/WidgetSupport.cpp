// Widget helpers.
#include "gui/widgets/WidgetSupport.h"

namespace obel {

// The answer is null both when there is no parent and when the parent is not a panel.
APanel* parentPanelOf(const AComponent& component) {
    AContainer* parent = component.getParent();
    return parent != nullptr ? dynamic_cast<APanel*>(parent->asComponent()) : nullptr;
}

// Nothing is drawn when the parent is not a panel. The background is offset by the component's
// position in its parent, plus shift.
void redrawBackground(const AComponent& component, DrawContext* context, const CRect& rect, uint8_t alpha,
                      gui::Point shift) {
    if (APanel* panel = parentPanelOf(component))
        panel->drawBackground(context, rect, {component.getX() + shift.x, component.getY() + shift.y}, alpha);
}

void veilWhenDisabled(const AComponent& component, DrawContext* context, const CRect& rect) {
    if (!component.isEnabled()) redrawBackground(component, context, rect, kDisabledVeil);
}

// The limits are compared with window coordinates, but the position is set in parent coordinates.
// For example, a control at parent x 10 and width 20, with window x 300 > xLimit 200 and a popup
// 50 wide, gives px = -40.
void placeBeside(AComponent& control, AComponent& popup, int32_t xLimit, int32_t yLimit) {
    const int32_t windowX = control.getAbsoluteX(true);
    const int32_t windowY = control.getAbsoluteY(true);
    const int32_t px = windowX > xLimit ? control.getX() - popup.getWidth() : control.getX() + control.getWidth();
    const int32_t py = windowY > yLimit ? control.getY() - popup.getHeight() : control.getY() + control.getHeight();
    popup.setPosition(px, py);
}

}  // namespace obel
