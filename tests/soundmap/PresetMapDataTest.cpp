// The map's data: cache lines read and written, the walk that gathers entries and feature vectors,
// and what happens when the files cannot be written.
#include "soundmap/CorvaneFileOutputStream.h"
#include "soundmap/MapFeatureWeights.h"
#include "soundmap/MapFileJob.h"
#include "soundmap/PresetMapData.h"
#include "soundmap/PresetMapLookup.h"
#include "presets/CCPFileIO.h"
#include "presets/PackedPresetId.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TempDataFolder.h"
#include "tests/soundmap/FakeSoundMapSupport.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace obel {
namespace {

using test::FakeSoundMapSupport;
using test::TempDataFolder;

constexpr const char* kCachePath = "save\\presetCache.dat";

struct ReadEntry {
    int id, category;
    float x, y;
    int flag1, flag2;
    std::string name, bank;
};

std::vector<ReadEntry> entriesOf(const PresetMapData& data) {
    std::vector<ReadEntry> read;
    for (const PresetMapEntry& e : data)
        read.push_back({e.presetId, e.category, e.x, e.y, e.flag1, e.flag2, e.name, e.bankName});
    return read;
}

std::vector<ReadEntry> loadText(const TempDataFolder& folder, const std::string& text) {
    test::writeBytes(folder.path("save/presetCache.dat"), text);
    PresetMapData data;
    data.loadCache(kCachePath, PathSettings());
    return entriesOf(data);
}

void expectEntries(const std::vector<ReadEntry>& read, const std::vector<ReadEntry>& expected) {
    ASSERT_EQ(read.size(), expected.size());
    for (std::size_t k = 0; k < read.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(read[k].id, expected[k].id);
        EXPECT_EQ(read[k].category, expected[k].category);
        EXPECT_FLOAT_EQ(read[k].x, expected[k].x);
        EXPECT_FLOAT_EQ(read[k].y, expected[k].y);
        EXPECT_EQ(read[k].flag1, expected[k].flag1);
        EXPECT_EQ(read[k].flag2, expected[k].flag2);
        EXPECT_EQ(read[k].name, expected[k].name);
        EXPECT_EQ(read[k].bank, expected[k].bank);
    }
}

TEST(CacheFile, LinesReadAsTheFormatDefines) {
    TempDataFolder folder;
    const std::string longWord(300, 'x');
    const struct {
        const char* what;
        std::string text;
        std::vector<ReadEntry> expected;
    } cases[] = {
        {"a plain line",
         "1001001,0,1.000000e+01,2.000000e+01,0,1,Pad,User\n",
         {{1001001, 0, 10, 20, 0, 1, "Pad", "User"}}},
        {"a flag of 5 reads 1",
         "1001001,3,1.0e+01,2.0e+01,5,0,Pad,User\n",
         {{1001001, 3, 10, 20, 1, 0, "Pad", "User"}}},
        {"a name with a blank reads whole",
         "1001001,1,1.0e+01,2.0e+01,0,0,Soft Pad,My User\n",
         {{1001001, 1, 10, 20, 0, 0, "Soft Pad", "My User"}}},
        {"no ',' after the name: empty bank", "1001001,1,1e1,2e1,0,0,Lone\n", {{1001001, 1, 10, 20, 0, 0, "Lone", ""}}},
        {"a line of 300 bytes before a good line",
         longWord + "\n1001002,2,3e0,4e0,0,0,Good,B\n",
         {{1001002, 2, 3, 4, 0, 0, "Good", "B"}}},
        {"a line of 300 bytes is cut to 255 and its tail never read",
         "1001001,1,1e1,2e1,0,0," + longWord + ",B\n1001002,2,1e1,2e1,0,0,Next,C\n",
         {{1001001, 1, 10, 20, 0, 0, std::string(23, 'x'), ""}, {1001002, 2, 10, 20, 0, 0, "Next", "C"}}},
        {"categories outside 0-11 read as 0",
         "1001001,12,1e1,2e1,0,0,A,B\n1001002,-1,1e1,2e1,0,0,C,D\n",
         {{1001001, 0, 10, 20, 0, 0, "A", "B"}, {1001002, 0, 10, 20, 0, 0, "C", "D"}}},
        {"CR LF line ends",
         "1001001,0,1e1,2e1,0,0,A,B\r\n1001002,0,3e1,4e1,0,0,C,D\r\n",
         {{1001001, 0, 10, 20, 0, 0, "A", "B"}, {1001002, 0, 30, 40, 0, 0, "C", "D"}}},
        {"names cut to 23 characters",
         "1001001,0,1e1,2e1,0,0,ABCDEFGHIJKLMNOPQRSTUVWXYZ,abcdefghijklmnopqrstuvwxyz\n",
         {{1001001, 0, 10, 20, 0, 0, "ABCDEFGHIJKLMNOPQRSTUVW", "abcdefghijklmnopqrstuvw"}}},
        {"coordinates outside the map are skipped, its edges kept",
         "1001001,0,1e30,2e1,0,0,A,B\n1001002,0,1e1,-1e30,0,0,A,B\n1001003,0,-1e0,2e1,0,0,A,B\n"
         "1001004,0,1.024e3,2e1,0,0,A,B\n1001005,0,1e1,1.0235e3,0,0,A,B\n1001006,0,0e0,1.023e3,0,0,E,F\n",
         {{1001006, 0, 0, 1023, 0, 0, "E", "F"}}},
        {"ids that name no preset are skipped (a group of 000, none, past the range), those at its edges kept",
         "1002000,0,1e1,2e1,0,0,Error,B\n1000999,0,1e1,2e1,0,0,A,B\n0,0,1e1,2e1,0,0,A,B\n-5,0,1e1,2e1,0,0,A,B\n"
         "2147000001,0,1e1,2e1,0,0,A,B\n1999999,0,1e1,2e1,0,0,Edge,B\n2146999999,0,1e1,2e1,0,0,Last,B\n",
         {{1999999, 0, 10, 20, 0, 0, "Edge", "B"}, {2146999999, 0, 10, 20, 0, 0, "Last", "B"}}},
        {"damaged words are skipped",
         "1001001,0,1e1\n1001001,0,x,2e1,0,0,A,B\n1001001,0,1e1,2e1,0,0,\n"
         "1001001,0,nan,2e1,0,0,A,B\n99999999999,0,1e1,2e1,0,0,A,B\n",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectEntries(loadText(folder, c.text), c.expected);
    }
}

TEST(CacheFile, WrittenEntriesReadBackAsPrinted) {
    TempDataFolder folder;
    std::filesystem::create_directories(folder.path("save"));
    PresetMapData written;
    const float coordinates[][2] = {{0.0f, 1023.0f}, {45.0f, 511.5f}, {1.0f / 3.0f, 1022.999f}};
    for (int k = 0; k < 3; ++k) {
        PresetMapEntry entry;
        entry.presetId = 1001001 + k;
        entry.category = 11 - k;
        entry.x = coordinates[k][0];
        entry.y = coordinates[k][1];
        entry.flag1 = static_cast<std::uint8_t>(k & 1);
        entry.setName(("Lead" + std::to_string(k) + "!z").c_str());
        entry.setBankName("Factory");
        written.add(entry);
    }
    EXPECT_EQ(formatCacheLine(written[0]), "1001001,11,0.000000e+00,1.023000e+03,0,0,Lead0!z,Factory");
    written.writeCache(kCachePath, PathSettings());

    PresetMapData read;
    read.loadCache(kCachePath, PathSettings());
    ASSERT_EQ(read.size(), 3);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(read[k].presetId, written[k].presetId);
        EXPECT_EQ(read[k].category, written[k].category);
        EXPECT_EQ(read[k].flag1, written[k].flag1);
        EXPECT_STREQ(read[k].name, written[k].name);
        EXPECT_STREQ(read[k].bankName, written[k].bankName);
        // Six decimals of mantissa, as "%e" printed them.
        char printed[32];
        std::snprintf(printed, sizeof printed, "%e", static_cast<double>(written[k].x));
        EXPECT_FLOAT_EQ(read[k].x, std::stof(printed));
        std::snprintf(printed, sizeof printed, "%e", static_cast<double>(written[k].y));
        EXPECT_FLOAT_EQ(read[k].y, std::stof(printed));
    }
}

// How the versions before read one line (or word) of a cache file, kept here as they were: six fields
// that parse whole as numbers (an id that names a preset, coordinates on the map), then the name up to
// the next ',' and the bank's name after it, each cut to 23 bytes. Any other line is no entry.
bool readByAVersionBefore(const std::string& line, PresetMapEntry& entry) {
    const auto number = [](std::string field, auto& value) {
        if (!field.empty() && field[0] == '+') field.erase(0, 1);
        const char* const end = field.data() + field.size();
        const auto [stop, error] = std::from_chars(field.data(), end, value);
        return !field.empty() && error == std::errc() && stop == end;
    };
    std::string fields[6];
    std::size_t at = 0;
    for (std::string& field : fields) {
        const std::size_t comma = line.find(',', at);
        if (comma == std::string::npos) return false;
        field = line.substr(at, comma - at);
        at = comma + 1;
    }
    long long id = 0, category = 0, flag1 = 0, flag2 = 0;
    float x = 0.0f, y = 0.0f;
    if (at == line.size() || !number(fields[0], id) || !number(fields[1], category) || !number(fields[2], x) ||
        !number(fields[3], y) || !number(fields[4], flag1) || !number(fields[5], flag2) || !std::isfinite(x) ||
        !std::isfinite(y) || id < INT32_MIN || id > INT32_MAX || !namesPreset(static_cast<int>(id)) ||
        !(x >= 0.0f && x <= 1023.0f && y >= 0.0f && y <= 1023.0f))
        return false;
    const std::size_t comma = line.find(',', at);
    entry = PresetMapEntry();
    entry.presetId = static_cast<std::int32_t>(id);
    entry.category = category >= 0 && category < 12 ? static_cast<std::int32_t>(category) : 0;
    entry.x = x;
    entry.y = y;
    entry.flag1 = flag1 != 0 ? 1 : 0;
    entry.flag2 = flag2 != 0 ? 1 : 0;
    entry.setName(line.substr(at, comma - at).c_str());
    if (comma != std::string::npos) entry.setBankName(line.substr(comma + 1).c_str());
    return true;
}

// How the two versions before read a cache file: line by line (names whole, what leads a line's
// first field skipped), and, before that, word by word (bytes outside '!'..'z' between words); the
// plain line of an entry of every piece that parses as one.
std::vector<std::string> readByThePreviousVersions(const std::string& text, bool byWords) {
    std::vector<std::string> read;
    std::string piece;
    const auto take = [&] {
        PresetMapEntry entry;
        if (!piece.empty() && readByAVersionBefore(piece, entry)) read.push_back(formatPlainCacheLine(entry));
        piece.clear();
    };
    for (const char c : text) {
        const bool wordByte = c >= '!' && c <= 'z';
        if (byWords ? !wordByte : c == '\n' || c == '\r' || c == '\0')
            take();
        else if (wordByte || !piece.empty())
            piece += c;
    }
    take();
    return read;
}

PresetMapEntry mapEntry(std::int32_t id, const char* name, const char* bank, int category) {
    PresetMapEntry made;
    made.presetId = id;
    made.category = category;
    made.setName(name);
    made.setBankName(bank);
    return made;
}

// A map of this version says on its cache's first line that its names are whole, and on its second
// that they are exact; the lines are no entry to any version, and are part of the bytes the library's
// version is kept for. A map read from a cache of the version before (the first line alone) says its
// names are whole but not exact, and one of an older version (neither) says nothing; each is written
// back so.
TEST(CacheFile, AMapOfThisVersionSaysItsNamesAreWholeAndExactAndEveryVersionReadsItsEntries) {
    TempDataFolder folder;
    std::filesystem::create_directories(folder.path("save"));
    FakeSoundMapSupport support({{"Lead", "Mine", 3, 0.1f}, {"Lead!z", "Yours", 1, 0.2f}, {"Pad", "Mine", 2, 0.3f}});
    PresetMapData written;
    std::vector<FeatureVector> vectors;
    written.gather(support, vectors);
    EXPECT_TRUE(written.namesWhole());
    EXPECT_TRUE(written.namesExact());
    ASSERT_TRUE(written.writeCache(kCachePath, PathSettings()));
    const std::string text = test::readBytes(folder.path("save/presetCache.dat"));
    const std::string marks = std::string(kWholeNamesLine) + "\n" + kExactNamesLine + "\n";
    ASSERT_EQ(text.substr(0, marks.size()), marks);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + written.size()) << text;

