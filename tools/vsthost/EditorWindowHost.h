// `vsthost editor`: the plug-in's editor in a real X11 window, driven as a host drives it.
#pragma once

#include <string>

namespace obel::vsthost {

struct EditorWindowOptions {
    std::string pluginPath;
    std::string scriptPath;   // script of real X input (see EditorScript.h); empty: none
    std::string chunkPath;    // chunk given to the plug-in before the editor opens; empty: none
    std::string shotPath;     // screenshot of the editor at the end; empty: none
    std::string comparePath;  // PNG the final screenshot must equal; empty: no comparison
    int tolerance = 0;        // differing pixels allowed by the comparison
    int rounds = 1;           // open / idle / close rounds before the final one
    bool leaveOpen = false;   // close the plug-in with its editor still open
    bool trace = false;       // print every host call with its thread
    std::string wavPath;      // the audio of the final round, first two outputs; empty: none
    int knobMode = -1;        // SetEditKnobMode before the editor opens; -1: not sent
    std::string sweepPanel;   // panel to sweep (controls from layoutPath); empty: no sweep
    std::string layoutPath;   // the control-layout file
    int idleMs = 15;          // period of the editor idles from the host's idle thread; 0: none at all
    bool reentrant = false;   // answer each host call by calling the plug-in back on the same thread
    bool audioCalls = false;  // the audio thread also makes dispatcher calls between its process calls
    int instances = 1;        // instances of the file the host holds; the others have no editor
};

// Opens a host window on $DISPLAY, opens the editor in it (the host's UI thread: this one), idles the
// editor from a thread of its own every idleMs, runs the audio callback on another thread, resizes
// the window when the plug-in asks, plays the script as XTest input and screenshots with XGetImage.
// The script starts, and every screenshot of the editor is taken, only once the plug-in has drawn
// into its window (the damage extension tells the host), however long that takes.
// With audioCalls, the audio thread asks for the tail size and gives an idle (effIdle) after every
// process call, as some hosts do from that thread.
// With trace, prints every host call with the thread it came on. With reentrant, answers every host
// call by calling the plug-in back on the thread it came on, as hosts do that refresh their views or
// write automation from inside the call:
// - UpdateDisplay: closes and reopens an open editor, then reads the chunk, the program name and
//   every parameter;
// - Automate: reads the parameter and sets it to the value reported;
// - BeginEdit, EndEdit: read the parameter and the chunk;
// - any other call: reads the program name (from the audio thread only a parameter).
// Calls the plug-in makes while it is being answered are not answered again; at the end the host
// prints how many calls of each kind it answered. With more than one instance, the others are made
// before the first and closed after it, so that the plug-in's shared objects (its message thread
// among them) outlive the first instance's close. After a script, the host's end (its closes and
// unloads, and the exit handlers that the plug-in left) is timed from the script's end and printed last
// ("host ended N ms after its script"). Answers the process exit code.
int runEditorWindowHost(const EditorWindowOptions& options);

}  // namespace obel::vsthost
