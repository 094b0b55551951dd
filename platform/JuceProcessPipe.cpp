// A FILE over a descriptor of its own, for JUCE's reading of a child's output (JuceProcessPipe.h).
#include "platform/JuceProcessPipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace juce {

FILE* fdopen(int descriptor, const char* mode) {
    const int own = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return nullptr;
    FILE* file = ::fdopen(own, mode);
    if (file == nullptr) {
        const int error = errno;
        ::close(own);
        errno = error;
    }
    return file;
}

}  // namespace juce