    std::vector<std::string> lines;
    for (const PresetMapEntry& entry : written) lines.push_back(formatCacheLine(entry));
    EXPECT_EQ(readByThePreviousVersions(text, false), lines);
    EXPECT_EQ(readByThePreviousVersions(text, true), lines);
    PresetMapData read;
    read.loadCache(kCachePath, PathSettings());
    EXPECT_TRUE(read.namesWhole());
    EXPECT_TRUE(read.namesExact());
    expectEntries(entriesOf(read), entriesOf(written));

    // The library's version kept beside the cache holds for its bytes with those lines, and not without.
    ASSERT_TRUE(writeCacheLibraryVersion(PathSettings(), kCachePath, cacheVersionPath(kCachePath), "built"));
    EXPECT_EQ(cacheLibraryVersion(PathSettings(), kCachePath), "built");
    test::writeBytes(folder.path("save/presetCache.dat"), text.substr(text.find('\n') + 1));
    EXPECT_EQ(cacheLibraryVersion(PathSettings(), kCachePath), "");

    // Without the second line, or with it anywhere but second, the names are whole, not exact; without
    // the first, or with it anywhere but first, neither. Each cache is written back so.
    const std::string entryLines = text.substr(marks.size());
    const struct {
        const char* what;
        std::string text;
        bool whole, exact;
    } older[] = {
        {"the version before", std::string(kWholeNamesLine) + "\n" + entryLines, true, false},
        {"the version before, CR LF", std::string(kWholeNamesLine) + "\r\n" + entryLines, true, false},
        {"this version, CR LF", std::string(kWholeNamesLine) + "\r\n" + kExactNamesLine + "\r\n" + entryLines, true,
         true},
        {"the second mark after an entry",
         std::string(kWholeNamesLine) + "\n" + lines[0] + "\n" + kExactNamesLine + "\n" + entryLines, true, false},
        {"the second mark alone", std::string(kExactNamesLine) + "\n" + entryLines, false, false},
        {"an older version", entryLines, false, false},
        {"the first mark after an entry", lines[0] + "\n" + text, false, false},
    };
    for (const auto& c : older) {
        SCOPED_TRACE(c.what);
        test::writeBytes(folder.path("save/presetCache.dat"), c.text);
        PresetMapData map;
        map.loadCache(kCachePath, PathSettings());
        EXPECT_EQ(map.namesWhole(), c.whole);
        EXPECT_EQ(map.namesExact(), c.exact);
        EXPECT_GE(map.size(), written.size());
        ASSERT_TRUE(map.writeCache(kCachePath, PathSettings()));
        const std::string back = test::readBytes(folder.path("save/presetCache.dat"));
        EXPECT_EQ(back.rfind(std::string(kWholeNamesLine) + "\n", 0) == 0, c.whole) << back;
        EXPECT_EQ(back.find(kExactNamesLine) != std::string::npos, c.exact) << back;
    }
}

