// Reading and writing a control map as an XML configuration file.
#include "controlmaps/ControlMap.h"
#include "controlmaps/ControlMapFileIO.h"
#include "platform/FileReplacement.h"
#include "platform/RegularFile.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace obel {

namespace {

// The root and the element inside it share this tag. Only an inner element whose name attribute is
// also kMapName is read.
const char* const kRootTag = "map";
const char* const kMapTag = "map";
const char* const kMapName = "map";
const char* const kControlTag = "control";
const char* const kEntryTag = "entry";
constexpr int kLineWrapLength = 60;
// Real files nest four levels and hold at most a few hundred kilobytes.
constexpr int kMaxXmlDepth = 256;
// 16 MiB. The error messages shift right by 20 to print the 16.
constexpr std::size_t kMaxXmlFileBytes = 16u << 20;
// The temporaries of the folder's writers: ".configuration-write-<token>.tmp". Older versions named
// theirs ".configuration-write.tmp" (or with a number before ".tmp") and held no lock on them.
constexpr const char* kTemporaryPrefix = ".configuration-write";

const char* controlTypeName(int type) {
    switch (type) {
        case kControlTypeCC: return "cc";
        case kControlTypeNrpn: return "nrpn";
        // An unknown type is written as "none".
        default: return "none";
    }
}

int controlTypeFromName(const juce::String& name) {
    if (name == "cc") return kControlTypeCC;
    if (name == "nrpn") return kControlTypeNrpn;
    // A control read as none passes the number check with any number.
    return kControlTypeNone;  // "none" and anything else
}

// The whole attribute must be one number; std::from_chars ignores the C locale, which a host may
// have set to one with a decimal comma.
template <typename Number>
std::optional<Number> parseNumber(const juce::String& text) {
    // Surrounding whitespace is trimmed. std::from_chars accepts no leading '+', so "+1" is
    // refused, as are "0.5x" and an empty attribute.
    const std::string utf8 = text.trim().toStdString();
    Number value{};
    const char* end = utf8.data() + utf8.size();
    const auto [stop, status] = std::from_chars(utf8.data(), end, value);
    if (utf8.empty() || status != std::errc() || stop != end) return std::nullopt;
    return value;
}

std::string formatFloat(float value) {
    char text[32];
    // std::to_chars without a precision writes the shortest text that reads back as the same
    // float, so parseNumber restores it exactly. 32 characters hold any float.
    const auto [end, status] = std::to_chars(text, text + sizeof(text), value);
    return status == std::errc() ? std::string(text, end) : std::string("0");
}

using ParsedEntry = ControlMapContent::Entry;

// The name and the id are optional, so a file without them leaves the map's own.
struct ParsedMap {
    std::optional<juce::String> name;
    std::optional<int> id;
    std::vector<ParsedEntry> entries;
};

// Attribute `name` of `element` as a number; a missing attribute gives `fallback`.
template <typename Number>
bool readNumber(const juce::XmlElement& element, const char* name, Number fallback, Number& value, std::string& error) {
    // A missing attribute is not an error. For example, an entry without "max" reads as 0 through
    // parseEntry's fallback.
    if (!element.hasAttribute(name)) {
        value = fallback;
        return true;
    }
    const juce::String text = element.getStringAttribute(name);
    const std::optional<Number> parsed = parseNumber<Number>(text);
    if (!parsed) {
        error = "<" + element.getTagName().toStdString() + "> attribute \"" + name + "\" is not a number: \"" +
                text.toStdString() + "\"";
        return false;
    }
    value = *parsed;
    return true;
}

bool isValidControlNumber(int type, int number) {
    switch (type) {
        case kControlTypeCC: return number >= 0 && number <= kLastCCNumber;
        case kControlTypeNrpn: return number >= kNrpnControlBase && number <= kLastNrpnControlNumber;
        default: return true;  // a control of type none never fires
    }
}

bool isValidBound(float value) { return std::isfinite(value) && value >= 0.0f && value <= 1.0f; }

bool parseEntry(const juce::XmlElement& entry, ControlKey key, ParsedMap& out, std::string& error) {
    // With zero fallbacks, an entry that names only a parameter reads as the range 0..0.
    ParsedEntry parsed{key, 0, 0.0f, 0.0f};
    if (!readNumber(entry, "param", 0, parsed.parameter, error) ||
        !readNumber(entry, "min", 0.0f, parsed.minimum, error) ||
        !readNumber(entry, "max", 0.0f, parsed.maximum, error))
        return false;
    // One unknown parameter refuses the whole file.
    if (!isKnownControlParameter(parsed.parameter)) {
        error = "unknown parameter id " + std::to_string(parsed.parameter);
        return false;
    }
    if (!isValidBound(parsed.minimum) || !isValidBound(parsed.maximum)) {
        error = "range of parameter " + std::to_string(parsed.parameter) + " outside 0 to 1: min " +
                entry.getStringAttribute("min").toStdString() + ", max " +
                entry.getStringAttribute("max").toStdString();
        return false;
    }
    out.entries.push_back(parsed);
    return true;
}

bool parseControl(const juce::XmlElement& control, ParsedMap& out, std::string& error) {
    ControlKey key{controlTypeFromName(control.getStringAttribute("type")), 0};
    if (!readNumber(control, "id", 0, key.number, error)) return false;
    // Examples: cc 128 is refused, and so is nrpn 5, because NRPN control numbers start at 128.
    if (!isValidControlNumber(key.type, key.number)) {
        error = std::string("control number ") + std::to_string(key.number) + " out of range for type " +
                controlTypeName(key.type);
        return false;
    }
    // Each entry carries its control's key, so the entries stay in file order within each control.
    for (const juce::XmlElement* entry : control.getChildWithTagNameIterator(kEntryTag))
        if (!parseEntry(*entry, key, out, error)) return false;
    return true;
}

bool parseMapText(const juce::String& text, ParsedMap& out, std::string& error) {
    juce::XmlDocument document(text);
    const std::unique_ptr<juce::XmlElement> root = document.getDocumentElement();
    if (root == nullptr) {
        const juce::String reason = document.getLastParseError();
        error = "not well-formed XML" + (reason.isEmpty() ? std::string() : ": " + reason.toStdString());
        return false;
    }
    if (!root->hasTagName(kRootTag)) {
        error = "root element is <" + root->getTagName().toStdString() + ">, not <map>";
        return false;
    }
    if (root->hasAttribute("name")) out.name = root->getStringAttribute("name");
    if (root->hasAttribute("id")) {
        int id = -1;
        if (!readNumber(*root, "id", -1, id, error)) return false;
        out.id = id;
    }
    // Other `<map>` children, and any elements outside them, are skipped without error.
    for (const juce::XmlElement* map : root->getChildWithTagNameIterator(kMapTag)) {
        if (map->getStringAttribute("name") != kMapName) continue;
        for (const juce::XmlElement* control : map->getChildWithTagNameIterator(kControlTag))
            if (!parseControl(*control, out, error)) return false;
    }
    return true;
}

}  // namespace

