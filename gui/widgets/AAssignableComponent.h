// Base of the controls that may be assigned to a MIDI controller.
#pragma once

#include "gui/widgets/AComponent.h"

namespace obel {

class AAssignableComponent : public AComponent {
public:
    bool isAssignable() const { return assignable; }
    void setMoved(bool state) { moved = state; }
    bool isMoved() const { return moved; }
    bool isDifferent() const { return differs; }

protected:
    explicit AAssignableComponent(bool assignable) : assignable(assignable) {}

    // A press while the plug-in learns starts MIDI learn for the control's parameter.
    bool assignable;
    // The press turned into a drag (or was used otherwise): the release is no plain click.
    bool moved = false;
    // The selected voices hold different values: the control draws itself dimmed.
    bool differs = false;
};

}  // namespace obel