// A name is every byte of its name file, and the cache keeps every byte of the map's 23: a ',' in the
// preset's name, line ends, '%' and its escapes, bytes of any encoding. An entry that a plain line
// gives back is written plainly, and the versions before read it as this version does; any other is
// written on an escaped line, which they skip: no version reads an entry under other names.
TEST(CacheFile, EveryByteOfTheNamesReadsBackAndNoVersionReadsOtherNames) {
    TempDataFolder folder;
    std::filesystem::create_directories(folder.path("save"));
    const struct {
        std::string name, bank;
        bool plain;  // written on a plain line
    } cases[] = {
        {"Warm Pad 1", "My Bank", true},
        {"Pad", "My, Bank", true},
        {"100%", "Mine", true},
        {" Pad ", "#Mine", true},
        {"Caf\xC3\xA9 cr\xC3\xA8me", "Caf\xE9", true},
        {"Pad, warm", "Mine", false},
        {",", ",", false},
        {"a,b,c", "d,e", false},
        {"Lead\nB", "Mine", false},
        {"Solo", "My\r\nBank", false},
        {"50%, dry", "Mi%2Cne", false},
        {"%2C,%", "%", false},
        {std::string(23, ','), std::string(23, '%'), false},
        {"\xE9t\xE9, x", "B\xC3\xA4nk", false},
    };
    PresetMapData written;
    for (std::size_t k = 0; k < std::size(cases); ++k)
        written.add(mapEntry(1001001 + static_cast<int>(k), cases[k].name.c_str(), cases[k].bank.c_str(), 1));
    ASSERT_TRUE(written.writeCache(kCachePath, PathSettings()));
    const std::string text = test::readBytes(folder.path("save/presetCache.dat"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + written.size()) << "two marks, an entry a line";
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 0) << text;

    PresetMapData read;
    read.loadCache(kCachePath, PathSettings());
    ASSERT_EQ(read.size(), written.size()) << text;
    std::vector<std::string> readPlainly;
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.name + " in " + c.bank);
        const PresetMapEntry& entry = read[static_cast<int>(k)];
        EXPECT_EQ(entry.presetId, 1001001 + static_cast<int>(k));
        EXPECT_EQ(entry.name, c.name);
        EXPECT_EQ(entry.bankName, c.bank);
        EXPECT_EQ(formatCacheLine(entry) == formatPlainCacheLine(entry), c.plain) << formatCacheLine(entry);
        if (c.plain) readPlainly.push_back(formatPlainCacheLine(entry));
    }
    // Line by line, the version before reads the plain entries as they are, and none else; word by
    // word, an older one reads no word of an escaped line.
    EXPECT_EQ(readByThePreviousVersions(text, false), readPlainly);
    for (const std::string& entry : readByThePreviousVersions(text, true)) {
        const std::size_t k = static_cast<std::size_t>(std::stoi(entry) - 1001001);
        ASSERT_LT(k, std::size(cases)) << entry;
        EXPECT_TRUE(cases[k].plain) << entry;
    }
    std::size_t escapedLines = 0;
    for (std::size_t at = 0; (at = text.find(std::string("\n") + kEscapedLineMark, at)) != std::string::npos; ++at)
        ++escapedLines;
    EXPECT_EQ(escapedLines, std::size(cases) - readPlainly.size());
}