// Counts nesting with a plain scan, without building a tree, so that over-deep files are refused
// before the parser sees them. Comments, CDATA and processing instructions are stepped over whole,
// end tags lower the depth and self-closing tags leave it. Example: `<a><b/></a>` gives 1.
int xmlNestingDepth(const std::string& text) {
    int depth = 0, deepest = 0;
    std::size_t i = 0;
    const auto skipPast = [&](const char* end) {
        const std::size_t found = text.find(end, i);
        // A missing terminator skips to the end of the text.
        i = found == std::string::npos ? text.size() : found + std::char_traits<char>::length(end);
    };
    // To the '>' that ends a tag or declaration, stepping over quoted text and nested '<' ... '>'.
    const auto skipTag = [&] {
        // A '<' met inside a tag is counted, so only its matching '>' ends the tag, and quoted '<'
        // or '>' are ignored. On success, i is left on the closing '>'.
        int nested = 0;
        char quote = 0;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '<') {
                ++nested;
            } else if (c == '>' && nested-- == 0) {
                return true;
            }
        }
        return false;
    };
    while (i < text.size()) {
        if (text[i] != '<') {
            ++i;
        } else if (text.compare(i, 4, "<!--") == 0) {
            skipPast("-->");
        } else if (text.compare(i, 9, "<![CDATA[") == 0) {
            skipPast("]]>");
        } else if (text.compare(i, 2, "<?") == 0) {
            skipPast("?>");
        } else if (text.compare(i, 2, "<!") == 0 || text.compare(i, 2, "</") == 0) {
            // Declarations starting "<!" leave the depth unchanged; only an end tag lowers it.
            if (text[i + 1] == '/') --depth;
            ++i;
            if (!skipTag()) break;
            ++i;
        } else {
            ++i;
            if (!skipTag()) {
                deepest = std::max(deepest, depth + 1);  // an unclosed start tag still opens a level
                break;
            }
            // The character before the closing '>' tells a self-closing tag, which opens no level.
            if (text[i - 1] != '/') deepest = std::max(deepest, ++depth);
            ++i;
        }
    }
    return deepest;
}

