// A JUCE output stream that writes through one of the instrument's file objects.
#pragma once

#include <juce_core/juce_core.h>

namespace obel {

class CCPFileIO;

// Borrows a file object already open for writing; never opens, closes or deletes it.
class CorvaneFileOutputStream : public juce::OutputStream {
public:
    explicit CorvaneFileOutputStream(CCPFileIO& file) : file(file) {}
    ~CorvaneFileOutputStream() override = default;

    void flush() override;
    // The file layer cannot seek an output: asks it anyway and answers false.
    bool setPosition(juce::int64 position) override;
    // The bytes written through this stream (a file open for writing has no read position to ask).
    juce::int64 getPosition() override { return written; }
    bool write(const void* data, size_t bytes) override;

private:
    CCPFileIO& file;
    juce::int64 written = 0;
};

}  // namespace obel