// Who wrote a cache file: this version (its names said whole and exact), the version before (said
// whole, each entry on a plain line) or an older one (nothing said).
enum class Writer { thisVersion, versionBefore, olderVersion };

// The map of a cache file of these entries as the writer wrote it, with the library's version kept
// beside it.
PresetMapData mapFromCache(const TempDataFolder& folder, const std::vector<PresetMapEntry>& entries, Writer writer) {
    std::string text = writer == Writer::olderVersion ? std::string() : std::string(kWholeNamesLine) + "\n";
    if (writer == Writer::thisVersion) text += std::string(kExactNamesLine) + "\n";
    for (const PresetMapEntry& entry : entries)
        text += (writer == Writer::thisVersion ? formatCacheLine(entry) : formatPlainCacheLine(entry)) + "\n";
    test::writeBytes(folder.path("save/presetCache.dat"), text);
    EXPECT_TRUE(writeCacheLibraryVersion(PathSettings(), kCachePath, cacheVersionPath(kCachePath), "built"));
    PresetMapData map;
    map.loadCache(kCachePath, PathSettings());
    EXPECT_EQ(map.namesWhole(), writer != Writer::olderVersion);
    EXPECT_EQ(map.namesExact(), writer == Writer::thisVersion);
    EXPECT_EQ(map.libraryVersion(), "built");
    return map;
}