bool readXmlFileText(const std::string& path, juce::String& text, std::string& error) {
    std::string bytes;
    // For callers that do not need the raw bytes.
    return readXmlFileText(path, text, error, bytes);
}

namespace {
// The text of an XML file's bytes, refused when they are no UTF-8 text or nest too deep for the parser.
bool xmlTextOfBytes(const std::string& bytes, juce::String& text, std::string& error) {
    const std::size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a byte-order mark
    if (!isWellFormedUtf8(bytes.data() + start, bytes.size() - start)) {
        error = "not UTF-8 text";
        return false;
    }
    // Measured on the raw bytes: the byte-order mark holds no '<', so it does not change the
    // count.
    if (xmlNestingDepth(bytes) > kMaxXmlDepth) {
        error = "elements nested deeper than " + std::to_string(kMaxXmlDepth) + " levels";
        return false;
    }
    // The size cast fits in an int because files are capped at kMaxXmlFileBytes.
    text = juce::String::fromUTF8(bytes.data() + start, static_cast<int>(bytes.size() - start));
    return true;
}
}  // namespace

bool readXmlFileText(const std::string& path, juce::String& text, std::string& error, std::string& bytes) {
    // The raw bytes are returned so that a caller can later merge against exactly what was on
    // disk.
    bytes.clear();
    switch (readRegularFile(path, bytes, kMaxXmlFileBytes)) {
        case FileReadStatus::ok: break;
        case FileReadStatus::missing: error = "file not found"; return false;
        case FileReadStatus::notRegular: error = "not a regular file"; return false;
        case FileReadStatus::tooLarge:
            error = "larger than " + std::to_string(kMaxXmlFileBytes >> 20) + " MiB";
            return false;
        case FileReadStatus::failed: error = "cannot be read"; return false;
    }
    return xmlTextOfBytes(bytes, text, error);
}

bool replaceControlFolderFile(const std::string& target, const std::string& bytes) {
    // The prefix with its dash gives the temporary names the form that
    // removeDeadControlFolderWrites looks for.
    return replaceFileWith(target, bytes, std::string(kTemporaryPrefix) + "-");
}

void removeDeadControlFolderWrites(const std::string& folder) { removeDeadTemporaries(folder, kTemporaryPrefix); }

bool loadControlMapFile(ControlMap& map, const std::string& path, std::string& error, std::string& bytes) {
    juce::String text;
    ParsedMap parsed;
    if (!readXmlFileText(path, text, error, bytes) || !parseMapText(text, parsed, error)) return false;
    // Everything is checked before the map changes, so a refused file leaves it as it was.
    std::lock_guard<std::recursive_mutex> lock(controlMapLock());
    if (parsed.name) map.setName(parsed.name->toStdString());
    if (parsed.id) map.setId(*parsed.id);
    for (const ParsedEntry& entry : parsed.entries) {
        // The map is not cleared first. Each entry goes through add, so a later entry for the same
        // parameter on another control replaces the earlier one, and a parameter the file does not
        // name keeps its assignment. The return value is ignored because parseEntry has already
        // checked the id.
        map.add(entry.key.type, entry.key.number, entry.parameter);
        map.setRangeMinimum(entry.key.type, entry.key.number, entry.parameter, entry.minimum);
        // The minimum is set before the maximum; each setter keeps its bound within 0..1.
        map.setRangeMaximum(entry.key.type, entry.key.number, entry.parameter, entry.maximum);
    }
    return true;
}

bool ControlMap::load(const std::string& path, std::string& error) {
    std::string bytes;
    return loadControlMapFile(*this, path, error, bytes);
}

bool sameContent(const ControlMapContent& a, const ControlMapContent& b) {
    const auto sameEntry = [](const ControlMapContent::Entry& x, const ControlMapContent::Entry& y) {
        return x.key == y.key && x.parameter == y.parameter && x.minimum == y.minimum && x.maximum == y.maximum;
    };
    // Comparison depends on order and compares floats exactly; a reordered but equal set of
    // entries differs.
    return a.name == b.name && a.id == b.id &&
           std::equal(a.entries.begin(), a.entries.end(), b.entries.begin(), b.entries.end(), sameEntry);
}

