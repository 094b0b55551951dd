// The control sweep: every control of a panel pressed at its centre, dragged 10 px up where it moves
// and released, with the host calls each must give checked exactly.
#pragma once

#include "tools/vsthost/EditorScript.h"
#include "tools/vsthost/RecordingHost.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace obel::vsthost {

// One row of the control-layout file (resources/layout/controls.csv): rectangle in root coordinates.
struct SweepControl {
    std::string panel;
    std::string kind;
    int id = -1;
    int descriptor = -1;
    int x = 0, y = 0, width = 0, height = 0;
    std::string name;
    int line = 0;
    bool inverted = false;     // an inverted knob: up lowers it
    int shownWhileOffId = -1;  // the control shows (and acts) only while this id is below 0.5
};

// The rows of one panel whose kind the sweep knows (slider, switch, knob); false with a reason.
bool loadSweepControls(const std::string& path, const std::string& panel, std::vector<SweepControl>& controls,
                       std::string& error);

// The window shows the root panel below the 21-row toolbar.
constexpr int kRootTopInWindow = 21;
constexpr int kSweepDragPixels = 10;

// Press at the centre, 10 px up for knobs and sliders, release.
std::vector<ScriptStep> sweepActions(const SweepControl& control);

// What differs between the headless harness and the windowed host.
class SweepTarget {
public:
    virtual ~SweepTarget() = default;
    // Plays the steps and lets the editor settle; hostCallsExpected: the control's parameter is a
    // host parameter, so the plug-in reports the gesture to the host; reached: the state the steps
    // must lead to is there (an internal parameter's change shows only in the chunk).
    virtual void perform(const std::vector<ScriptStep>& steps, bool hostCallsExpected,
                         const std::function<bool()>& reached) = 0;
    // The plug-in's host parameter and its chunk, as a host reads them.
    virtual float hostParameter(int id) = 0;
    virtual std::vector<char> chunk() = 0;
    virtual RecordingHost& recorder() = 0;
};

// Runs every control; selectedVoices are the voices the editor applies per-voice ids to (voice 0
// alone unless the harness selected others). Answers the failures, one line each; log gets one line
// per control.
std::vector<std::string> runSweep(const std::vector<SweepControl>& controls, const std::vector<int>& selectedVoices,
                                  SweepTarget& target, std::FILE* log);

// The value of id stored in a chunk (the program record), NaN when the chunk holds no such word.
float chunkValue(const std::vector<char>& chunk, int id);

}  // namespace obel::vsthost
