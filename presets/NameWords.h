// How a name file's bytes are read as a name, and how the previous version of the library listed a
// name (its first word only).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

// What a name file made by hand may end in after the name: blanks and a line end.
inline bool isTrailingBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The name that the bytes of a name file hold: every byte up to the first NUL (the NUL a rename
// writes after the name) or the end, less the blanks and line end after it. A bank's name file
// (`isFactory` given) may end in the type word "FACTORY" after a blank, as a factory bank's rename
// writes it: the word is not part of the name and marks the bank as a factory bank. A file holding
// nothing but that word names a user bank "FACTORY", as it always did.
inline std::string wholeNameOf(std::string_view bytes, bool* isFactory = nullptr) {
    std::string name(bytes.substr(0, bytes.find('\0')));
    const auto trimEnd = [](std::string& text) {
        while (!text.empty() && isTrailingBlank(text.back())) text.pop_back();
    };
    trimEnd(name);
    if (isFactory == nullptr) return name;
    constexpr std::string_view type = "FACTORY";
    *isFactory = false;
    if (name.size() <= type.size() || name.compare(name.size() - type.size(), type.size(), type) != 0 ||
        !isTrailingBlank(name[name.size() - type.size() - 1]))
        return name;
    std::string bare = name.substr(0, name.size() - type.size());
    trimEnd(bare);
    if (bare.empty()) return name;
    *isFactory = true;
    return bare;
}

// The first bytes of a name, at most `longest` of them, cut between two characters: a UTF-8
// character that the limit would split (its first byte before the limit, the rest after) is left
// out whole. Bytes that begin no character (another encoding's, a stray continuation byte) are cut
// at the limit itself.
inline std::string_view cutBetweenCharacters(std::string_view name, std::size_t longest) {
    if (name.size() <= longest) return name;
    const auto continues = [&name](std::size_t at) { return (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80; };
    // The character around the limit begins at most three continuation bytes before it.
    std::size_t start = longest;
    while (start > 0 && longest - start < 3 && continues(start)) --start;
    const auto lead = static_cast<unsigned char>(name[start]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return name.substr(0, start < longest && start + length > longest ? start : longest);
}

// Whether a bank's name file holding `name` alone (as a user bank's does) reads as a factory bank's:
// the name ends in the type word after a blank.
inline bool readsAsFactoryBank(std::string_view name) {
    bool factory = false;
    wholeNameOf(name, &factory);
    return factory;
}

// A name as a part of one line of a text file of ours (a "Parametres" header, a line of the map's
// cache): a line end or NUL byte it holds is written as a blank, so that it ends no line early.
inline std::string oneLineText(std::string_view name) {
    std::string text(name);
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\0') c = ' ';
    return text;
}

}  // namespace obel
