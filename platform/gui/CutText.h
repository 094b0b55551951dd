// Texts shown in a limited space: cut between two characters, the cut marked by an ellipsis, or
// wrapped into lines; and any bytes shown as UTF-8.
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

// What replaces a byte that begins no UTF-8 character: U+FFFD, in UTF-8.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The text as UTF-8 that a text view can read safely: every character of it that is whole UTF-8 as it
// is, each other byte (a Latin-1 letter, a character cut short, an overlong or a surrogate's form) as
// U+FFFD. The text itself (a name as its file holds it) is left as it is.
std::string validUtf8(std::string_view text);

// What stands for a line end ('\n' or '\r') of a text shown on one line: the pilcrow (U+00B6), in UTF-8.
inline constexpr std::string_view kLineEndSign = "\xC2\xB6";

// The text as validUtf8 shows it, on one line: each of its line ends as the sign.
std::string oneLine(std::string_view text);

// The text after an edit of its one-line form (oneLine) that gave `edited` (UTF-8): the characters the
// edit left as they were at the start and at the end keep the bytes of `text` they stand for (a line end,
// a byte that is not UTF-8), and what lies between is `edited`'s, as typed. An edit that changed nothing
// gives `text` back byte for byte.
std::string editedText(std::string_view text, std::string_view edited);

// The text in lines that `widthOf` (pixels) says fit into `width` pixels, joined by '\n': its own
// lines kept, words kept whole where they fit (the blank where a line breaks dropped), and a word wider
// than a line (a path) broken between characters, after its last '/' that fits where one does, so
// that none of it is lost past the edge. A line of one character wider than `width` stays as it is.
std::string wrapToWidth(std::string_view text, int32_t width,
                        const std::function<int32_t(const std::string&)>& widthOf);

// The text wrapped as wrapToWidth does, in at most `lines` lines and `characters` characters (the line
// ends counted). A text that does not fit so is shortened where it says least: its longest words (a path)
// lose characters from their middle, each cut marked by the ellipsis, as few as make it fit, so that the
// words around them (what failed) and a path's last part (the file's name) stay. Should even words of a
// few characters not make it fit, what passes the limits is cut off its end, marked too.
std::string fitToBox(std::string_view text, int32_t width, std::size_t lines, std::size_t characters,
                     const std::function<int32_t(const std::string&)>& widthOf);

}  // namespace obel::gui
