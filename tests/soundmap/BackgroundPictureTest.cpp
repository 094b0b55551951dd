// The map's background picture read back from the user's folder: a whole PNG shows, and every
// damaged picture, other format, pipe or folder in its place leaves the map without one.
#include "soundmap/MapBackgroundPicture.h"
#include "soundmap/PresetMapData.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TempDataFolder.h"
#include "tests/soundmap/FakeSoundMapSupport.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace obel {
namespace {

// Side of the test picture; 48 keeps x * 5 and y * 5 at most 235, so every channel fits in a byte
// without wrapping.
constexpr int kSide = 48;

// A small picture as JUCE's PNG writer makes it, with colours that tell its pixels apart.
std::string wholePng() {
    // The image is not cleared on creation because the loop below sets every one of its pixels.
    juce::Image image(juce::Image::RGB, kSide, kSide, false);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            image.setPixelAt(x, y, juce::Colour(static_cast<juce::uint8>(x * 5), static_cast<juce::uint8>(y * 5), 77));
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(image, out);
    return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
}

// Reads four bytes as one unsigned number, most significant first. Each byte goes through unsigned
// char so bytes above 0x7F do not sign-extend; the bytes 00 00 00 0D give 13.
std::uint32_t readBigEndian(const std::string& bytes, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
           static_cast<unsigned char>(bytes[at + 3]);
}

// Stores the value most significant byte first: k = 0 takes bits 24 to 31, and k = 3 takes bits 0
// to 7.
void writeBigEndian(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int k = 0; k < 4; ++k)
        bytes[at + static_cast<std::size_t>(k)] = static_cast<char>((value >> (24 - 8 * k)) & 0xFF);
}

// Offset of the first chunk of a type (its length field).
std::size_t chunkAt(const std::string& png, const char* type) {
    // Starts after the 8-byte PNG signature and steps over whole chunks, each 12 + length bytes
    // (length, type, data, CRC). If no chunk has the type, the offset where the walk stopped is
    // returned.
    std::size_t at = 8;
    while (at + 8 <= png.size() && png.compare(at + 4, 4, type) != 0) at += 12 + readBigEndian(png, at);
    return at;
}

// Recomputes a chunk's CRC after its data changed, so that only the change itself is the fault.
void resealChunk(std::string& png, std::size_t at) {
    const std::uint32_t length = readBigEndian(png, at);
    // The CRC covers the 4 type bytes and the data, and starts from zlib's initial value; it is
    // written just after the data, at at + 8 + length.
    const auto crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4);
    writeBigEndian(png, at + 8 + length, static_cast<std::uint32_t>(crc));
}

using Damage = std::function<void(std::string&)>;

// what labels the case in SCOPED_TRACE, and damage changes a whole PNG in place.
struct DamagedPicture {
    const char* what;
    Damage damage;
};

const DamagedPicture kDamagedPictures[] = {
    {"cut in half", [](std::string& png) { png.resize(png.size() / 2); }},
    {"cut before the end chunk", [](std::string& png) { png.resize(png.size() - 12); }},
    {"a wrong CRC", [](std::string& png) { png[chunkAt(png, "IDAT") + 8] ^= 0x10; }},
    {"a chunk length past the end", [](std::string& png) { writeBigEndian(png, chunkAt(png, "IDAT"), 0x7FFFFFF0u); }},
    {"a chunk length above 2^31", [](std::string& png) { writeBigEndian(png, chunkAt(png, "IDAT"), 0xFFFFFFF0u); }},
    {"a damaged compressed stream with a matching CRC",
     [](std::string& png) {
         // Starts two bytes into the IDAT data, past the zlib stream header, and flips every third
         // byte up to the end of the data. The reseal then makes the CRC match, so only inflating
         // the stream can fail.
         const std::size_t idat = chunkAt(png, "IDAT");
         for (std::size_t k = idat + 10; k < idat + 8 + readBigEndian(png, idat); k += 3)
             png[k] = static_cast<char>(png[k] ^ 0x5A);
         resealChunk(png, idat);
     }},
    {"fewer rows than the header says",
     [](std::string& png) {
         const std::size_t header = chunkAt(png, "IHDR");
         // IHDR data begins at header + 8, with the width at +8 and the height at +12; a height of
         // 144 asks for three times the rows the data holds.
         writeBigEndian(png, header + 12, kSide * 3);
         resealChunk(png, header);
     }},
    {"huge sides",
     [](std::string& png) {
         const std::size_t header = chunkAt(png, "IHDR");
         // Both sides are set to 100000, far larger than the 48 × 48 pixels the data holds.
         writeBigEndian(png, header + 8, 100000);
         writeBigEndian(png, header + 12, 100000);
         resealChunk(png, header);
     }},
    {"zero width",
     [](std::string& png) {
         const std::size_t header = chunkAt(png, "IHDR");
         // A width of zero, with the CRC resealed so that only the zero width is wrong.
         writeBigEndian(png, header + 8, 0);
         resealChunk(png, header);
     }},
    {"an unknown colour type",
     [](std::string& png) {
         const std::size_t header = chunkAt(png, "IHDR");
         // The colour type is the tenth IHDR data byte, after the width (4), the height (4) and
         // the bit depth (1); 5 is not a PNG colour type.
         png[header + 8 + 9] = 5;
         resealChunk(png, header);
     }},
    {"no header chunk first", [](std::string& png) { png.erase(8, 25); }},
    {"a GIF", [](std::string& png) { png = std::string("GIF89a\x10\x00\x10\x00\xF7\x00\x00", 13) + png.substr(8); }},
    {"a JPEG start", [](std::string& png) { png = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10); }},
    {"zero bytes", [](std::string& png) { png.clear(); }},
    {"the signature alone", [](std::string& png) { png.resize(8); }},
};

