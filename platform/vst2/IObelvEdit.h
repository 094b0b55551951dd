// The calls the plug-in makes on its editor: parameter values, key lights, preset display, the Sound MAP window.
#pragma once

namespace obel {

class IObelvEdit {
public:
    virtual ~IObelvEdit() = default;
    // A value of the current program changed (any thread, never blocks off the editor's thread).
    virtual void setParameter(int id, float value) = 0;
    // Lights a key of the on-screen keyboard (36-96; others ignored). Audio thread, never blocks:
    // only marks the key, the keyboard redraws at the next idle.
    virtual void noteOn(int key) = 0;
    // Releases a key; -1 (all notes off) only asks for a redraw. Audio thread, never blocks.
    virtual void noteOff(int key) = 0;
    // Shows the current bank, sub-bank and preset names again at the toolbar's next idle. Any thread.
    virtual void refreshPresetDisplay() = 0;
    // Hides and deletes the Sound MAP window. UI thread.
    virtual void closeSoundMapWindow() = 0;
};

}  // namespace obel
