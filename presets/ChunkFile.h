// Tagged chunks (4-byte tag, 16-bit big-endian length, payload of at most 512 bytes) over a file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace obel {

class CCPFileIO;

enum ChunkError : int {
    kChunkOk = 0,
    kChunkNullArgument = -1,  // also: no file attached
    kChunkShortRead = -2,
    kChunkWriteFailed = -3,
    kChunkPayloadTooLong = -6,  // setPayload over 512 bytes; write refuses until a payload fits
    kChunkClaimsTooMuch = -7,   // a chunk read from a file claims more than 512 payload bytes
    kChunkFileNotOpen = -8,
};

inline constexpr int kMaxChunkPayload = 512;

// What read does with a chunk that claims more than kMaxChunkPayload bytes: refuses it
// (kChunkClaimsTooMuch), or keeps its first kMaxChunkPayload bytes and passes over the rest (a name,
// which every reader of the library cuts there), less a UTF-8 character that the cut would split.
enum class ChunkExcess { refused, cut };

class ChunkFile {
public:
    ChunkFile() = default;

    int attach(CCPFileIO* file);
    int setTag(const char* tag);
    int setPayload(const void* bytes, int length);
    int write();
    int read(const char* expectedTag, ChunkExcess excess = ChunkExcess::refused);
    bool tagMatched() const { return matched; }
    int payloadAsString(char* destination) const;  // room for payloadLength() + 1 bytes
    int payloadAsInt(int& value) const;
    int flush();

    // Conveniences for the writers: a text or a "%.2d" number as one whole chunk.
    int writeText(const char* tag, const std::string& text);
    int writeNumber(const char* tag, int number);

    int payloadLength() const { return length; }
    std::string payloadText() const { return std::string(payload.data(), length); }

private:
    std::array<char, 4> tag{};
    std::uint16_t length = 0;
    std::array<char, kMaxChunkPayload + 1> payload{};  // one more for a terminating NUL
    CCPFileIO* file = nullptr;                         // not owned
    bool matched = false;
    bool payloadRefused = false;
};

// "%.2d" without the locale: at least two digits, zero-padded, with a leading '-' for negatives.
std::string formatTwoDigits(int number);

}  // namespace obel
