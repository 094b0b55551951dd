// The map's list of presets: gathered from the plug-in with one feature vector each, stored in and
// read from the cache file, searched by packed id, and drawn as the map's background picture.
#pragma once

#include "soundmap/PresetMapEntry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace juce {
class Image;
}

namespace obel {

class ISoundMapSupport;
class PathSettings;

using FeatureVector = std::vector<float>;
using MapPoint = std::pair<float, float>;

// Asked between small pieces of long work (presets of a walk, bands and products of the placing,
// entries of the background); true ends the work early.
using StopRequest = std::function<bool()>;
inline bool isStopped(const StopRequest& stop) { return stop && stop(); }

// The first line of a cache file written by this version and the one before: its entries name their
// presets by their whole names. A cache without it may be one of an older version, which wrote the
// first word of each name only ("Lead" for "Lead Two", "My" for "My Bank"). It holds no ',', so no
// reader of any version takes it for an entry.
inline constexpr const char* kWholeNamesLine = "#names:whole";
// The second line of a cache file written by this version, after kWholeNamesLine: each entry keeps
// every byte of its names. An entry whose preset's name holds a ',', or either name a line end, is
// written on an escaped line: kEscapedLineMark, then the plain line with each '%', ',', CR and LF of
// its names written as "%25", "%2C", "%0D" and "%0A". Older versions skip such a line, since its first
// field is no number, and read every other line as this version does. A cache without this line may be
// one of the version before, which wrote every entry plainly, so that a ',' in a preset's name reads as
// the start of its bank's name ("Pad, warm" in "Mine" read as "Pad" in " warm,Mine") and a line end
// as a blank. Neither mark holds a ',', so no version takes it for an entry.
inline constexpr const char* kExactNamesLine = "#names:exact";
inline constexpr char kEscapedLineMark = '%';

// The cache line of an entry, without its line end: plain ("%d,%d,%e,%e,%d,%d,%s,%s", independent of
// the locale), or escaped where the plain line would not give its names back. The plain line of an
// entry, as the versions before wrote every entry (a line end in a name written as a blank). The
// reading of one line of the cache file, plain or escaped: false when the line is no entry line.
std::string formatCacheLine(const PresetMapEntry& entry);
std::string formatPlainCacheLine(const PresetMapEntry& entry);
bool parseCacheWord(const char* word, PresetMapEntry& entry);

// Side of the background picture, in pixels and map units.
inline constexpr int kMapSize = 1024;

// How many presets the map holds: a build places at most this many (the walk counts the rest and the
// log says how many were left off), and a cache file is read up to this many entries or bytes, the
// log saying so when a file goes beyond. A real library holds thousands of presets in lines of under
// 100 bytes. Every entry becomes a marker, and drawing the map costs time that grows with the square
// of the markers: 20000 take well under a second, 50000 several.
inline constexpr std::size_t kMaxCacheEntries = 20000;
inline constexpr std::size_t kMaxCacheBytes = 4u * 1024u * 1024u;
// The longest line a build writes: the escape mark, id and category of up to 11 characters, two
// coordinates of 13, two flags of 3, the two names with each byte escaped in 3, seven ',' and the line
// end. A built cache is always read whole.
inline constexpr std::size_t kMaxCacheLineBytes =
    1 + 2 * 11 + 2 * 13 + 2 * 3 + 2 * 3 * (PresetMapEntry::kNameBytes - 1) + 7 + 1;
static_assert(std::string_view(kWholeNamesLine).size() + 1 + std::string_view(kExactNamesLine).size() + 1 +
                  kMaxCacheEntries * kMaxCacheLineBytes <=
              kMaxCacheBytes);

// One instance is used by one thread at a time.
class PresetMapData {
public:
    int size() const { return static_cast<int>(entries.size()); }
    bool empty() const { return entries.empty(); }
    const PresetMapEntry& operator[](int index) const { return entries[static_cast<std::size_t>(index)]; }
    PresetMapEntry& operator[](int index) { return entries[static_cast<std::size_t>(index)]; }
    std::vector<PresetMapEntry>::const_iterator begin() const { return entries.begin(); }
    std::vector<PresetMapEntry>::const_iterator end() const { return entries.end(); }
    void clear() { entries.clear(); }
    void add(const PresetMapEntry& entry) { entries.push_back(entry); }

