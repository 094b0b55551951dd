// What the set-parameter dispatcher needs from the rest of the plug-in: editor, host automation,
// preset selection, NKS report.
#pragma once

#include "engine/EngineCommand.h"
#include "parameters/ParameterIds.h"

namespace obel {

// Who asked for a change of many values at once. The host knows what it did itself (creation,
// restoring a chunk, choosing a program) and what its MIDI stream carried (program and bank
// changes); only the player's changes in the plug-in's own windows go to it as automation.
enum class ChangeOrigin { Host, Player };

// Counts and current indices of the preset selection, as the preset interface keeps them.
struct PresetSelection {
    int bankCount = 0;
    int subBankCount = 0;  // of the current bank
    int presetCount = 0;   // of the current sub-bank
    int bank = 0;
    int subBank = 0;
    int preset = 0;
};

// The three names the program path is composed of (bank, sub-bank, preset), NUL-terminated.
struct ProgramPathNames {
    const char* bank = "";
    const char* subBank = "";
    const char* preset = "";
};

// Called by the dispatcher on the thread that holds the engine (see EngineAccess): the audio thread
// or a thread that applies parameter changes. None of these may take a lock the audio thread waits for.
class DispatcherHost {
public:
    virtual ~DispatcherHost() = default;

    // The editor's set-parameter, for every id set into the current program.
    virtual void notifyEditor(ParameterId id, float value) = 0;
    // Reports a value of a host parameter (id < 549) to the host as automation.
    virtual void reportAutomation(ParameterId id, float value) = 0;

    // The counts are those the instance last saw of the library's tree: the tree itself is read only
    // under the library's lock, which no engine holder may wait for.
    virtual PresetSelection presetSelection() = 0;
    virtual void setPresetSelection(const PresetSelection& selection) = 0;
    virtual int subBankCount(int bank) = 0;
    virtual int presetCount(int bank, int subBank) = 0;
    // Asks for the current (bank, sub-bank, preset) to be loaded into the program record and
    // re-applied. Any thread; it must not block.
    virtual void requestProgramLoad() = 0;

    virtual ProgramPathNames programPathNames() = 0;

    // Arpeggiator play state for the NKS host (queued, never blocks).
    virtual void reportArpeggiatorState(bool playing) = 0;
};

// Observes every engine call the dispatcher makes, after it is made. For tests and diagnostics;
// the plug-in runs without one.
class EngineCallObserver {
public:
    virtual ~EngineCallObserver() = default;
    virtual void onCommand(const EngineCommand& command, EngineCommandCode code) = 0;
    virtual void onConnect(int source, int destination, int voice) = 0;
    virtual void onDisconnect(int destination, int source, int voice) = 0;
};

}  // namespace obel