// The library held "Lead Two" in "Mine" when the map was built (or "Warm Pad 1" in "My Bank"); the
// version before listed it as "Lead" in "Mine" ("Warm" in "My"). Then the library changed. An entry
// of that version's map fits every preset whose whole names or first words it shows, and nothing on
// the map proves which one it was built from: it names none, even the only one it fits. An entry of
// this version's map names the only preset its whole names show, and none by first words. While the
// library is as the map was built, each entry names the preset of its own id.
TEST(MapLookup, AnEntryOfTheVersionBeforeNamesAPresetOnlyWhileTheLibraryIsAsItWasBuilt) {
    const std::vector<test::FakePreset> leadAndLeadTwo = {{"Lead", "Mine", 3, 0.1f}, {"Lead Two", "Mine", 3, 0.2f}};
    const std::vector<test::FakePreset> leadTwoAlone = {{"Lead Two", "Mine", 3, 0.2f}};
    const std::vector<test::FakePreset> warmAlone = {{"Warm Pad 1", "My Bank", 1, 0.4f}};
    const struct {
        const char* what;
        std::vector<test::FakePreset> library;
        bool changed;
        bool namesWhole;
        PresetMapEntry entry;
        std::int32_t found;
    } cases[] = {
        {"first words of Lead Two, beside Lead and Lead Two", leadAndLeadTwo, true, false,
         mapEntry(1001001, "Lead", "Mine", 3), kNoPresetId},
        {"first words of Lead Two, beside Lead Two alone", leadTwoAlone, true, false,
         mapEntry(1001001, "Lead", "Mine", 3), kNoPresetId},
        {"first words of the preset's and the bank's names", warmAlone, true, false, mapEntry(1001001, "Warm", "My", 1),
         kNoPresetId},
        {"whole names the version before could not have cut", leadTwoAlone, true, false,
         mapEntry(1001001, "Lead Two", "Mine", 3), kNoPresetId},
        {"first words while the library is as built", leadAndLeadTwo, false, false,
         mapEntry(1001002, "Lead", "Mine", 3), 1001002},
        {"whole names while the library is as built", leadAndLeadTwo, false, false,
         mapEntry(1001001, "Lead", "Mine", 3), 1001001},
        {"this version: whole names after a change", leadTwoAlone, true, true, mapEntry(1001009, "Lead Two", "Mine", 3),
         1001001},
        {"this version: whole names beside a preset they begin", leadAndLeadTwo, true, true,
         mapEntry(1001009, "Lead", "Mine", 3), 1001001},
        {"this version: no first-words reading", leadTwoAlone, true, true, mapEntry(1001009, "Lead", "Mine", 3),
         kNoPresetId},
        {"this version: another category", leadTwoAlone, true, true, mapEntry(1001009, "Lead Two", "Mine", 2),
         kNoPresetId},
    };
    TempDataFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSoundMapSupport support(c.library);
        support.libraryVersion = c.changed ? "after" : "built";
        const PresetMapData map =
            mapFromCache(folder, {c.entry}, c.namesWhole ? Writer::thisVersion : Writer::olderVersion);
        ASSERT_EQ(map.size(), 1);
        EXPECT_EQ(findPresetOf(support, map, map[0]), c.found);
        // The preset found is the one whose entry the map shows, and no other preset's.
        for (std::int32_t id = support.nextPreset(-1); id >= 0; id = support.nextPreset(id))
            EXPECT_EQ(findEntryNaming(support, map, id), id == c.found ? &map[0] : nullptr) << id;
    }
}

// Presets in banks of the names given, the banks numbered as their names first come, each preset the
// next of its bank's one sub-bank; the walk and the names go by those ids.
struct BanksSupport : FakeSoundMapSupport {
    explicit BanksSupport(const std::vector<test::FakePreset>& list) : FakeSoundMapSupport(list) {
        std::vector<std::string> banks;
        for (std::size_t k = 0; k < list.size(); ++k) {
            const auto bank = std::find(banks.begin(), banks.end(), list[k].bank);
            const int index = static_cast<int>(
                std::count_if(list.begin(), list.begin() + static_cast<long>(k),
                              [&list, k](const test::FakePreset& before) { return before.bank == list[k].bank; }));
            ids.push_back(packPresetId(static_cast<int>(bank - banks.begin()), 0, index));
            if (bank == banks.end()) banks.push_back(list[k].bank);
        }
    }
    int nextPreset(int id) override {
        int next = -1;
        for (const int own : ids)
            if (own > id && (next < 0 || own < next)) next = own;
        return next;
    }
    const test::FakePreset* of(int id) const {
        const auto at = std::find(ids.begin(), ids.end(), id);
        return at == ids.end() ? nullptr : &presets[static_cast<std::size_t>(at - ids.begin())];
    }
    std::string getPresetName(int id) override { return of(id) != nullptr ? of(id)->name : "Error"; }
    std::string getBankName(int id) override { return of(id) != nullptr ? of(id)->bank : "Error"; }
    int getPresetCategory(int id) override { return of(id) != nullptr ? of(id)->category : 0; }
    std::vector<int> ids;
};

