// The map's background picture as a JUCE image, its PNG file, and the map's pair of files.
#include "soundmap/PresetMapData.h"

#include "presets/CCPFileIO.h"
#include "soundmap/CorvaneFileOutputStream.h"
#include "soundmap/ISoundMapSupport.h"

#include <juce_graphics/juce_graphics.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace obel {

namespace {

// Where a build writes the new pair beside the files it replaces, and where the previous cache is
// kept until the new picture is in place: names of the build's own, so that two builds at once (two
// instances, two processes) never move each other's files.
std::string newSuffix(unsigned build) { return ".new-" + std::to_string(::getpid()) + "-" + std::to_string(build); }
std::string previousSuffix(unsigned build) {
    return ".previous-" + std::to_string(::getpid()) + "-" + std::to_string(build);
}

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
// or the second cannot be written whole.
bool copyFile(const PathSettings& settings, const std::string& from, const std::string& to) {
    auto in = createFileIO(settings), out = createFileIO(settings);
    if (in->openInDataFolder(from.c_str(), "rb") != kFileOk) return false;
    if (out->openInDataFolder(to.c_str(), "wb") != kFileOk) return false;
    std::vector<char> buffer(64 * 1024);
    bool whole = true;
    for (bool more = true; more && whole;) {
        int before = 0, after = 0;
        whole = in->getPosition(&before) == kFileOk;
        // A short read is the end of the file: it says so, and the position says how much came.
        more = in->read(buffer.data(), 1, buffer.size()) == static_cast<int>(buffer.size());
        whole = whole && in->getPosition(&after) == kFileOk && after >= before &&
                out->write(buffer.data(), 1, static_cast<std::size_t>(after - before)) == kFileOk;
    }
    in->close();
    return out->close() == kFileOk && whole;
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
                // Left beside the pair under the build's own name, which nothing reads.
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

void PresetMapData::buildBackgroundImage(ISoundMapSupport& support, const StopRequest& stop) const {
    // Rendered before the old picture goes, so that a stopped build keeps it.
    const juce::Image image = renderBackground(stop);
    if (!image.isValid()) return;
    auto file = createFileIO(support.getPathSettings());
    const std::string path = support.getMapBackgroundPath(false);
    file->deleteFile(path.c_str());
    writePng(*file, image, path);
}

bool PresetMapData::saveMapFiles(ISoundMapSupport& support, const StopRequest& stop) const {
    const juce::Image image = renderBackground(stop);
    if (!image.isValid()) return false;
    const PathSettings& settings = support.getPathSettings();
    const std::string cache = support.getPresetCachePath(), picture = support.getMapBackgroundPath(false);
    static std::atomic<unsigned> builds{0};
    const unsigned build = builds++;
    const std::string newCache = cache + newSuffix(build), newPicture = picture + newSuffix(build);
    const std::string previousCache = cache + previousSuffix(build);
    auto file = createFileIO(settings);
    // However the function is left (the end, a stop, a failure, an exception), the build's own files
    // go; a new file that took its place is gone already.
    OwnFiles own(*file, {newCache, newPicture, previousCache});
    auto fail = [](const char* what) { throw std::runtime_error(std::string(what) + "; the previous map stays"); };

    if (!writePng(*file, image, newPicture)) fail("the background picture cannot be written");
    if (!writeCache(newCache, settings)) fail("the cache file cannot be written");
    if (isStopped(stop)) return false;

    // Past the last ask: the pair is replaced now, whole, or the previous one stays.
    const bool hadCache = file->fileExists(cache.c_str());
    if (hadCache && !copyFile(settings, cache, previousCache)) fail("the previous cache file cannot be kept aside");
    if (file->replaceFile(newCache.c_str(), cache.c_str()) != kFileOk) fail("the cache file cannot be replaced");
    if (file->replaceFile(newPicture.c_str(), picture.c_str()) != kFileOk) {
        const bool putBack = hadCache ? file->replaceFile(previousCache.c_str(), cache.c_str()) == kFileOk
                                      : file->deleteFile(cache.c_str()) == kFileOk;
        if (putBack) fail("the background picture cannot be replaced");
        own.keep(previousCache);
        throw std::runtime_error(
            "the background picture cannot be replaced, nor the previous cache file put back (it "
            "is kept as " +
            previousCache + "): the map shows new positions on the previous picture");
    }
    return true;
}

}  // namespace obel
