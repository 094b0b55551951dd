// Scripts of user actions on an editor window, shared by the windowed host and the headless harness.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace obel::vsthost {

// One line each, '#' starts a comment; coordinates are window pixels:
//   move X Y                 pointer to (X, Y) (a drag while a button is down)
//   down X Y [BUTTON...]     press; BUTTON: left (default), right, middle, shift, alt
//   up X Y [BUTTON...]       release
//   click X Y [BUTTON...]    press and release
//   wheel X Y NOTCHES        wheel notches, positive away from the user
//   note on|off KEY [VEL]    MIDI note on channel 1 (velocity 100 by default)
//   set ID VALUE             a host parameter (0 .. numParams - 1) from the host's thread
//   key NAME                 a key of the keyboard: down, up, return or escape (they steer an open menu)
//   wait MS                  let time pass while the host idles the editor
//   shot FILE.png            screenshot of the editor window
struct ScriptStep
{
    enum class Kind { Move, Down, Up, Click, Wheel, NoteOn, NoteOff, Set, Wait, Shot, Key };
    Kind kind = Kind::Wait;
    int x = 0;
    int y = 0;
    // Mouse-button and modifier bits: 2 left, 4 middle, 8 right, 16 shift, 64 alt.
    int32_t buttons = 0;
    float amount = 0.0f; // wheel notches or parameter value
    int key = 0;
    int velocity = 0;
    int id = 0;
    int milliseconds = 0;
    std::string path;
    std::string keyName; // down, up, return, escape
    int line = 0;
};

// False with "line N: reason" in error on the first bad line.
bool parseEditorScript(const std::string& text, std::vector<ScriptStep>& steps, std::string& error);

} // namespace obel::vsthost
