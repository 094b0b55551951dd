// Reading the map's background picture from the user's folder, where any bytes may lie: a regular
// file of a bounded size, a PNG whose structure is whole, decoded by libpng with its errors caught.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace juce {
class Image;
}

namespace obel {

// The picture the map writes is 1024 × 1024 pixels, under 4 MiB as a PNG; the caps leave room for a
// picture the user made, and keep a damaged one from taking the memory.
inline constexpr std::size_t kMaxBackgroundFileBytes = 32u * 1024u * 1024u;
inline constexpr std::uint32_t kMaxBackgroundSide = 4096;

// Why the bytes are no picture the map can show; empty when they are a whole PNG (signature, every
// chunk inside the bytes with a matching CRC, a header chunk first whose sides lie within
// 1..kMaxBackgroundSide, an end chunk).
std::string pngStructureFault(const std::uint8_t* bytes, std::size_t size);

// The picture as an RGB image, or an invalid image when the bytes are no whole PNG or libpng cannot
// decode them; `fault` then says why.
juce::Image decodeBackgroundPng(const std::string& bytes, std::string& fault);

// The picture at an absolute path, or an invalid image: nothing there (silently), a folder, pipe or
// device, a file over kMaxBackgroundFileBytes, or bytes that are no picture (each said in the log).
// Never blocks and never hands the bytes to a decoder other than libpng's PNG reader.
juce::Image readMapBackground(const std::string& path);

}  // namespace obel
