// Cutting a text between two characters, by count or by width; wrapping it into lines; showing any
// bytes as UTF-8.
#include "platform/gui/CutText.h"

#include <algorithm>
#include <vector>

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

namespace {

// The length of the whole UTF-8 character at `at`, 0 where no whole one begins there (RFC 3629: no
// overlong form, no surrogate, nothing past U+10FFFF).
std::size_t wholeCharacterLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the byte after the lead
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!continuesACharacter(text[at + i])) return 0;
    return length;
}

// How many bytes of `word` (wider than `width`) go on its line: as many whole characters as fit, at
// least one; up to its last '/' among them where that lies in their second half.
std::size_t lineBreakIn(std::string_view word, int32_t width,
                        const std::function<int32_t(const std::string&)>& widthOf) {
    std::size_t fits = nextCharacter(word, 0);
    std::size_t afterSlash = word[0] == '/' ? fits : 0;
    for (std::size_t next = nextCharacter(word, fits); fits < word.size(); next = nextCharacter(word, next)) {
        if (widthOf(std::string(word.substr(0, next))) > width) break;
        if (word[fits] == '/') afterSlash = next;
        fits = next;
    }
    return afterSlash * 2 >= fits ? afterSlash : fits;
}

void wrapLine(std::string_view line, int32_t width, const std::function<int32_t(const std::string&)>& widthOf,
              std::vector<std::string>& lines) {
    std::string current;
    bool open = false;  // the current line holds a word
    std::size_t start = 0;
    while (true) {
        const std::size_t blank = line.find(' ', start);
        std::string word(line.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
        std::string candidate = open ? current + " " + word : word;
        if (widthOf(candidate) <= width) {
            current = std::move(candidate);
        } else {
            if (open) lines.push_back(std::move(current));
            while (widthOf(word) > width) {
                const std::size_t cut = lineBreakIn(word, width, widthOf);
                if (cut >= word.size()) break;
                lines.push_back(word.substr(0, cut));
                word.erase(0, cut);
            }
            current = std::move(word);
        }
        open = true;
        if (blank == std::string_view::npos) break;
        start = blank + 1;
    }
    lines.push_back(std::move(current));
}

}  // namespace

std::string validUtf8(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (const std::size_t length = wholeCharacterLength(text, at); length > 0) {
            shown.append(text.substr(at, length));
            at += length;
        } else {
            shown.append(kReplacementCharacter);
            ++at;
        }
    }
    return shown;
}

namespace {

bool isLineEnd(char byte) { return byte == '\n' || byte == '\r'; }

// One character of a text as oneLine shows it: what is shown, and the bytes of the text it stands for.
struct ShownCharacter {
    std::string_view shown;
    std::string_view bytes;
};

std::vector<ShownCharacter> shownCharacters(std::string_view text) {
    std::vector<ShownCharacter> characters;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = isLineEnd(text[at]) ? 0 : wholeCharacterLength(text, at);
        const std::string_view bytes = text.substr(at, std::max<std::size_t>(length, 1));
        characters.push_back({isLineEnd(text[at]) ? kLineEndSign : length > 0 ? bytes : kReplacementCharacter, bytes});
        at += bytes.size();
    }
    return characters;
}

}  // namespace

std::string oneLine(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (const ShownCharacter& character : shownCharacters(text)) shown.append(character.shown);
    return shown;
}

std::string editedText(std::string_view text, std::string_view edited) {
    const std::vector<ShownCharacter> before = shownCharacters(text);
    std::vector<std::string_view> after;
    for (std::size_t at = 0; at < edited.size();) {
        const std::size_t next = nextCharacter(edited, at);
        after.push_back(edited.substr(at, next - at));
        at = next;
    }
    std::size_t same = 0;  // characters kept at the start
    while (same < before.size() && same < after.size() && before[same].shown == after[same]) ++same;
    std::size_t sameEnd = 0;  // and at the end, after those
    while (sameEnd < before.size() - same && sameEnd < after.size() - same &&
           before[before.size() - 1 - sameEnd].shown == after[after.size() - 1 - sameEnd])
        ++sameEnd;
    std::string result;
    for (std::size_t i = 0; i < same; ++i) result.append(before[i].bytes);
    for (std::size_t i = same; i < after.size() - sameEnd; ++i) result.append(after[i]);
    for (std::size_t i = before.size() - sameEnd; i < before.size(); ++i) result.append(before[i].bytes);
    return result;
}

