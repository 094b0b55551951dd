// Runs the editor without a window: one plug-in instance, a settable clock, scripted input, PNG shots.
#pragma once

#include "tools/vsthost/EditorScript.h"
#include "tools/vsthost/RecordingHost.h"
#include "tools/vsthost/Sweep.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace obel {

class Obelv;
class ObelvEdit;
namespace gui {
class OffscreenContext;
}

// The instance is made on the calling thread with a recording host, as a host would; the editor's
// widgets live on the plug-in's message thread. The widgets' clock is this harness's: it moves only
// by idle and advance, so timing-dependent behaviour repeats exactly.
class EditorHarness {
public:
    static constexpr int kIdleStepMs = 10;  // host idle period while time passes

    EditorHarness();
    ~EditorHarness();
    EditorHarness(const EditorHarness&) = delete;
    EditorHarness& operator=(const EditorHarness&) = delete;

    Obelv& plugin() { return *instance; }
    ObelvEdit& editor();
    vsthost::RecordingHost& host() { return recorder; }

    // Opens the editor headless and runs its first idle (the page switch).
    bool open();
    void close();
    // One host idle after the clock moved by stepMs.
    void idle(int stepMs = 50);
    // Lets ms pass with a host idle every kIdleStepMs.
    void advance(int ms);
    int64_t now() const { return clock.load(); }

    // Script steps against the frame's mouse entry points, the plug-in and the clock.
    bool run(const std::vector<vsthost::ScriptStep>& steps, std::string& error);
    std::unique_ptr<gui::OffscreenContext> shot();
    // Selects exactly these voices for editing (the editor must be open).
    void selectVoices(const std::vector<int>& voices);
    // The sweep of controls against this editor; answers the failures.
    std::vector<std::string> sweep(const std::vector<vsthost::SweepControl>& controls, const std::vector<int>& voices,
                                   std::FILE* log);
    static bool writePng(const gui::OffscreenContext& image, const std::string& path, std::string& error);

private:
    vsthost::RecordingHost recorder;
    Obelv* instance = nullptr;
    std::atomic<int64_t> clock{1000000};
};

}  // namespace obel
