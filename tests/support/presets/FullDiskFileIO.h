// A file object that fails like a full disk, for tests of what a failed write leaves behind.
#pragma once

#include "presets/CJuceFileIO.h"

#include <cerrno>
#include <cstddef>
#include <string>

namespace obel::test {

// Writes through a normal file object until `budget` bytes are spent, then writes the part that
// still fits and fails, noting ENOSPC about the file as the file layer notes a full disk. The budget
// is the caller's, so the file objects of one save can share it.
class FullDiskFileIO : public CJuceFileIO {
public:
    FullDiskFileIO(const PathSettings& settings, std::size_t& budget) : CJuceFileIO(settings), budget(budget) {}

    int open(const char* fullPath, const char* mode) override {
        path = fullPath != nullptr ? fullPath : "";
        return CJuceFileIO::open(fullPath, mode);
    }

    int write(const void* data, std::size_t size, std::size_t count) override {
        const std::size_t bytes = size * count;
        if (bytes <= budget) {
            budget -= bytes;
            return CJuceFileIO::write(data, size, count);
        }
        CJuceFileIO::write(data, 1, budget);
        budget = 0;
        markWriteFailed();
        noteFailure(path, ENOSPC);
        return kFileWriteFailed;
    }

private:
    std::size_t& budget;
    std::string path;  // of the last open
};

}  // namespace obel::test
