// The toolbar's bank import, run on a thread of its own while the editor stays open.
#pragma once

#include "gui/widgets/InstrumentInterface.h"
#include "presets/PathSettings.h"
#include "presets/UserMessages.h"

#include <functional>
#include <memory>
#include <string>

namespace obel {

class CCPFileIO;

// At most one import at a time. Its thread reads the chosen file and writes the new bank beside the
// library with no lock held, then hands it to the plug-in's commitImport, which takes the library's
// lock for the last step only: it never takes the instance's UI-operation lock and never waits for the
// message thread, so that neither a host's restore nor its close of the editor waits for the reading
// and the writing. The thread exists only while an import runs. Message thread.
//
// A stopped import ends at its next preset, after the close has returned, touching nothing of the
// editor or the plug-in any more: what it wrote goes out of the library's way in one rename and is
// removed on the library's removal thread (presets/FolderRemoval.h), or, at the process's exit or
// once the last library has gone, at the next opening of the library. Its thread may outlive the
// editor and the plug-in, holding the plug-in file loaded while it runs and no longer; the message
// thread joins it once it has ended. An exit of the process waits for it, which takes a moment: a
// flush of its bank to the disk under way, which takes the time of every program's pending writes, is
// left to end in a process of its own. An import stopped by the editor's close is told at the next
// open of an editor (presets/LibraryNotices.h).
class BankImportTask {
public:
    // Called on the message thread once the import has ended and its thread has been joined, unless
    // the task was stopped before or the message thread no longer runs; the toolbar refreshes and
    // tells a failure there.
    using Finished = std::function<void(BankImportResult)>;

    BankImportTask() = default;
    // As stop.
    ~BankImportTask();
    BankImportTask(const BankImportTask&) = delete;
    BankImportTask& operator=(const BankImportTask&) = delete;

    // Whether an import has been started and has not yet ended.
    bool isRunning() const;
    // Imports the opened file into the library of `plugin` (which outlives the task, or its stop);
    // false, doing nothing, while another import runs.
    bool start(InstrumentInterface::Plugin& plugin, const PathSettings& settings, std::unique_ptr<CCPFileIO> file,
               Finished finished);
    // Stops a running import at once: its reading and writing end at the next preset, and what they
    // wrote is set aside for removal; an import already putting its bank into the library finishes that
    // step first, which is brief, so the library holds the bank whole or not at all. From its return
    // nothing of the plug-in is reached and Finished is not called. The caller holds no lock of the
    // order (the step may be waiting for the library's).
    void stop();

private:
    struct Run;
    static void work(std::shared_ptr<Run> run, InstrumentInterface::Plugin& plugin, const PathSettings& settings,
                     std::unique_ptr<CCPFileIO> file, const std::string& bankFile, Finished finished);

    std::shared_ptr<Run> current;
};

}  // namespace obel