    // The version of the library (ISoundMapSupport::getLibraryVersion) that the entries' ids were
    // read from; empty when not known (the library changed during the walk, a cache kept none).
    const std::string& libraryVersion() const { return version; }
    // Whether the entries name their presets by their whole names: those gathered, and those of a
    // cache that says so (kWholeNamesLine). False for a cache without it, whose entries may name the
    // first words; writeCache writes the line only when true.
    bool namesWhole() const { return wholeNames; }
    // Whether they keep every byte of those names: those gathered, and those of a cache that says so
    // (kExactNamesLine after kWholeNamesLine). False for a cache of whole names without it, whose
    // entries read a ',' in a preset's name as the start of the bank's name; writeCache writes the line
    // only when true.
    bool namesExact() const { return exactNames; }

    // Reads the program of every preset of the library through the plug-in (without loading any: the
    // plug-in keeps its program and its sound, and the process lock stays down), and appends one
    // feature vector per entry. The first kMaxCacheEntries presets become entries; the log counts the
    // rest, and the presets that no id names, which the walk passes over. The library's version is
    // kept when no change came during the walk. A stop request ends the walk between presets. The
    // map builder's worker runs it (see ISoundMapSupport for the calls it makes there).
    void gather(ISoundMapSupport& support, std::vector<FeatureVector>& vectors, const StopRequest& stop = {});
    // Twelve values: inst × 7 at the category (none for a category outside 0-11), 0 elsewhere.
    static void appendCategoryOneHot(FeatureVector& vector, int category);

    // Point i gives the position of entry i (for as many entries as the library still has presets).
    void storeCoordinates(ISoundMapSupport& support, const std::vector<MapPoint>& points);
    // storeCoordinates, then writeCache to the cache file: the positions alone, the picture as it was.
    void storeCoordinatesAndSave(ISoundMapSupport& support, const std::vector<MapPoint>& points);
    // Paths are relative to the user data folder. A file that cannot be opened: nothing written (the
    // file as it was, and the answer false); nothing read and the list kept as it was. Lines whose
    // coordinates lie outside 0-1023, or whose id names no preset (presets/PackedPresetId.h), are
    // skipped like damaged ones. The library's version goes with the file only as saveMapFiles
    // writes it; loadCache reads it back (MapFileJob.h).
    bool writeCache(const std::string& relativePath, const PathSettings& settings) const;
    void loadCache(const std::string& relativePath, const PathSettings& settings);

    // The first entry with the id, or null.
    const PresetMapEntry* findEntry(std::int32_t presetId) const;

    // Renders the background and replaces "mapBackground.png" with it: written whole under a name of
    // its own first (MapFileJob), then put in place in one step, so that a picture is always there.
    // False when stopped; std::runtime_error when it cannot be written or replaced. Either way the
    // previous picture stays.
    bool buildBackgroundImage(ISoundMapSupport& support, const StopRequest& stop = {}) const;
    // The end of a map build: renders the background, then replaces the cache file and the picture
    // as one pair, so that the two on disk always come from the same build. Both are written whole
    // under names of their own first (MapFileJob); only then the previous cache is copied aside, the
    // cache replaced and the picture replaced, each in one step, and a picture that cannot be
    // replaced puts the previous cache back. False when stopped (asked up to the replacing, and not
    // after it); std::runtime_error when a file cannot be written or replaced. Either way the
    // previous pair stays as it was (or, when even the put-back fails, is put right by the next
    // build or map open). A process that dies meanwhile leaves what recoverMapFiles puts right.
    bool saveMapFiles(ISoundMapSupport& support, const StopRequest& stop = {}) const;
    // A new 1024 × 1024 RGB picture; an invalid image when stopped.
    juce::Image renderBackground(const StopRequest& stop = {}) const;
    // The same picture as bytes: row by row, three bytes (red, green, blue) per pixel; empty when stopped.
    std::vector<std::uint8_t> renderBackgroundPixels(const StopRequest& stop = {}) const;

private:
    std::vector<PresetMapEntry> entries;
    std::string version;
    bool wholeNames = true;
    bool exactNames = true;
};

// The background colour of a map category (categories outside 0-11 take category 0's).
struct CategoryColour {
    std::uint8_t red, green, blue;
};
CategoryColour backgroundColourOf(int category);

}  // namespace obel
