// A file object that fails like a full disk, for tests of what a failed write leaves behind.
#pragma once

#include "presets/CJuceFileIO.h"

#include <cstddef>

namespace obel::test {

// Writes through a normal file object until `budget` bytes are spent, then writes the part that
// still fits and fails. The budget is the caller's, so the file objects of one save can share it.
class FullDiskFileIO : public CJuceFileIO {
public:
    FullDiskFileIO(const PathSettings& settings, std::size_t& budget) : CJuceFileIO(settings), budget(budget) {}

    int write(const void* data, std::size_t size, std::size_t count) override {
        const std::size_t bytes = size * count;
        if (bytes <= budget) {
            budget -= bytes;
            return CJuceFileIO::write(data, size, count);
        }
        CJuceFileIO::write(data, 1, budget);
        budget = 0;
        markWriteFailed();
        return kFileWriteFailed;
    }

private:
    std::size_t& budget;
};

}  // namespace obel::test
