// Bytes shown as text: every whole UTF-8 character kept, each byte that begins none marked.
#include "platform/gui/ShownText.h"

#include <gtest/gtest.h>

#include <string>

namespace obel::gui {
namespace {

// The forms of the Unicode standard's table of well-formed byte sequences at their edges, and bytes
// just past them; each byte that begins no character becomes one mark, and reading goes on at the
// next byte.
TEST(ShownText, KeepsWholeCharactersAndMarksEachByteThatBeginsNone) {
    const std::string m(kUnreadableMark);
    const struct {
        const char* what;
        std::string bytes, shown;
    } cases[] = {
        {"nothing", "", ""},
        {"ASCII, DEL and a control byte", "a\x7F\x01", "a\x7F\x01"},
        {"two bytes at their edges", "\xC2\x80\xDF\xBF", "\xC2\x80\xDF\xBF"},
        {"three bytes at their edges", "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF",
         "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"},
        {"four bytes at their edges", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {"Latin-1", "Caf\xE9!", "Caf" + m + "!"},
        {"a stray continuation byte", "a\x80z", "a" + m + "z"},
        {"overlong forms", "\xC0\x80\xC1\xBF\xE0\x9F\xBF\xF0\x8F\xBF\xBF", m + m + m + m + m + m + m + m + m + m + m},
        {"a surrogate", "\xED\xA0\x80", m + m + m},
        {"past U+10FFFF", "\xF4\x90\x80\x80\xF5\x80", m + m + m + m + m + m},
        {"bytes that begin nothing", "\xF8\xFE\xFF", m + m + m},
        {"cut short at the end", "ab\xE2\x82", "ab" + m + m},
        {"cut short before a character",
         "\xE2\x82"
         "A\xF0\x9F\x98"
         "\xC3\xA9",
         m + m + "A" + m + m + m + "\xC3\xA9"},
        {"the mark itself", std::string(kUnreadableMark), std::string(kUnreadableMark)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(wellFormedUtf8(c.bytes), c.shown);
    }
    // The bytes given are read up to their end and no further, a NUL included.
    const std::string withNul("a\0\xC3", 3);
    EXPECT_EQ(wellFormedUtf8(std::string_view(withNul).substr(0, 2)), std::string("a\0", 2));
    EXPECT_EQ(wellFormedUtf8(withNul), std::string("a\0", 2) + m);
}

}  // namespace
}  // namespace obel::gui
