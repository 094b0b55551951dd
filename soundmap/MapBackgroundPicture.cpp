// The map's background picture read from the user's folder: regular file, PNG structure, libpng.
#include "soundmap/MapBackgroundPicture.h"

#include "platform/RegularFile.h"
#include "platform/gui/CutText.h"

#include <juce_graphics/juce_graphics.h>
#include <png.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <vector>

namespace obel {

namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kChunkFrameBytes = 12;  // length, type, CRC
constexpr std::uint32_t kLargestChunk = 0x7FFFFFFFu;
constexpr std::size_t kHeaderChunkBytes = 13;

// Reads four bytes with the most significant first, the order PNG uses for lengths, CRCs and
// sides; the caller must make sure four bytes are there. For example, 00 00 00 0D gives 13.
std::uint32_t bigEndian32(const std::uint8_t* at) {
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

// Accepts a type only when each of its four bytes is an ASCII letter, so any other byte ends the
// walk as a fault.
bool isChunkType(const std::uint8_t* type) {
    for (int k = 0; k < 4; ++k)
        if (!((type[k] >= 'A' && type[k] <= 'Z') || (type[k] >= 'a' && type[k] <= 'z'))) return false;
    return true;
}

// Empty for `missing` and `ok`. readMapBackground returns before using the text for `missing`, and
// for `ok` the decoder's own fault replaces it.
std::string describeReadFailure(FileReadStatus status) {
    switch (status) {
        case FileReadStatus::notRegular: return "no regular file (a folder, a pipe or a device)";
        case FileReadStatus::tooLarge: return "larger than " + std::to_string(kMaxBackgroundFileBytes) + " bytes";
        case FileReadStatus::failed: return "unreadable";
        case FileReadStatus::missing:
        case FileReadStatus::ok: break;
    }
    return {};
}

}  // namespace

// Walks the chunks that follow the signature. Each chunk is framed as a length, a type, the data
// and a CRC, and the walk stops at the first fault or at the end chunk.
std::string pngStructureFault(const std::uint8_t* bytes, std::size_t size) {
    if (size < kPngSignature.size() || std::memcmp(bytes, kPngSignature.data(), kPngSignature.size()) != 0)
        return "no PNG signature";
    std::size_t at = kPngSignature.size();
    bool first = true;
    while (at < size) {
        if (size - at < kChunkFrameBytes) return "cut inside a chunk";
        const std::uint32_t length = bigEndian32(bytes + at);
        const std::uint8_t* type = bytes + at + 4;
        // The check subtracts from the bytes left and never adds `length` to `at`, so a huge
        // length cannot wrap. For example, size 100, at 8 and length 81 leave 80 bytes for data,
        // so the chunk is refused.
        if (length > kLargestChunk || length > size - at - kChunkFrameBytes) return "a chunk length runs past the end";
        if (!isChunkType(type)) return "a chunk type is no name";
        const std::uint8_t* data = type + 4;
        // The CRC covers the type and the data, which is length + 4 bytes starting at `type`.
        const auto crc = static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), type, static_cast<uInt>(length + 4)));
        if (crc != bigEndian32(data + length)) return "a chunk CRC does not match";
        const bool header = std::memcmp(type, "IHDR", 4) == 0;
        // A single test refuses both a first chunk that is not the header and a header chunk that
        // comes later.
        if (first != header) return "the header chunk is not first";
        if (header) {
            if (length != kHeaderChunkBytes) return "the header chunk has the wrong length";
            // The header's data starts with the width and then the height.
            const std::uint32_t width = bigEndian32(data), height = bigEndian32(data + 4);
            if (width == 0 || height == 0 || width > kMaxBackgroundSide || height > kMaxBackgroundSide)
                return "sides outside 1.." + std::to_string(kMaxBackgroundSide) + " pixels";
        }
        first = false;
        // The walk accepts the bytes at the first end chunk; any bytes after it are never looked
        // at.
        if (std::memcmp(type, "IEND", 4) == 0) return {};
        // This cannot pass `size`, because the length check above left room for the whole frame.
        at += kChunkFrameBytes + length;
    }
    // The bytes ran out at a chunk boundary without an end chunk.
    return "cut before the end chunk";
}

juce::Image decodeBackgroundPng(const std::string& bytes, std::string& fault) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // The structure check comes first, so libpng only sees whole chunks with sides capped at
    // kMaxBackgroundSide, and the buffer sized below stays bounded.
    fault = pngStructureFault(data, bytes.size());
    if (!fault.empty()) return {};

    // The simplified reader catches every libpng error itself and answers 0: a damaged compressed
    // stream inside whole chunks ends here, not in a longjmp through our frames.
    png_image image;
    // libpng's simplified reader needs the struct zeroed and its version set before begin_read.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, data, bytes.size()) == 0) {
        fault = image.message;
        png_image_free(&image);
        return {};
    }
    image.format = PNG_FORMAT_RGB;
    // The sides are at most kMaxBackgroundSide after the structure check, so they fit in an int.
    const int width = static_cast<int>(image.width), height = static_cast<int>(image.height);
    // The size is height × width × 3 bytes; a 1024 × 1024 picture takes 3,145,728 bytes.
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));  // alpha is laid over black
    // A row stride of 0 packs the rows tightly at width × 3 bytes, which the indexing below relies
    // on.
    const int finished = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    if (finished == 0) fault = image.message;
    png_image_free(&image);
    if (finished == 0) return {};

    // The image is not cleared because the loop writes every pixel.
    juce::Image picture(juce::Image::RGB, width, height, false);
    juce::Image::BitmapData bitmap(picture, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The pixel offset is (y × width + x) × 3; with width 1024, x 2 and y 1 it is 3078.
            const std::uint8_t* rgb =
                &pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) *
                        3];
            bitmap.setPixelColour(x, y, juce::Colour(rgb[0], rgb[1], rgb[2]));
        }
    return picture;
}

juce::Image readMapBackground(const std::string& path) {
    std::string bytes;
    const FileReadStatus status = readRegularFile(path, bytes, kMaxBackgroundFileBytes);
    if (status == FileReadStatus::missing) return {};  // no map built yet
    // The text is set before decoding so that a file that is not regular, too large or unreadable
    // still has a reason for the log.
    std::string fault = describeReadFailure(status);
    juce::Image picture;
    if (status == FileReadStatus::ok) picture = decodeBackgroundPng(bytes, fault);
    // Every failure except a missing file reaches the log, whether it happened while reading or
    // while decoding.
    if (!picture.isValid())
        juce::Logger::writeToLog("Sound MAP: the background picture " +
                                 juce::String::fromUTF8(gui::validUtf8(path).c_str()) + " cannot be shown (" +
                                 juce::String(fault) + "); the map has no background");
    return picture;
}

}  // namespace obel
