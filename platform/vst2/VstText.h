// Bounded text copies into buffers whose size the host convention fixes.
#pragma once

#include <cstddef>
#include <cstring>

namespace obel::vst2 {

// Copies at most size - 1 bytes of source into destination and always terminates it; writes nothing
// beyond destination[size - 1]. A null source writes an empty text; a null destination or size 0
// writes nothing. Answers the number of text bytes written (terminator not counted).
inline std::size_t copyText(char* destination, std::size_t size, const char* source) {
    if (destination == nullptr || size == 0) return 0;
    std::size_t length = 0;
    if (source != nullptr)
        while (length + 1 < size && source[length] != '\0') ++length;
    if (length > 0) std::memcpy(destination, source, length);
    destination[length] = '\0';
    return length;
}

template <std::size_t N>
std::size_t copyText(char (&destination)[N], const char* source) {
    return copyText(destination, N, source);
}

}  // namespace obel::vst2
