// A file object over a library with one folder the user may not read.
#pragma once

#include "presets/CJuceFileIO.h"
#include "presets/PathSettings.h"

#include <cerrno>
#include <string>

namespace obel::test {

// Refuses what lies below one folder of the data folder (a relative path, '/' between its parts) as
// the system refuses a folder the user may not read, which it does not for root: its files do not open
// (EACCES, noted) and it lists nothing.
class UnreadableFolderFileIO : public CJuceFileIO {
public:
    UnreadableFolderFileIO(const PathSettings& settings, std::string folder)
        : CJuceFileIO(settings), unreadable(std::move(folder)) {}

    int openInDataFolder(const char* path, const char* mode) override {
        if (!isBelow(path)) return CJuceFileIO::openInDataFolder(path, mode);
        noteFileFailure(getPathSettings().dataFolder(false) + "/" + path, EACCES);
        return kFileOpenFailed;
    }
    int countFiles(const char* path) override { return isBelow(path) ? 0 : CJuceFileIO::countFiles(path); }
    int countFolders(const char* path) override { return isBelow(path) ? 0 : CJuceFileIO::countFolders(path); }
    int listFiles(const char* path, int maximum, char (*names)[kNameBufferSize]) override {
        return isBelow(path) ? 0 : CJuceFileIO::listFiles(path, maximum, names);
    }
    int listFolders(const char* path, int maximum, char (*names)[kNameBufferSize]) override {
        return isBelow(path) ? 0 : CJuceFileIO::listFolders(path, maximum, names);
    }
    int listEntries(const char* path, int maximum, char (*names)[kNameBufferSize]) override {
        return isBelow(path) ? 0 : CJuceFileIO::listEntries(path, maximum, names);
    }

private:
    bool isBelow(const char* path) const {
        const std::string text(path != nullptr ? path : "");
        return text == unreadable || text.rfind(unreadable + "/", 0) == 0;
    }

    std::string unreadable;
};

}  // namespace obel::test