ControlMapContent contentOf(const ControlMap& map) {
    std::lock_guard<std::recursive_mutex> lock(controlMapLock());
    ControlMapContent content{map.getName(), map.getId(), {}};
    // The multimap yields entries by control, then in insertion order, which is the order the file
    // keeps.
    for (const auto& [key, assignment] : map.assignments())
        content.entries.push_back({key, assignment.parameter, assignment.minimum, assignment.maximum});
    return content;
}

std::string controlMapFileText(const ControlMap& map) { return controlMapFileText(contentOf(map)); }

std::string controlMapFileText(const ControlMapContent& content) {
    // By control, and within a control in the order of the entries, as a map holds them.
    std::vector<ControlMapContent::Entry> entries = content.entries;
    // A stable sort groups the entries by control while keeping their order within each control.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    juce::XmlElement root(kRootTag);
    root.setAttribute("name", juce::String::fromUTF8(content.name.c_str()));
    root.setAttribute("id", content.id);
    juce::XmlElement* mapElement = root.createNewChildElement(kMapTag);
    mapElement->setAttribute("name", kMapName);
    juce::XmlElement* control = nullptr;
    ControlKey controlKey;
    for (const ControlMapContent::Entry& entry : entries) {
        // After sorting, each control gets a single element holding all its entries.
        if (control == nullptr || !(entry.key == controlKey)) {
            control = mapElement->createNewChildElement(kControlTag);
            control->setAttribute("type", controlTypeName(entry.key.type));
            control->setAttribute("id", entry.key.number);
            controlKey = entry.key;
        }
        juce::XmlElement* element = control->createNewChildElement(kEntryTag);
        element->setAttribute("param", entry.parameter);
        element->setAttribute("min", juce::String(formatFloat(entry.minimum)));
        element->setAttribute("max", juce::String(formatFloat(entry.maximum)));
    }
    juce::XmlElement::TextFormat format;
    format.lineWrapLength = kLineWrapLength;
    return root.toString(format).toStdString();
}

// A three-way merge. Parameters whose control or range differs between `before` and `after` take
// their entry from `after`, or none when `after` dropped them; every other parameter keeps what
// the file on disk holds. Example: if `after` moves parameter 5 to another controller and the file
// has gained parameter 7, the result holds both changes.
bool mergedControlMapFileText(const std::string& fileBytes, const ControlMapContent& before,
                              const ControlMapContent& after, std::string& merged, std::string& error) {
    juce::String text;
    ParsedMap parsed;
    // The same size cap as reading a file, checked before decoding.
    if (fileBytes.size() > kMaxXmlFileBytes) {
        error = "larger than " + std::to_string(kMaxXmlFileBytes >> 20) + " MiB";
        return false;
    }
    if (!xmlTextOfBytes(fileBytes, text, error) || !parseMapText(text, parsed, error)) return false;

    // Each parameter's assignment (its control and range) before and after.
    const auto byParameter = [](const ControlMapContent& content) {
        std::map<ParameterId, ControlMapContent::Entry> assignments;
        // A later entry for the same parameter overwrites an earlier one.
        for (const ControlMapContent::Entry& entry : content.entries) assignments[entry.parameter] = entry;
        return assignments;
    };
    const auto was = byParameter(before), is = byParameter(after);
    // Compares the control and the range, not the position in the list.
    const auto sameAs = [](const std::map<ParameterId, ControlMapContent::Entry>& other, const auto& held) {
        const auto match = other.find(held.first);
        return match != other.end() && match->second.key == held.second.key &&
               match->second.minimum == held.second.minimum && match->second.maximum == held.second.maximum;
    };
    std::set<ParameterId> changed;
    for (const auto& held : was)
        if (!sameAs(is, held)) changed.insert(held.first);
    for (const auto& held : is)
        if (!sameAs(was, held)) changed.insert(held.first);

    // The name always comes from `after`. The id comes from `after` only when it changed,
    // otherwise from the file, and is -1 when the file has none.
    ControlMapContent result{after.name, before.id != after.id ? after.id : parsed.id.value_or(-1), {}};
    for (const ControlMapContent::Entry& entry : parsed.entries)
        if (changed.count(entry.parameter) == 0) result.entries.push_back(entry);
    for (const ControlMapContent::Entry& entry : after.entries)
        if (changed.count(entry.parameter) != 0) result.entries.push_back(entry);
    merged = controlMapFileText(result);
    return true;
}

bool ControlMap::save(const std::string& path) const {
    // The text is built under the map lock by contentOf, then written through a temporary file
    // that replaces `path`.
    return replaceControlFolderFile(path, controlMapFileText(*this));
}

}  // namespace obel