std::string wrapToWidth(std::string_view text, int32_t width,
                        const std::function<int32_t(const std::string&)>& widthOf) {
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        wrapLine(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start), width,
                 widthOf, lines);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    std::string wrapped;
    for (std::size_t i = 0; i < lines.size(); ++i) wrapped.append(i == 0 ? "" : "\n").append(lines[i]);
    return wrapped;
}

namespace {

// A word is kept at least this long where a text is shortened: the mark and a few characters each side of
// it still tell a path's folders.
constexpr std::size_t kShortestWord = 16;

// The word in `longest` characters at most: its first third and its end, the mark between them.
std::string shortenedWord(std::string_view word, std::size_t longest) {
    const std::size_t count = characterCount(word);
    if (count <= longest) return std::string(word);
    const std::size_t head = (longest - 1) / 3;
    const std::size_t tail = longest - 1 - head;
    std::size_t headEnd = 0;
    for (std::size_t kept = 0; kept < head; ++kept) headEnd = nextCharacter(word, headEnd);
    std::size_t tailStart = headEnd;
    for (std::size_t dropped = 0; dropped < count - head - tail; ++dropped) tailStart = nextCharacter(word, tailStart);
    return std::string(word.substr(0, headEnd)).append(kCutMark).append(word.substr(tailStart));
}

// Calls `each` with every word of the text (between blanks and line ends) and the byte after it (0 at the end).
template <typename Each>
void forEachWord(std::string_view text, Each each) {
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find_first_of(" \n", start);
        each(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start),
             end == std::string_view::npos ? '\0' : text[end]);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

std::string shortenedWords(std::string_view text, std::size_t longest) {
    std::string shortened;
    forEachWord(text, [&](std::string_view word, char after) {
        shortened.append(shortenedWord(word, longest));
        if (after != '\0') shortened.push_back(after);
    });
    return shortened;
}

std::size_t lineCount(std::string_view lines) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n')) + 1;
}

// The wrapped text in its first `lines` lines and `characters` characters, the end marked where it is cut.
std::string cutEnd(const std::string& wrapped, std::size_t lines, std::size_t characters, int32_t width,
                   const std::function<int32_t(const std::string&)>& widthOf) {
    std::string kept = wrapped;
    if (lineCount(kept) > lines) {
        std::size_t end = 0;
        for (std::size_t line = 0; line < lines; ++line) end = kept.find('\n', end) + 1;
        kept.resize(end - 1);
        const std::size_t lastLine = kept.rfind('\n') == std::string::npos ? 0 : kept.rfind('\n') + 1;
        // The mark at the end of the last line, as many of its characters before it as fit beside it.
        std::string last = kept.substr(lastLine);
        while (!last.empty() && widthOf(last + std::string(kCutMark)) > width) {
            std::size_t at = last.size() - 1;
            while (at > 0 && continuesACharacter(last[at])) --at;
            last.resize(at);
        }
        kept = kept.substr(0, lastLine).append(last).append(kCutMark);
    }
    return characterCount(kept) > characters ? cutToCharacters(kept, characters) : kept;
}

}  // namespace

std::string fitToBox(std::string_view text, int32_t width, std::size_t lines, std::size_t characters,
                     const std::function<int32_t(const std::string&)>& widthOf) {
    lines = std::max<std::size_t>(lines, 1);
    characters = std::max<std::size_t>(characters, 1);
    const auto fits = [&](std::string_view candidate, std::string& wrapped) {
        wrapped = wrapToWidth(candidate, width, widthOf);
        return lineCount(wrapped) <= lines && characterCount(wrapped) <= characters;
    };
    std::string wrapped;
    if (fits(text, wrapped)) return wrapped;
    std::size_t longestWord = 0;
    forEachWord(text, [&](std::string_view word, char) { longestWord = std::max(longestWord, characterCount(word)); });
    if (longestWord > kShortestWord && fits(shortenedWords(text, kShortestWord), wrapped)) {
        // The longest words may keep: shorter words fill fewer lines.
        std::size_t low = kShortestWord, high = longestWord - 1;
        while (low < high) {
            const std::size_t middle = (low + high + 1) / 2;
            std::string candidate;
            if (fits(shortenedWords(text, middle), candidate)) {
                low = middle;
                wrapped = std::move(candidate);
            } else {
                high = middle - 1;
            }
        }
        return wrapped;
    }
    return cutEnd(wrapToWidth(shortenedWords(text, kShortestWord), width, widthOf), lines, characters, width, widthOf);
}

}  // namespace obel::gui
