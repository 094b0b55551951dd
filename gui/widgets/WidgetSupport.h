// Helpers shared by the widgets: their parent panel, background redraws and popup placement.
#pragma once

#include "gui/widgets/APanel.h"

namespace obel {

// The panel a widget is a child of, or null.
APanel* parentPanelOf(const AComponent& component);
// The parent repaints its background under rect (context coordinates) with alpha; the background's
// origin in the parent is the component's position (plus shift).
void redrawBackground(const AComponent& component, DrawContext* context, const CRect& rect, uint8_t alpha,
                      gui::Point shift = {});
// A disabled control has no look of its own: its picture (rect, context coordinates) is veiled by
// the background drawn over it at kDisabledVeil, so it reads dimmed. Nothing happens while enabled.
constexpr uint8_t kDisabledVeil = 150;
void veilWhenDisabled(const AComponent& component, DrawContext* context, const CRect& rect);
// Places popup beside control in control's parent: to the left when the control's window x is
// above xLimit (else right of it), above it when the window y is above yLimit (else below).
void placeBeside(AComponent& control, AComponent& popup, int32_t xLimit, int32_t yLimit);

}  // namespace obel
