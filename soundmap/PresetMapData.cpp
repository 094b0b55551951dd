// Gathering the map's presets from the plug-in, the cache file, and the background's pixels.
#include "soundmap/PresetMapData.h"

#include "presets/CCPFileIO.h"
#include "presets/NameWords.h"
#include "presets/PackedPresetId.h"
#include "soundmap/ISoundMapSupport.h"
#include "soundmap/MapFeatureWeights.h"
#include "soundmap/MapFileJob.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace obel {

namespace {

constexpr int kCategoryCount = 12;
constexpr float kCategoryValue = 7.0f;  // times the "Inst" weight

void copyName(char (&destination)[PresetMapEntry::kNameBytes], const char* text, std::size_t length) {
    length = std::min(length, sizeof destination - 1);
    std::memcpy(destination, text, length);
    std::fill(destination + length, destination + sizeof destination, '\0');
}

// A whole field of decimal digits with an optional sign, as the reader of the cache expects.
bool parseInt(const char* first, const char* last, long long& value) {
    if (first != last && *first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last && first != last;
}

bool parseFloat(const char* first, const char* last, float& value) {
    if (first != last && *first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    // A coordinate that is no finite number would place a marker nowhere: the line is damaged.
    return error == std::errc() && end == last && first != last && std::isfinite(value);
}

constexpr std::array<CategoryColour, kCategoryCount> kBackgroundColours{{
    {50, 50, 50},
    {9, 88, 9},
    {23, 23, 106},
    {122, 21, 21},
    {25, 126, 126},
    {46, 122, 84},
    {45, 84, 122},
    {144, 144, 46},
    {156, 95, 34},
    {120, 160, 80},
    {72, 66, 132},
    {143, 54, 121},
}};

}  // namespace

void PresetMapEntry::setName(const char* text) { copyName(name, text, std::strlen(text)); }
void PresetMapEntry::setBankName(const char* text) { copyName(bankName, text, std::strlen(text)); }

CategoryColour backgroundColourOf(int category) {
    return kBackgroundColours[static_cast<std::size_t>(category >= 0 && category < kCategoryCount ? category : 0)];
}

// ---- Gathering ----

void PresetMapData::appendCategoryOneHot(FeatureVector& vector, int category) {
    const float value = MapFeatureWeights::shared().inst * kCategoryValue;
    for (int k = 0; k < kCategoryCount; ++k) vector.push_back(k == category ? value : 0.0f);
}

// No process lock: the walk reads programs beside the current one and loads none, so the instrument
// plays on. Each call holds what must not change while it reads, and nothing between calls.
void PresetMapData::gather(ISoundMapSupport& support, std::vector<FeatureVector>& vectors, const StopRequest& stop) {
    entries.clear();
    version.clear();
    wholeNames = exactNames = true;
    const MapFeatureWeights weights = MapFeatureWeights::shared();
    // The ids read hold for the library's version only when no change came between the walk's calls.
    const std::string versionBefore = support.getLibraryVersion();

    ProgramRecord block{};
    int id = support.nextPreset(-1);
    for (; id >= 0 && entries.size() < kMaxCacheEntries; id = support.nextPreset(id)) {
        if (isStopped(stop)) return;
        FeatureVector vector;
        const int category = static_cast<std::int16_t>(support.getPresetCategory(id));
        appendCategoryOneHot(vector, category);
        // Read, not loaded: the player's program stays, and the host hears nothing of the walk.
        support.getPresetProgram(id, &block);

        FeatureVector part;
        support.getMatrixVector(part, &block);
        for (float value : part) vector.push_back(value * weights.matrix);
        part.clear();
        support.getParameterVector(part, &block);
        for (float value : part) vector.push_back(value * weights.parameters);
        vectors.push_back(std::move(vector));

        PresetMapEntry entry;
        entry.presetId = id;
        entry.category = category;
        entry.setName(support.getPresetName(id).c_str());
        entry.setBankName(support.getBankName(id).c_str());
        entries.push_back(entry);
    }

    // The map shows what its cache can hold: the presets past the cap are counted, not read.
    std::size_t leftOff = 0;
    for (; id >= 0; id = support.nextPreset(id)) ++leftOff;
    if (support.getLibraryVersion() == versionBefore) version = versionBefore;
    if (leftOff > 0)
        juce::Logger::writeToLog("Sound MAP: the library holds " +
                                 juce::String(static_cast<juce::int64>(entries.size() + leftOff)) +
                                 " presets; the map holds " + juce::String(entries.size()) + " and leaves " +
                                 juce::String(static_cast<juce::int64>(leftOff)) + " off");
    // The walk passed over the presets that no id names; the map cannot show them.
    if (const int unnamed = support.countPresetsPastIdRange(); unnamed > 0)
        juce::Logger::writeToLog("Sound MAP: " + juce::String(unnamed) + " presets lie past the " +
                                 juce::String(kPackedIndexLimit) +
                                 "th sub-bank or preset of their bank or sub-bank, where no preset id names them; "
                                 "the map leaves them off");
}

void PresetMapData::storeCoordinates(ISoundMapSupport& support, const std::vector<MapPoint>& points) {
    std::size_t i = 0;
    for (int id = support.nextPreset(-1); id >= 0 && i < entries.size() && i < points.size();
         id = support.nextPreset(id), ++i) {
        entries[i].x = points[i].first;
        entries[i].y = points[i].second;
    }
}

void PresetMapData::storeCoordinatesAndSave(ISoundMapSupport& support, const std::vector<MapPoint>& points) {
    storeCoordinates(support, points);
    writeCache(support.getPresetCachePath(), support.getPathSettings());
}

// ---- Cache file ----

namespace {

// The six fields before the names, each followed by its ','.
std::string numberFields(const PresetMapEntry& entry) {
    // "%e" of the float widened to double: one digit, six decimals, a signed exponent of two or
    // more digits; to_chars writes the same without looking at the locale.
    auto exponent = [](float value) {
        char text[64];
        const auto result =
            std::to_chars(text, text + sizeof text, static_cast<double>(value), std::chars_format::scientific, 6);
        return std::string(text, result.ptr);
    };
    return std::to_string(entry.presetId) + "," + std::to_string(entry.category) + "," + exponent(entry.x) + "," +
           exponent(entry.y) + "," + std::to_string(entry.flag1) + "," + std::to_string(entry.flag2) + ",";
}

// Whether a plain line gives the entry's names back as they are: its preset's name ends at the first
// ',' after the six fields, and a line ends at a CR or LF.
bool readsBackPlainly(const PresetMapEntry& entry) {
    return std::strpbrk(entry.name, ",\r\n") == nullptr && std::strpbrk(entry.bankName, "\r\n") == nullptr;
}

std::string escaped(const char* name) {
    std::string text;
    for (const char* c = name; *c != '\0'; ++c) {
        switch (*c) {
            case '%': text += "%25"; break;
            case ',': text += "%2C"; break;
            case '\r': text += "%0D"; break;
            case '\n': text += "%0A"; break;
            default: text += *c; break;
        }
    }
    return text;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The bytes an escaped name stands for; false for a raw ',' (which an escaped line never holds), a '%'
// without two hexadecimal digits after it, or a NUL.
bool unescaped(const char* first, const char* last, std::string& name) {
    name.clear();
    for (const char* c = first; c != last; ++c) {
        if (*c == ',') return false;
        if (*c != '%') {
            name += *c;
            continue;
        }
        const int high = last - c > 2 ? hexDigit(c[1]) : -1, low = last - c > 2 ? hexDigit(c[2]) : -1;
        if (high < 0 || low < 0 || high + low == 0) return false;
        name += static_cast<char>(high * 16 + low);
        c += 2;
    }
    return true;
}

}  // namespace

std::string formatPlainCacheLine(const PresetMapEntry& entry) {
    return numberFields(entry) + oneLineText(entry.name) + "," + oneLineText(entry.bankName);
}

std::string formatCacheLine(const PresetMapEntry& entry) {
    if (readsBackPlainly(entry)) return formatPlainCacheLine(entry);
    return kEscapedLineMark + numberFields(entry) + escaped(entry.name) + "," + escaped(entry.bankName);
}

bool parseCacheWord(const char* word, PresetMapEntry& entry) {
    const bool escapedLine = *word == kEscapedLineMark;
    if (escapedLine) ++word;
    // Six fields separated by ',' and a non-empty token: the name, then after its first ',' the bank.
    const char* cursor = word;
    const char* const wordEnd = word + std::strlen(word);
    const char* fields[6][2];
    for (auto& field : fields) {
        const char* comma = std::find(cursor, wordEnd, ',');
        if (comma == wordEnd) return false;
        field[0] = cursor;
        field[1] = comma;
        cursor = comma + 1;
    }
    if (cursor == wordEnd) return false;

    long long id = 0, category = 0, flag1 = 0, flag2 = 0;
    float x = 0.0f, y = 0.0f;
    if (!parseInt(fields[0][0], fields[0][1], id) || !parseInt(fields[1][0], fields[1][1], category) ||
        !parseFloat(fields[2][0], fields[2][1], x) || !parseFloat(fields[3][0], fields[3][1], y) ||
        !parseInt(fields[4][0], fields[4][1], flag1) || !parseInt(fields[5][0], fields[5][1], flag2))
        return false;
    // An id that names no preset exactly (a group of 000, past the id's range) would show one preset
    // and load another, or none.
    if (id < INT32_MIN || id > INT32_MAX || !namesPreset(static_cast<int>(id))) return false;

    // Markers lie on the map: a coordinate outside it (1e30, -5) would overflow the pixel positions.
    constexpr float kMapLast = static_cast<float>(kMapSize - 1);
    if (!(x >= 0.0f && x <= kMapLast && y >= 0.0f && y <= kMapLast)) return false;

    PresetMapEntry read;
    read.presetId = static_cast<std::int32_t>(id);
    // The map and the list know twelve categories; anything else is shown as "Other".
    read.category = category >= 0 && category < kCategoryCount ? static_cast<std::int32_t>(category) : 0;
    read.x = x;
    read.y = y;
    read.flag1 = flag1 != 0 ? 1 : 0;
    read.flag2 = flag2 != 0 ? 1 : 0;
    const char* comma = std::find(cursor, wordEnd, ',');
    if (escapedLine) {
        std::string name, bankName;
        if (comma == wordEnd || !unescaped(cursor, comma, name) || !unescaped(comma + 1, wordEnd, bankName))
            return false;
        copyName(read.name, name.data(), name.size());
        copyName(read.bankName, bankName.data(), bankName.size());
    } else {
        copyName(read.name, cursor, static_cast<std::size_t>(comma - cursor));
        if (comma != wordEnd) copyName(read.bankName, comma + 1, static_cast<std::size_t>(wordEnd - comma - 1));
    }
    entry = read;
    return true;
}

bool PresetMapData::writeCache(const std::string& relativePath, const PathSettings& settings) const {
    auto file = createFileIO(settings);
    if (file->openInDataFolder(relativePath.c_str(), "w") != kFileOk) return false;
    bool whole = true;
    if (wholeNames) {
        std::string line = std::string(kWholeNamesLine) + "\n";
        if (exactNames) line += std::string(kExactNamesLine) + "\n";
        whole = file->write(line.data(), 1, line.size()) == kFileOk;
    }
    for (const PresetMapEntry& entry : entries) {
        const std::string line = formatCacheLine(entry) + "\n";
        whole = file->write(line.data(), 1, line.size()) == kFileOk && whole;
    }
    // The file layer writes beside the file and replaces it here, only when every write succeeded.
    return file->close() == kFileOk && whole;
}

// The reader keeps kNameBufferSize - 1 bytes of a line: every line a build writes, escaped or not.
static_assert(kMaxCacheLineBytes - 1 <= static_cast<std::size_t>(kNameBufferSize - 1));

void PresetMapData::loadCache(const std::string& relativePath, const PathSettings& settings) {
    // Asked before and after the read: a cache replaced meanwhile by one of another version is of none.
    const std::string versionBefore = cacheLibraryVersion(settings, relativePath);
    auto file = createFileIO(settings);
    if (file->openInDataFolder(relativePath.c_str(), "r") != kFileOk) return;
    entries.clear();
    bool capped = false, marked = false, exact = false;
    // One entry a line. Its names are whole, blanks included: a line is read up to its line end (or
    // a NUL byte), less what leads its first field; a line of more bytes than an entry's is cut and its
    // rest consumed. A cache of an older version, whose names were single words, reads the same; only a
    // first line kWholeNamesLine tells the two apart, and only a second line kExactNamesLine one of the
    // version before, whose plain lines may split a preset's name at a ','.
    std::size_t position = 0, lines = 0;
    std::string line;
    for (bool atEnd = false; !atEnd;) {
        line.clear();
        char byte = '\0';
        for (;;) {
            if (file->read(&byte, 1, 1) != 1) {
                atEnd = true;
                break;
            }
            ++position;
            if (byte == '\n' || byte == '\r' || byte == '\0') break;
            if (line.empty() && !isNameWordByte(static_cast<unsigned char>(byte))) continue;
            if (line.size() < kNameBufferSize - 1) line += byte;
        }
        if (position > kMaxCacheBytes) {
            capped = true;  // the line ends past the cap: it is not read
            break;
        }
        if (line.empty()) continue;  // also what parts a CR from its LF
        ++lines;
        if (lines == 1 && line == kWholeNamesLine) marked = true;
        if (lines == 2 && marked && line == kExactNamesLine) exact = true;
        PresetMapEntry entry;
        if (!parseCacheWord(line.c_str(), entry)) continue;
        if (entries.size() == kMaxCacheEntries) {
            capped = true;
            break;
        }
        entries.push_back(entry);
    }
    file->close();
    wholeNames = marked;
    exactNames = exact;
    version = cacheLibraryVersion(settings, relativePath) == versionBefore ? versionBefore : std::string();
    if (capped)
        juce::Logger::writeToLog("Sound MAP: " + juce::String(relativePath) + " is larger than " +
                                 juce::String(kMaxCacheEntries) + " entries or " +
                                 juce::String(static_cast<juce::int64>(kMaxCacheBytes)) + " bytes; the map shows the " +
                                 juce::String(entries.size()) + " entries read before that");
}

const PresetMapEntry* PresetMapData::findEntry(std::int32_t presetId) const {
    for (const PresetMapEntry& entry : entries)
        if (entry.presetId == presetId) return &entry;
    return nullptr;
}

// ---- Background pixels ----

std::vector<std::uint8_t> PresetMapData::renderBackgroundPixels(const StopRequest& stop) const {
    constexpr std::size_t kCells = static_cast<std::size_t>(kMapSize) * kMapSize;
    // Cell (i, j) of column i and row j lies at index (j × 1024 + i) × 3.
    std::vector<float> cells(kCells * 3);
    for (std::size_t c = 0; c < kCells; ++c) {
        cells[c * 3] = 0.1f;
        cells[c * 3 + 1] = 0.2f;
        cells[c * 3 + 2] = 0.1f;
    }

    // 40 − (d²)^0.33 is above 0 only while d² < 40^(1/0.33), under 268²; a square of 270 around the
    // entry holds every cell it reaches, and every other cell would only add 0.
    constexpr int kReach = 270;
    for (const PresetMapEntry& entry : entries) {
        if (isStopped(stop)) return {};
        const CategoryColour colour = backgroundColourOf(entry.category);
        const float red = colour.red / 255.0f, green = colour.green / 255.0f, blue = colour.blue / 255.0f;
        const float cx = std::clamp(entry.x, -1.0e6f, 1.0e6f), cy = std::clamp(entry.y, -1.0e6f, 1.0e6f);
        const int firstColumn = std::max(0, static_cast<int>(std::floor(cx)) - kReach);
        const int lastColumn = std::min(kMapSize - 1, static_cast<int>(std::ceil(cx)) + kReach);
        const int firstRow = std::max(0, static_cast<int>(std::floor(cy)) - kReach);
        const int lastRow = std::min(kMapSize - 1, static_cast<int>(std::ceil(cy)) + kReach);
        for (int j = firstRow; j <= lastRow; ++j) {
            const float dy = entry.y - static_cast<float>(j);
            float* row = &cells[static_cast<std::size_t>(j) * kMapSize * 3];
            for (int i = firstColumn; i <= lastColumn; ++i) {
                const float dx = entry.x - static_cast<float>(i);
                float w = 40.0f - std::pow(dx * dx + dy * dy, 0.33f);
                if (!(w >= 0.0f)) w = 0.0f;
                float* cell = row + i * 3;
                cell[0] += red * w;
                cell[1] += green * w;
                cell[2] += blue * w;
            }
        }
    }

    float highest = 0.0f, lowest = 10000000.0f;
    for (float value : cells) {
        highest = std::max(highest, value);
        lowest = std::min(lowest, value);
    }
    // Equal extremes leave nothing to stretch: every byte is the darkest one, 40.
    const float scale = highest > lowest ? 215.0f / (highest - lowest) : 0.0f;
    std::vector<std::uint8_t> pixels(kCells * 3);
    for (std::size_t c = 0; c < pixels.size(); ++c) {
        const float byte = (cells[c] - lowest) * scale + 40.0f;
        pixels[c] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(byte), 40, 255));
    }
    return pixels;
}

}  // namespace obel