TEST(BackgroundPicture, AWholePngDecodesToItsPixels) {
    std::string fault;
    const juce::Image picture = decodeBackgroundPng(wholePng(), fault);
    ASSERT_TRUE(picture.isValid()) << fault;
    EXPECT_EQ(picture.getWidth(), kSide);
    EXPECT_EQ(picture.getHeight(), kSide);
    // The colour at (7, 3) is (7 * 5, 3 * 5, 77), and the far corner is (47 * 5, 47 * 5, 77).
    EXPECT_EQ(picture.getPixelAt(7, 3), juce::Colour(35, 15, 77));
    EXPECT_EQ(picture.getPixelAt(kSide - 1, kSide - 1), juce::Colour(235, 235, 77));
}

TEST(BackgroundPicture, DamagedPicturesDecodeToNothingWithAReason) {
    // Each case damages a fresh whole PNG so damages never stack. A case passes only when there is
    // no image and the fault string holds a reason.
    for (const DamagedPicture& c : kDamagedPictures) {
        SCOPED_TRACE(c.what);
        std::string png = wholePng();
        c.damage(png);
        std::string fault;
        EXPECT_FALSE(decodeBackgroundPng(png, fault).isValid());
        EXPECT_FALSE(fault.empty());
    }
}

TEST(BackgroundPicture, ThePictureAMapBuildWritesReadsBack) {
    test::TempDataFolder folder;
    // The save folder is made before the build, so the picture has a folder to be written into.
    std::filesystem::create_directories(folder.path("save"));
    test::FakeSoundMapSupport support(test::fakeLibrary(0));
    PresetMapData().buildBackgroundImage(support);
    // The picture is read back through the same reader the map uses, with kMapSize pixels on each
    // side.
    const juce::Image picture = readMapBackground(folder.path("save/mapBackground.png").string());
    ASSERT_TRUE(picture.isValid());
    EXPECT_EQ(picture.getWidth(), kMapSize);
    EXPECT_EQ(picture.getHeight(), kMapSize);
    // A map without entries: every cell keeps its start, stretched to (40, 255, 40).
    EXPECT_EQ(picture.getPixelAt(0, 0), juce::Colour(40, 255, 40));
    EXPECT_EQ(picture.getPixelAt(kMapSize - 1, kMapSize - 1), juce::Colour(40, 255, 40));
}

TEST(BackgroundPicture, OnlyAWholePngFileInThePlaceShows) {
    test::TempDataFolder folder;
    const std::filesystem::path place = folder.path("save/mapBackground.png");
    std::filesystem::create_directories(place.parent_path());
    const struct {
        const char* what;
        std::function<void()> make;
        bool shown;
        bool logged;
    } cases[] = {
        {"a whole picture", [&] { test::writeBytes(place, wholePng()); }, true, false},
        {"nothing there", [] {}, false, false},
        {"a folder", [&] { std::filesystem::create_directories(place / "inner"); }, false, true},
        {"a named pipe without a writer", [&] { ASSERT_EQ(::mkfifo(place.c_str(), 0600), 0); }, false, true},
        {"a file over the size cap",
         [&] {
             test::writeBytes(place, wholePng());
             // The file still begins with a whole PNG, so only its size, one byte past the cap,
             // turns it away.
             std::filesystem::resize_file(place, kMaxBackgroundFileBytes + 1);
         },
         false, true},
        {"a damaged picture", [&] { test::writeBytes(place, wholePng().substr(0, 100)); }, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all also clears the folder, pipe or file a previous case left, so each case
        // starts from an empty place.
        std::filesystem::remove_all(place);
        c.make();
        // The recorder is made after the case is set up, so it counts only the lines that
        // readMapBackground logs.
        test::LogRecorder log;
        EXPECT_EQ(readMapBackground(place.string()).isValid(), c.shown);
        const std::vector<std::string> lines = log.lines();
        // A missing file is expected to log nothing, and every other turned-away case exactly one
        // line that names the file.
        ASSERT_EQ(lines.size(), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_NE(lines[0].find("mapBackground.png"), std::string::npos) << lines[0];
        }
    }
}

}  // namespace
}  // namespace obel