// "Pad, warm" in "Mine" beside "Pad" in " warm,Mine", and "Lead\nB" beside "Lead B": presets that a
// plain line shows alike. An entry of this version's map names the preset of its exact names, and
// after a change never the other, also where its own preset is gone. An entry of the version before's
// map (which read the first two alike) names the preset of its id while the library is as it was
// built; after a change, none where its bank's name holds a ',', which may be one of the preset's name.
TEST(MapLookup, AnEntryNamesThePresetOfItsExactNamesAndNeverOneAPlainLineShowsAlike) {
    const test::FakePreset padWarm{"Pad, warm", "Mine", 1, 0.1f}, pad{"Pad", " warm,Mine", 1, 0.2f},
        leadNewLine{"Lead\nB", "Mine", 3, 0.3f}, leadBlank{"Lead B", "Mine", 3, 0.4f}, solo{"Solo", "Mine", 3, 0.5f};
    const std::int32_t first = packPresetId(0, 0, 0), second = packPresetId(1, 0, 0), stale = packPresetId(0, 0, 9);
    const struct {
        const char* what;
        Writer writer;
        std::vector<test::FakePreset> library;
        bool changed;
        PresetMapEntry entry;
        std::int32_t found;
    } cases[] = {
        {"Pad, warm beside Pad",
         Writer::thisVersion,
         {padWarm, pad},
         true,
         mapEntry(stale, "Pad, warm", "Mine", 1),
         first},
        {"Pad beside Pad, warm",
         Writer::thisVersion,
         {padWarm, pad},
         true,
         mapEntry(stale, "Pad", " warm,Mine", 1),
         second},
        {"Pad, warm gone, Pad there",
         Writer::thisVersion,
         {pad},
         true,
         mapEntry(stale, "Pad, warm", "Mine", 1),
         kNoPresetId},
        {"Pad gone, Pad, warm there",
         Writer::thisVersion,
         {padWarm},
         true,
         mapEntry(stale, "Pad", " warm,Mine", 1),
         kNoPresetId},
        {"Lead\\nB beside Lead B",
         Writer::thisVersion,
         {leadNewLine, leadBlank},
         true,
         mapEntry(stale, "Lead\nB", "Mine", 3),
         first},
        {"Lead\\nB gone, Lead B there",
         Writer::thisVersion,
         {leadBlank},
         true,
         mapEntry(stale, "Lead\nB", "Mine", 3),
         kNoPresetId},
        {"Pad, warm while the library is as built",
         Writer::thisVersion,
         {padWarm, pad},
         false,
         mapEntry(first, "Pad, warm", "Mine", 1),
         first},
        {"the version before: Pad, warm while the library is as built",
         Writer::versionBefore,
         {padWarm, pad},
         false,
         mapEntry(first, "Pad, warm", "Mine", 1),
         first},
        {"the version before: Pad, warm after a change",
         Writer::versionBefore,
         {padWarm, pad},
         true,
         mapEntry(stale, "Pad, warm", "Mine", 1),
         kNoPresetId},
        {"the version before: Pad, warm alone after a change",
         Writer::versionBefore,
         {padWarm},
         true,
         mapEntry(stale, "Pad, warm", "Mine", 1),
         kNoPresetId},
        {"the version before: Pad, warm gone, Pad there",
         Writer::versionBefore,
         {pad},
         true,
         mapEntry(stale, "Pad, warm", "Mine", 1),
         kNoPresetId},
        {"the version before: Lead\\nB after a change",
         Writer::versionBefore,
         {solo, leadNewLine},
         true,
         mapEntry(stale, "Lead\nB", "Mine", 3),
         packPresetId(0, 0, 1)},
    };
    TempDataFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BanksSupport support(c.library);
        support.libraryVersion = c.changed ? "after" : "built";
        const PresetMapData map = mapFromCache(folder, {c.entry}, c.writer);
        ASSERT_EQ(map.size(), 1);
        EXPECT_EQ(findPresetOf(support, map, map[0]), c.found);
        // The preset found is the one whose entry the map shows, and no other preset's.
        for (std::int32_t id = support.nextPreset(-1); id >= 0; id = support.nextPreset(id))
            EXPECT_EQ(findEntryNaming(support, map, id), id == c.found ? &map[0] : nullptr) << id;
    }
}

// The k-th preset of a bank whose sub-banks are full.
std::int32_t idOf(int bank, std::size_t k) {
    const int index = static_cast<int>(k);
    return packPresetId(bank, index / kPackedIndexLimit, index % kPackedIndexLimit);
}

std::string cacheLines(std::size_t count, int bank) {
    std::string text;
    for (std::size_t k = 0; k < count; ++k)
        text += std::to_string(idOf(bank, k)) + ",1,5.000000e+02,5.000000e+02,0,0,Pad,User\n";
    return text;
}

