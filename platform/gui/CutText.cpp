// Cutting a text between two characters, by count or by width.
#include "platform/gui/CutText.h"

namespace obel::gui {

namespace {

bool continuesACharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Where the character after the one starting at `at` starts (the text's end after the last one).
std::size_t nextCharacter(std::string_view text, std::size_t at) {
    ++at;
    while (at < text.size() && continuesACharacter(text[at])) ++at;
    return at;
}

}  // namespace

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at = nextCharacter(text, at)) ++count;
    return count;
}

std::string cutToCharacters(std::string_view text, std::size_t longest) {
    if (characterCount(text) <= longest) return std::string(text);
    std::size_t end = 0;
    for (std::size_t kept = 0; kept + 1 < longest; ++kept) end = nextCharacter(text, end);
    return std::string(text.substr(0, end)).append(kCutMark);
}

std::string cutToWidth(std::string_view text, int32_t width,
                       const std::function<int32_t(const std::string&)>& widthOf) {
    std::string whole(text);
    if (whole.empty() || widthOf(whole) <= width) return whole;
    std::size_t end = 0;
    for (std::size_t next = nextCharacter(text, 0); next < text.size(); next = nextCharacter(text, next)) {
        if (widthOf(std::string(text.substr(0, next)).append(kCutMark)) > width) break;
        end = next;
    }
    return std::string(text.substr(0, end)).append(kCutMark);
}

}  // namespace obel::gui
