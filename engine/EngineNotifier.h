// The engine's outlet for keyboard lights and colours, implemented by the plug-in's NKS notifier.
#pragma once

namespace obel {

// Called from the audio thread (key states from the render) and from whichever thread sends a zone
// command (key colours): implementations must only queue the message, never block or call the host.
class EngineNotifier {
public:
    virtual ~EngineNotifier() = default;

    // A key was pressed (an allocation sounded it) or released.
    virtual void notifyKeyState(int key, bool pressed) = 0;
    // Colour code of one key of the keyboard-zone map: 0, 2, 4, 6 for zones 0-3, 16 for partly
    // overlapping zones, 17 for a key in no zone.
    virtual void notifyKeyColour(int key, int colour) = 0;
};

}  // namespace obel
