// How the previous version of the library listed a name: its first word only.
#pragma once

#include <string>

namespace obel {

// A byte of a word as the file layer reads words ('!' to 'z'); every other byte separates words.
inline bool isNameWordByte(unsigned char c) { return c >= 0x21 && c <= 0x7A; }

// The first word of a whole name: what a library, chunk or map of the previous version holds for an
// element named `whole` ("My" for "My Bank"). Empty when the name holds no word byte.
inline std::string firstWordOf(const std::string& whole) {
    std::string word;
    for (const char c : whole) {
        if (c == '\0') break;
        if (isNameWordByte(static_cast<unsigned char>(c)))
            word += c;
        else if (!word.empty())
            break;
    }
    return word;
}

}  // namespace obel
