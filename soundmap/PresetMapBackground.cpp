// The map's background picture as a JUCE image, its PNG file, and the map's pair of files.
#include "soundmap/PresetMapData.h"

#include "presets/CCPFileIO.h"
#include "soundmap/CorvaneFileOutputStream.h"
#include "soundmap/ISoundMapSupport.h"
#include "soundmap/MapFileJob.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace obel {

namespace {

// The picture as a PNG file; false when it is not written whole (the file layer then keeps what was
// at that path).
bool writePng(CCPFileIO& file, const juce::Image& image, const std::string& path) {
    if (file.openInDataFolder(path.c_str(), "wb") != kFileOk) return false;
    bool written = false;
    {
        CorvaneFileOutputStream stream(file);
        written = juce::PNGImageFormat().writeImageToStream(image, stream);
    }
    return file.close() == kFileOk && written;
}

// A byte copy of one file of the data folder to another; false when the first cannot be read whole
// or the second cannot be written whole. Nothing at `from` gives an empty file.
bool copyFile(const PathSettings& settings, const std::string& from, const std::string& to) {
    auto in = createFileIO(settings), out = createFileIO(settings);
    const bool empty = !in->fileExists(from.c_str());
    if (!empty && in->openInDataFolder(from.c_str(), "rb") != kFileOk) return false;
    if (out->openInDataFolder(to.c_str(), "wb") != kFileOk) return false;
    std::vector<char> buffer(64 * 1024);
    bool whole = true;
    for (bool more = !empty; more && whole;) {
        int before = 0, after = 0;
        whole = in->getPosition(&before) == kFileOk;
        // A short read is the end of the file: it says so, and the position says how much came.
        more = in->read(buffer.data(), 1, buffer.size()) == static_cast<int>(buffer.size());
        whole = whole && in->getPosition(&after) == kFileOk && after >= before &&
                out->write(buffer.data(), 1, static_cast<std::size_t>(after - before)) == kFileOk;
    }
    if (!empty) in->close();
    return out->close() == kFileOk && whole;
}

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + "; the previous map stays"); }

// The picture written whole beside the one it replaces, under the job's name for it; std::runtime_error
// when it cannot be.
std::string writeNewPicture(CCPFileIO& file, const juce::Image& image, const MapFileJob& job,
                            const std::string& picture) {
    const std::string newPicture = job.newName(picture);
    if (!writePng(file, image, newPicture)) fail("the background picture cannot be written");
    return newPicture;
}

// Files of the data folder that are deleted with this object, but for those kept.
class OwnFiles {
public:
    OwnFiles(CCPFileIO& file, std::vector<std::string> paths) : file(file), paths(std::move(paths)) {}
    OwnFiles(const OwnFiles&) = delete;
    OwnFiles& operator=(const OwnFiles&) = delete;
    ~OwnFiles() {
        for (const std::string& path : paths) {
            try {
                file.deleteFile(path.c_str());
            } catch (...) {
                // Left beside the pair under the job's own name: the next build or map open removes it.
            }
        }
    }
    void keep(const std::string& path) { paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end()); }

private:
    CCPFileIO& file;
    std::vector<std::string> paths;
};

}  // namespace

juce::Image PresetMapData::renderBackground(const StopRequest& stop) const {
    const std::vector<std::uint8_t> pixels = renderBackgroundPixels(stop);
    if (pixels.empty()) return {};
    juce::Image image(juce::Image::RGB, kMapSize, kMapSize, false);
    juce::Image::BitmapData bitmap(image, juce::Image::BitmapData::writeOnly);
    for (int j = 0; j < kMapSize; ++j)
        for (int i = 0; i < kMapSize; ++i) {
            const std::uint8_t* rgb =
                &pixels[(static_cast<std::size_t>(j) * kMapSize + static_cast<std::size_t>(i)) * 3];
            bitmap.setPixelColour(i, j, juce::Colour(rgb[0], rgb[1], rgb[2]));
        }
    return image;
}

bool PresetMapData::buildBackgroundImage(ISoundMapSupport& support, const StopRequest& stop) const {
    const juce::Image image = renderBackground(stop);
    if (!image.isValid()) return false;
    const std::string picture = support.getMapBackgroundPath(false);
    const MapFileJob job(support);
    if (!job.locked()) fail("the map's files cannot be locked for writing");
    auto file = createFileIO(support.getPathSettings());
    OwnFiles own(*file, {job.newName(picture)});
    const std::string newPicture = writeNewPicture(*file, image, job, picture);
    if (file->replaceFile(newPicture.c_str(), picture.c_str()) != kFileOk)
        fail("the background picture cannot be replaced");
    return true;
}

bool PresetMapData::saveMapFiles(ISoundMapSupport& support, const StopRequest& stop) const {
    const juce::Image image = renderBackground(stop);
    if (!image.isValid()) return false;
    const PathSettings& settings = support.getPathSettings();
    const std::string cache = support.getPresetCachePath(), picture = support.getMapBackgroundPath(false);
    const MapFileJob job(support);
    if (!job.locked()) fail("the map's files cannot be locked for writing");
    const std::string newCache = job.newName(cache), previousCache = job.previousName(cache);
    const std::string versionFile = cacheVersionPath(cache), newVersion = job.newName(versionFile);
    auto file = createFileIO(settings);
    // However the function is left (the end, a stop, a failure, an exception), the job's own files
    // go, the previous cache first (recoverMapFiles reads a previous cache beside the new picture
    // without the new cache as a job between its two replacements); a new file that took its place
    // is gone already.
    OwnFiles own(*file, {previousCache, job.newName(picture), newCache, newVersion});

    const std::string newPicture = writeNewPicture(*file, image, job, picture);
    if (!writeCache(newCache, settings)) fail("the cache file cannot be written");
    // Without it (the library changed during the walk, or the file cannot be written) the map cannot
    // tell whether the library changed since this build: an entry whose names another entry shows
    // too asks for a rebuild.
    const bool versionKept = !version.empty() && writeCacheLibraryVersion(settings, newCache, newVersion, version);
    if (!version.empty() && !versionKept)
        juce::Logger::writeToLog("Sound MAP: the library's version cannot be kept beside the map's cache file (" +
                                 juce::String(versionFile) + ")");
    if (isStopped(stop)) return false;

    // Past the last ask: the pair is replaced now, whole, or the previous one stays. The previous
    // cache is kept aside (empty when there was none) until the picture is in place.
    if (!copyFile(settings, cache, previousCache)) fail("the previous cache file cannot be kept aside");
    if (file->replaceFile(newCache.c_str(), cache.c_str()) != kFileOk) fail("the cache file cannot be replaced");
    if (file->replaceFile(newPicture.c_str(), picture.c_str()) != kFileOk) {
        if (file->replaceFile(previousCache.c_str(), cache.c_str()) == kFileOk)
            fail("the background picture cannot be replaced");
        // Both stay for recoverMapFiles, which completes or undoes the pair once this job has ended.
        own.keep(previousCache);
        own.keep(newPicture);
        throw std::runtime_error(
            "the background picture cannot be replaced, nor the previous cache file put back (it is kept as " +
            previousCache +
            "): the map shows new positions on the previous picture until the next build or map "
            "open puts the pair right");
    }
    // After the cache: until then the version beside it is the previous cache's, whose bytes no longer
    // match, and the new cache has none.
    if (versionKept && file->replaceFile(newVersion.c_str(), versionFile.c_str()) != kFileOk)
        juce::Logger::writeToLog("Sound MAP: the library's version cannot be put beside the map's cache file (" +
                                 juce::String(versionFile) + ")");
    return true;
}

}  // namespace obel