TEST(CacheFile, ReadingStopsAtTheCapsAndTheLogSaysSo) {
    TempDataFolder folder;
    const std::string blanks(kMaxCacheBytes, ' ');
    const struct {
        const char* what;
        std::string text;
        std::size_t entries;
        bool logged;
    } cases[] = {
        {"exactly as many entries as the cap", cacheLines(kMaxCacheEntries, 0), kMaxCacheEntries, false},
        {"more entries than the cap", cacheLines(kMaxCacheEntries + 3, 0), kMaxCacheEntries, true},
        {"damaged words do not count", "x y z\n" + cacheLines(kMaxCacheEntries, 0), kMaxCacheEntries, false},
        {"an entry that ends past the byte cap", cacheLines(2, 0) + blanks + cacheLines(1, 1), 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::writeBytes(folder.path("save/presetCache.dat"), c.text);
        test::LogRecorder log;
        PresetMapData data;
        data.loadCache(kCachePath, PathSettings());
        ASSERT_EQ(static_cast<std::size_t>(data.size()), c.entries);
        EXPECT_EQ(data[0].presetId, 1001001);
        EXPECT_EQ(data[data.size() - 1].presetId, idOf(0, c.entries - 1));
        const std::vector<std::string> lines = log.lines();
        ASSERT_EQ(lines.size(), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_NE(lines[0].find("presetCache.dat"), std::string::npos) << lines[0];
        }
    }
}

TEST(CacheFile, FindEntryAndMissingFile) {
    TempDataFolder folder;
    PresetMapData data;
    const std::vector<ReadEntry> read = loadText(folder,
                                                 "1001001,1,1e1,2e1,0,0,First,B\n1001002,2,1e1,2e1,0,0,Other,B\n"
                                                 "1001001,3,1e1,2e1,0,0,Second,B\n");
    data.loadCache(kCachePath, PathSettings());
    ASSERT_NE(data.findEntry(1001001), nullptr);
    EXPECT_STREQ(data.findEntry(1001001)->name, "First");
    EXPECT_EQ(data.findEntry(1001003), nullptr);

    // A file that cannot be opened keeps the list as it was.
    std::filesystem::remove(folder.path("save/presetCache.dat"));
    data.loadCache(kCachePath, PathSettings());
    EXPECT_EQ(data.size(), 3);
}

TEST(CacheFile, WriteFailuresLeaveNoFileAndKeepWhatWasThere) {
    TempDataFolder folder;
    FakeSoundMapSupport support(test::fakeLibrary(2));
    PresetMapData data;
    std::vector<FeatureVector> vectors;
    data.gather(support, vectors);

    // The cache path is a folder: nothing is written, nothing reported.
    std::filesystem::create_directories(folder.path("save/presetCache.dat"));
    data.writeCache(kCachePath, PathSettings());
    EXPECT_TRUE(std::filesystem::is_directory(folder.path("save/presetCache.dat")));

    // The background path is a folder: no picture, and the failure says so.
    std::filesystem::create_directories(folder.path("save/mapBackground.png/inner"));
    EXPECT_THROW(data.buildBackgroundImage(support), std::runtime_error);
    EXPECT_TRUE(std::filesystem::is_directory(folder.path("save/mapBackground.png")));
}

// Writes through a file object that fails from the n-th write on.
class FailingWrites : public CCPFileIO {
public:
    FailingWrites(int goodWrites) : CCPFileIO(settings), goodWrites(goodWrites) {}
    int write(const void*, std::size_t size, std::size_t count) override {
        bytes += size * count;
        return goodWrites-- > 0 ? kFileOk : kFileWriteFailed;
    }
    int getPosition(int*) override { return kFileOperationFailed; }  // an output has no read position
    int setPosition(int) override { return kFileOperationFailed; }
    void flush() override { ++flushes; }
    int openImportDialog(void*, const char*, const char*) override { return -1; }
    int openExportDialog(const char*, const char*) override { return -1; }
    int openInDataFolder(const char*, const char*) override { return 0; }
    int open(const char*, const char*) override { return 0; }
    int close() override { return 0; }
    int read(void*, std::size_t, std::size_t) override { return -1; }
    bool isAtEnd() override { return true; }
    int deleteFile(const char*) override { return 0; }
    int createFolder(const char*, const char*) override { return 0; }
    int deleteFolder(const char*) override { return 0; }
    int renameInFolder(const char*, const char*, const char*) override { return 0; }
    int replaceFile(const char*, const char*) override { return 0; }
    int noOperation() override { return 0; }
    int moveFolder(const char*, const char*) override { return 0; }
    int skipLine(int, char*) override { return 0; }
    int readIntLine(int*) override { return 0; }
    int readFloat(float*) override { return 0; }
    int readLongLine(int*) override { return 0; }
    int readWord(char*) override { return -27; }
    int getState() override { return 0; }
    int countFiles(const char*) override { return 0; }
    int countFolders(const char*) override { return 0; }
    int listFiles(const char*, int, char (*)[kNameBufferSize]) override { return 0; }
    int listFolders(const char*, int, char (*)[kNameBufferSize]) override { return 0; }
    int listEntries(const char*, int, char (*)[kNameBufferSize]) override { return 0; }
    void getDataFolder(std::string& folder) override { folder.clear(); }

    PathSettings settings;
    int goodWrites;
    std::size_t bytes = 0;
    int flushes = 0;
};

TEST(CorvaneFileOutputStream, CountsWrittenBytesAndReportsFailedWrites) {
    FailingWrites file(2);
    CorvaneFileOutputStream stream(file);
    EXPECT_EQ(stream.getPosition(), 0);
    EXPECT_TRUE(stream.write("abcd", 4));
    EXPECT_TRUE(stream.writeByte('e'));
    EXPECT_EQ(stream.getPosition(), 5) << "the position is the bytes written, not the file's read position";
    EXPECT_FALSE(stream.write("fg", 2));
    EXPECT_EQ(stream.getPosition(), 5);
    EXPECT_FALSE(stream.setPosition(0));
    stream.flush();
    EXPECT_EQ(file.flushes, 1);
}

// ---- Gathering ----

TEST(Gather, EntriesAndVectorsOfEveryPreset) {
    std::vector<test::FakePreset> presets = test::fakeLibrary(14);
    presets[3].category = 12;
    presets[4].category = -1;
    presets[5].name = "AVeryLongPresetNameOfMoreThan23";
    presets[5].bank = "Soft Pad Bank With Blanks";
    FakeSoundMapSupport support(presets);
    MapFeatureWeights& weights = MapFeatureWeights::shared();
    const MapFeatureWeights saved = weights;
    weights.inst = 2.0f;
    weights.parameters = 0.5f;

    PresetMapData data;
    std::vector<FeatureVector> vectors;
    data.gather(support, vectors);
    weights = saved;

    ASSERT_EQ(data.size(), 14);
    ASSERT_EQ(vectors.size(), 14u);
    for (int k = 0; k < 14; ++k) {
        SCOPED_TRACE(k);
        const FeatureVector& v = vectors[static_cast<std::size_t>(k)];
        ASSERT_EQ(v.size(), 12u + 3u) << "twelve categories and the three map parameters";
        const int category = presets[static_cast<std::size_t>(k)].category;
        for (int c = 0; c < 12; ++c)
            EXPECT_FLOAT_EQ(v[static_cast<std::size_t>(c)], c == category ? 14.0f : 0.0f) << "category " << c;
        const float level = presets[static_cast<std::size_t>(k)].level;
        EXPECT_FLOAT_EQ(v[12], level * 2.0f * 0.5f);
        EXPECT_FLOAT_EQ(v[13], 0.0f);
        EXPECT_FLOAT_EQ(v[14], level * 3.0f * 0.5f);
        EXPECT_EQ(data[k].presetId, 1001001 + k);
        EXPECT_EQ(data[k].x, 0.0f);
        EXPECT_EQ(data[k].flag1 + data[k].flag2, 0);
    }
    EXPECT_STREQ(data[5].name, "AVeryLongPresetNameOfMo");
    EXPECT_STREQ(data[5].bankName, "Soft Pad Bank With Blan");
    EXPECT_STREQ(data[0].name, "Preset0");

    // Every program read, none loaded or written; the process lock, which silences the audio, stays
    // down through every call.
    EXPECT_EQ(support.callsNamed("getPresetProgram").size(), 14u);
    for (const char* change : {"selectPreset", "setCurrentProgram", "setParameterValue"})
        EXPECT_TRUE(support.callsNamed(change).empty()) << change;
    EXPECT_EQ(support.callsNamed("nextPreset").back(), 1001014) << "the walk went to its end";
    EXPECT_EQ(static_cast<std::size_t>(std::count(support.lockCounts.begin(), support.lockCounts.end(), 0)),
              support.calls.size())
        << "calls made with the process lock raised";
    EXPECT_EQ(support.lock.count(), 0);
}

TEST(Gather, LockComesDownWhenACallThrowsOrTheWalkStops) {
    for (const char* failing : {"nextPreset", "getPresetProgram", "getParameterVector", "getBankName"}) {
        SCOPED_TRACE(failing);
        FakeSoundMapSupport support(test::fakeLibrary(3));
        support.failingCall = failing;
        PresetMapData data;
        std::vector<FeatureVector> vectors;
        EXPECT_THROW(data.gather(support, vectors), std::runtime_error);
        EXPECT_EQ(support.lock.count(), 0);
    }

    FakeSoundMapSupport support(test::fakeLibrary(5));
    PresetMapData data;
    std::vector<FeatureVector> vectors;
    data.gather(support, vectors, [&] { return support.loadsDone >= 2; });
    EXPECT_EQ(data.size(), 2) << "the stop request is seen between presets";
    EXPECT_EQ(vectors.size(), 2u);
    EXPECT_EQ(support.lock.count(), 0);
}

// A build places no more presets than a cache file is read back with; the log counts the others.
TEST(Gather, TakesAsManyPresetsAsTheCacheHoldsAndLogsTheRest) {
    const struct {
        std::size_t presets;
        const char* logged;  // null: nothing
    } cases[] = {
        {kMaxCacheEntries, nullptr},
        {kMaxCacheEntries + 3, "leaves 3 off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.presets);
        FakeSoundMapSupport support(test::fakeLibrary(static_cast<int>(c.presets)));
        test::LogRecorder log;
        PresetMapData data;
        std::vector<FeatureVector> vectors;
        data.gather(support, vectors);
        ASSERT_EQ(static_cast<std::size_t>(data.size()), kMaxCacheEntries);
        EXPECT_EQ(vectors.size(), kMaxCacheEntries);
        EXPECT_EQ(data[data.size() - 1].presetId, 1001001 + static_cast<int>(kMaxCacheEntries) - 1);
        EXPECT_EQ(support.callsNamed("getPresetProgram").size(), kMaxCacheEntries)
            << "the presets past the cap are not read";
        const std::vector<std::string> lines = log.lines();
        ASSERT_EQ(lines.size(), c.logged != nullptr ? 1u : 0u);
        if (c.logged != nullptr) {
            EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
        }
    }
}

TEST(Gather, AnEmptyLibraryGivesNoEntry) {
    FakeSoundMapSupport support({});
    PresetMapData data;
    PresetMapEntry stale;
    data.add(stale);
    std::vector<FeatureVector> vectors;
    data.gather(support, vectors);
    EXPECT_EQ(data.size(), 0);
    EXPECT_TRUE(vectors.empty());
    EXPECT_EQ(support.lock.count(), 0);
}

}  // namespace
}  // namespace obel
