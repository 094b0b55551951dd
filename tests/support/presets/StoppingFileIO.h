// A file layer that stops at its k-th change of the disk, as a process killed there, a disk that fails
// from then on, or one call that fails once, for tests of what a change of the library leaves behind.
#pragma once

#include "presets/CJuceFileIO.h"

#include <functional>
#include <string>
#include <unistd.h>

namespace obel::test {

// Counts every change of the disk made through it (a write begun, each write, a rename, a removal, a
// folder made) against a budget shared by the file objects of one process. Once the budget is spent:
// `kill` ends the process at once, before that change, leaving every temporary as it is (the test runs
// it in a child process); `killAfter` makes that change and then ends the process, before anything
// else the process would do; `fail` refuses that change and every later one, as a disk that no longer
// writes, and the process goes on; `failOnce` refuses that one change only (a rename that meets a
// passing error, say) and lets every later one through. Reading goes on as before. With `startAfter`,
// the count begins only once a file it accepts has been written whole: a stop at the k-th change after
// a given moment of a change.
class StoppingFileIO : public CJuceFileIO {
public:
    enum class Stop { kill, killAfter, fail, failOnce };
    // The status of a process ended by a kill-stop.
    static constexpr int kKilled = 3;

    struct Budget {
        int remaining;
        Stop stop;
        bool spent = false;
        // The full path of a file just written whole, and its bytes: true starts the count.
        std::function<bool(const std::string& file, const std::string& bytes)> startAfter = nullptr;
        bool started = false;
    };

    StoppingFileIO(const PathSettings& settings, Budget& budget) : CJuceFileIO(settings), budget(budget) {}

    int openInDataFolder(const char* path, const char* mode) override {
        if (isWriting(mode) && !allowed()) return kFileOpenFailed;
        return made(CJuceFileIO::openInDataFolder(path, mode));
    }
    int open(const char* path, const char* mode) override {
        if (isWriting(mode) && !allowed()) return kFileOpenFailed;
        return made(CJuceFileIO::open(path, mode));
    }
    int write(const void* data, std::size_t size, std::size_t count) override {
        if (!allowed()) {
            markWriteFailed();
            return kFileWriteFailed;
        }
        if (budget.startAfter && data != nullptr) written.append(static_cast<const char*>(data), size * count);
        return made(CJuceFileIO::write(data, size, count));
    }
    int close() override {
        const std::string target = getTargetPath();
        const bool closesWrite = getState() == kFileStateOpen && writing;
        // The temporary takes its target's name here: a change of its own.
        if (closesWrite && !allowed()) markWriteFailed();
        writing = false;
        const int result = CJuceFileIO::close();
        if (closesWrite && result == kFileOk && budget.startAfter && !budget.started)
            budget.started = budget.startAfter(target, written);
        written.clear();
        return made(result);
    }
    int deleteFile(const char* path) override {
        return allowed() ? made(CJuceFileIO::deleteFile(path)) : kFileOperationFailed;
    }
    int deleteFolder(const char* path) override {
        return allowed() ? made(CJuceFileIO::deleteFolder(path)) : kFileOperationFailed;
    }
    int createFolder(const char* parent, const char* name) override {
        return allowed() ? made(CJuceFileIO::createFolder(parent, name)) : kFileOperationFailed;
    }
    int renameInFolder(const char* folder, const char* from, const char* to) override {
        return allowed() ? made(CJuceFileIO::renameInFolder(folder, from, to)) : kFileOperationFailed;
    }
    int replaceFile(const char* from, const char* to) override {
        return allowed() ? made(CJuceFileIO::replaceFile(from, to)) : kFileOperationFailed;
    }

private:
    bool isWriting(const char* mode) {
        writing = mode != nullptr && std::string(mode).find('w') != std::string::npos;
        return writing;
    }
    bool allowed() {
        if (budget.startAfter && !budget.started) return true;
        if (budget.spent) return budget.stop == Stop::failOnce;
        if (budget.remaining-- > 0) return true;
        budget.spent = true;
        if (budget.stop == Stop::kill) ::_exit(kKilled);
        return budget.stop == Stop::killAfter;
    }
    // After a change of the disk: the end of the process, when it was the one a `killAfter` stops at
    // (any earlier stop of that kind ended it already).
    int made(int result) const {
        if (budget.spent && budget.stop == Stop::killAfter) ::_exit(kKilled);
        return result;
    }

    Budget& budget;
    bool writing = false;
    std::string written;  // the bytes of the file being written, while the count waits to start
};

}  // namespace obel::test
