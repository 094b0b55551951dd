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
//   cc NUMBER VALUE          MIDI controller on channel 1
//   type TEXT                keys typed into the focused window (the rest of the line; a window only)
//   key NAME                 one key by its X name: Return, Escape, Tab, BackSpace ...; Down, Up, Return and
//                            Escape (in any case) also steer an open menu headless
//   window TITLE             prints where the top-level window of that title is and whether it is shown
//   close TITLE              asks that window to close, as its title bar's close button does (a window only)
//   await TITLE              waits until a window of that title is shown, at most 30 s ("menu" for an open
//                            menu); headless, where menus and windows open at once, it does nothing
//   gone TITLE               waits until no window of that title is shown, at most 30 s, and prints how
//                            long that took (a window only)
//   await-output TEXT        waits until the host's standard error, which must be a file, holds TEXT (the rest
//                            of the line), at most 60 s, and prints how long that took (a window only)
//   await-file PATTERN       waits until a path matches PATTERN (a glob, relative to the host's working
//                            folder; the rest of the line), at most 60 s, and prints how long that took
//                            (a window only)
//   gone-file PATTERN        waits until no path matches PATTERN, at most 60 s, and prints how long that
//                            took (a window only)
//   unloaded                 waits until the plug-in file is no longer mapped into the host's process, at
//                            most 10 s, and prints how long that took; after close-instance (a window only)
//   threads                  prints how many threads the host's process runs (the plug-in's among them)
//   close-editor             the host closes the editor (EditClose from its UI thread; a window only) and
//                            prints how long the call took
//   close-instance           the host closes the instance at once, as when it closes a project with the
//                            editor open: the audio stops, then Close from its UI thread; the steps after
//                            it may only wait, await, look at windows and take screens (a window only)
//   set ID VALUE             a host parameter (0 .. numParams - 1) from the host's thread
//   wait MS                  let time pass while the host idles the editor
//   shot FILE.png [X Y W H]  screenshot of the editor window, or of that part of it; in a window, taken once the
//                            plug-in has drawn into it and the picture holds still for 100 ms
//   chunk FILE               the plug-in's chunk, taken from the host's thread, into FILE (a window only)
//   restore FILE [N]         the chunk in FILE given to the plug-in (instance N of --instances, 1 the
//                            editor's) from the host's thread; prints how long the call took (a window only)
//   program N                the host's program choice (SetProgram) from its thread (a window only)
//   screen FILE.png          screenshot of the whole screen (menus, dialogs, other windows; a window only)
struct ScriptStep {
    enum class Kind {
        Move,
        Down,
        Up,
        Click,
        Wheel,
        NoteOn,
        NoteOff,
        Controller,
        Set,
        Wait,
        Shot,
        Screen,
        Chunk,
        Restore,
        Program,
        Type,
        Key,
        Window,
        Close,
        Await,
        Gone,
        AwaitOutput,
        AwaitFile,
        GoneFile,
        Unloaded,
        Threads,
        CloseEditor,
        CloseInstance
    };
    Kind kind = Kind::Wait;
    int x = 0;
    int y = 0;
    // Mouse-button and modifier bits: 2 left, 4 middle, 8 right, 16 shift, 64 alt.
    int32_t buttons = 0;
    float amount = 0.0f;  // wheel notches or parameter value
    int key = 0;
    int velocity = 0;
    int id = 0;  // parameter id, program number, or the instance a restore goes to (1 the first)
    int milliseconds = 0;
    int width = 0;  // part of a shot (0: the whole window)
    int height = 0;
    std::string path;  // shot file, typed text, key name, window title or path pattern
    int line = 0;
};

// False with "line N: reason" in error on the first bad line.
bool parseEditorScript(const std::string& text, std::vector<ScriptStep>& steps, std::string& error);

}  // namespace obel::vsthost
