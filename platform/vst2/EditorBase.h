// Base of a plug-in editor: the window operations the effect's dispatcher forwards to it.
#pragma once

#include "platform/vst2/VstAbi.h"

namespace obel::vst2 {

class EffectBase;

// An editor belongs to one effect, which deletes it. Every operation runs on the host's UI thread
// and may block briefly (window work); none is ever called from the audio thread.
class EditorBase {
public:
    explicit EditorBase(EffectBase* effect) : effect(effect) {}
    virtual ~EditorBase() = default;

    EditorBase(const EditorBase&) = delete;
    EditorBase& operator=(const EditorBase&) = delete;

    // Sets *rect to the editor's size in pixels (the record stays owned by the editor).
    virtual bool getRect(ERect** rect) {
        *rect = nullptr;
        return false;
    }
    // parentWindow is the host's window; on Linux an X11 Window id.
    virtual bool open(void* parentWindow) {
        systemWindow = parentWindow;
        return false;
    }
    virtual void close() { systemWindow = nullptr; }
    virtual void idle() {}

    // Keys the host passes on when it owns the keyboard focus; true when the editor used the key.
    virtual bool onKeyDown(int32_t character, int32_t virtualKey, int32_t modifiers) {
        (void)character, (void)virtualKey, (void)modifiers;
        return false;
    }
    virtual bool onKeyUp(int32_t character, int32_t virtualKey, int32_t modifiers) {
        (void)character, (void)virtualKey, (void)modifiers;
        return false;
    }
    // Mouse wheel distance in notches, positive away from the user; true when handled.
    virtual bool onWheel(float distance) {
        (void)distance;
        return false;
    }
    // 0 circular, 1 relative circular, 2 linear knob handling.
    virtual bool setKnobMode(int32_t mode) {
        (void)mode;
        return false;
    }

    // Operations of older hosts, kept so that every opcode has its place; they do nothing here.
    virtual void draw(ERect* area) { (void)area; }
    virtual int32_t mouse(int32_t x, int32_t y) {
        (void)x, (void)y;
        return 0;
    }
    virtual int32_t key(int32_t keyCode) {
        (void)keyCode;
        return 0;
    }
    virtual void top() {}
    virtual void sleep() {}

    EffectBase* getEffect() const { return effect; }
    void* getSystemWindow() const { return systemWindow; }
    bool isOpen() const { return systemWindow != nullptr; }

protected:
    EffectBase* effect;
    void* systemWindow = nullptr;
};

}  // namespace obel::vst2
