// Texts shown shorter than they are: cut between two characters, the cut marked by an ellipsis.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace obel::gui {

// What ends a text shown cut: the ellipsis "…" (U+2026), in UTF-8.
inline constexpr std::string_view kCutMark = "\xE2\x80\xA6";

// The number of characters of a UTF-8 text: its bytes less those that continue a character.
std::size_t characterCount(std::string_view text);

// The text whole when it holds at most `longest` characters; else its first longest - 1 characters
// and the mark, so that it shows `longest` characters in all.
std::string cutToCharacters(std::string_view text, std::size_t longest);

// The text whole when `widthOf` (pixels) says it fits into `width` pixels; else as many of its first
// characters as fit together with the mark, then the mark (the mark alone when not one does).
std::string cutToWidth(std::string_view text, int32_t width, const std::function<int32_t(const std::string&)>& widthOf);

}  // namespace obel::gui
