// Bytes that ought to hold UTF-8 text (a name as its file holds it) made into text that can be shown.
#pragma once

#include <string>
#include <string_view>

namespace obel::gui {

// What shows in place of a byte that begins no character: U+FFFD, in UTF-8.
inline constexpr std::string_view kUnreadableMark = "\xEF\xBF\xBD";

// The bytes with every whole UTF-8 character kept and each byte that begins none replaced by the
// mark: a character cut short (a name cut inside one), a byte of another encoding (Latin-1 "é" is
// 0xE9), an overlong form, a surrogate or a value past U+10FFFF. What it gives is valid UTF-8, read
// whole by any reader within its bytes. The bytes given are only read, up to their end.
std::string wellFormedUtf8(std::string_view bytes);

}  // namespace obel::gui
