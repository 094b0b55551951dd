// A file layer that stops for good at its k-th change of the disk, as a process killed there or a disk
// that fails from then on, for tests of what a change of the library leaves behind.
#pragma once

#include "presets/CJuceFileIO.h"

#include <unistd.h>

namespace obel::test {

// Counts every change of the disk made through it (a write begun, each write, a rename, a removal, a
// folder made) against a budget shared by the file objects of one process. Once the budget is spent:
// `kill` ends the process at once, before that change, leaving every temporary as it is (the test runs
// it in a child process); `fail` refuses that change and every later one, as a disk that no longer
// writes, and the process goes on. Reading goes on as before.
class StoppingFileIO : public CJuceFileIO {
public:
    enum class Stop { kill, fail };
    // The status of a process ended by a kill-stop.
    static constexpr int kKilled = 3;

    struct Budget {
        int remaining;
        Stop stop;
        bool spent = false;
    };

    StoppingFileIO(const PathSettings& settings, Budget& budget) : CJuceFileIO(settings), budget(budget) {}

    int openInDataFolder(const char* path, const char* mode) override {
        if (isWriting(mode) && !allowed()) return kFileOpenFailed;
        return CJuceFileIO::openInDataFolder(path, mode);
    }
    int open(const char* path, const char* mode) override {
        if (isWriting(mode) && !allowed()) return kFileOpenFailed;
        return CJuceFileIO::open(path, mode);
    }
    int write(const void* data, std::size_t size, std::size_t count) override {
        if (!allowed()) {
            markWriteFailed();
            return kFileWriteFailed;
        }
        return CJuceFileIO::write(data, size, count);
    }
    int close() override {
        // The temporary takes its target's name here: a change of its own.
        if (getState() == kFileStateOpen && writing && !allowed()) markWriteFailed();
        writing = false;
        return CJuceFileIO::close();
    }
    int deleteFile(const char* path) override {
        return allowed() ? CJuceFileIO::deleteFile(path) : kFileOperationFailed;
    }
    int deleteFolder(const char* path) override {
        return allowed() ? CJuceFileIO::deleteFolder(path) : kFileOperationFailed;
    }
    int createFolder(const char* parent, const char* name) override {
        return allowed() ? CJuceFileIO::createFolder(parent, name) : kFileOperationFailed;
    }
    int renameInFolder(const char* folder, const char* from, const char* to) override {
        return allowed() ? CJuceFileIO::renameInFolder(folder, from, to) : kFileOperationFailed;
    }
    int replaceFile(const char* from, const char* to) override {
        return allowed() ? CJuceFileIO::replaceFile(from, to) : kFileOperationFailed;
    }

private:
    bool isWriting(const char* mode) {
        writing = mode != nullptr && std::string(mode).find('w') != std::string::npos;
        return writing;
    }
    bool allowed() {
        if (!budget.spent && budget.remaining-- > 0) return true;
        budget.spent = true;
        if (budget.stop == Stop::kill) ::_exit(kKilled);
        return false;
    }

    Budget& budget;
    bool writing = false;
};

}  // namespace obel::test
