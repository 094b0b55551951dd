// The editor object's calls while it has no window, keyboard or toolbar.
#include "gui/editor/ObelvEdit.h"

namespace obel {

void ObelvEdit::setParameter(int id, float value) {
    (void)id, (void)value;  // no widget is registered under any id yet
}

bool ObelvEdit::onWheel(float distance) {
    (void)distance;
    return false;
}

void ObelvEdit::noteOn(int key) { (void)key; }
void ObelvEdit::noteOff(int key) { (void)key; }
void ObelvEdit::refreshPresetDisplay() {}
void ObelvEdit::closeSoundMapWindow() {}

}  // namespace obel
