// Output stream over a file object.
#include "soundmap/CorvaneFileOutputStream.h"

#include "presets/CCPFileIO.h"

namespace obel {

void CorvaneFileOutputStream::flush() { file.flush(); }

bool CorvaneFileOutputStream::setPosition(juce::int64 position) {
    file.setPosition(static_cast<int>(position));
    return false;
}

bool CorvaneFileOutputStream::write(const void* data, size_t bytes) {
    // All bytes are written as one item; on failure nothing is counted, so getPosition keeps only
    // the bytes that succeeded.
    if (file.write(data, bytes, 1) != kFileOk) return false;
    written += static_cast<juce::int64>(bytes);
    return true;
}

}  // namespace obel
