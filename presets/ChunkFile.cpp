// Reading and writing of tagged chunks.
#include "presets/ChunkFile.h"

#include "presets/CCPFileIO.h"
#include "presets/NameWords.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace obel {

int ChunkFile::attach(CCPFileIO* newFile) {
    if (newFile == nullptr) return kChunkNullArgument;
    file = newFile;
    return file->getState() != kFileStateOpen ? kChunkFileNotOpen : kChunkOk;
}

int ChunkFile::setTag(const char* text) {
    if (text == nullptr) return kChunkNullArgument;
    // Unused places stay blanks and text past four bytes is dropped, so "ab" is stored as "ab  "
    // and "abcdef" as "abcd"; no NUL is kept.
    tag.fill(' ');
    for (std::size_t i = 0; i < tag.size() && text[i] != '\0'; ++i) tag[i] = text[i];
    return kChunkOk;
}

int ChunkFile::setPayload(const void* bytes, int newLength) {
    if (bytes == nullptr || newLength < 0) return kChunkNullArgument;
    // The payload array holds at most 512 bytes plus a NUL, so the refusal also keeps the copy
    // within it.
    if (newLength > kMaxChunkPayload) {
        // Never let the previous payload go out under the new tag.
        payloadRefused = true;
        return kChunkPayloadTooLong;
    }
    std::memcpy(payload.data(), bytes, static_cast<std::size_t>(newLength));
    length = static_cast<std::uint16_t>(newLength);
    payloadRefused = false;
    return kChunkOk;
}

int ChunkFile::write() {
    if (file == nullptr) return kChunkNullArgument;
    if (payloadRefused) return kChunkPayloadTooLong;
    // The length goes out big-endian: 300 is written as the bytes 0x01, 0x2C.
    const unsigned char lengthBytes[2] = {static_cast<unsigned char>(length >> 8),
                                          static_cast<unsigned char>(length & 0xFF)};
    if (file->write(tag.data(), 1, tag.size()) != kFileOk || file->write(lengthBytes, 1, 2) != kFileOk ||
        file->write(payload.data(), 1, length) != kFileOk)
        return kChunkWriteFailed;
    return kChunkOk;
}

int ChunkFile::read(const char* expectedTag, ChunkExcess excess) {
    if (file == nullptr) return kChunkNullArgument;
    char readTag[4];
    if (file->read(readTag, 1, 4) < 1) return kChunkShortRead;
    // A chunk with another tag is still read whole; only tagMatched tells the caller whether it
    // was the one expected.
    matched = expectedTag != nullptr && std::strncmp(readTag, expectedTag, 4) == 0;

    unsigned char lengthBytes[2];
    if (file->read(lengthBytes, 1, 2) < 1) return kChunkShortRead;
    // For example, the bytes 0x02, 0x10 claim 528 payload bytes.
    const int claimed = (lengthBytes[0] << 8) | lengthBytes[1];
    if (claimed > kMaxChunkPayload && excess == ChunkExcess::refused) {
        length = 0;
        payload[0] = '\0';
        return kChunkClaimsTooMuch;  // a corrupt or foreign file: refuse rather than skip blindly
    }
    // With ChunkExcess::cut, a claim of 528 keeps 512 bytes here and leaves 16 for the loop below.
    length = static_cast<std::uint16_t>(std::min(claimed, kMaxChunkPayload));
    if (length > 0 && file->read(payload.data(), 1, length) < 1) {
        length = 0;
        return kChunkShortRead;
    }
    payload[length] = '\0';
    // A chunk cut: its rest is read and dropped, so that the next read starts at the next chunk.
    char firstDropped = '\0';
    // The rest is read in pieces of at most 512 bytes; firstDropped takes the first byte of the
    // first piece only, the byte right after the kept ones.
    for (int rest = claimed - length; rest > 0;) {
        std::array<char, kMaxChunkPayload> passed;
        const int piece = std::min(rest, kMaxChunkPayload);
        if (file->read(passed.data(), 1, static_cast<std::size_t>(piece)) < 1) {
            length = 0;
            payload[0] = '\0';
            return kChunkShortRead;
        }
        if (rest == claimed - length) firstDropped = passed[0];
        rest -= piece;
    }
    if (claimed > length) {
        // A name is cut between two characters: the one whose first bytes end the kept ones goes whole.
        const std::string kept = std::string(payload.data(), length) + firstDropped;
        length = static_cast<std::uint16_t>(cutBetweenCharacters(kept, length).size());
        payload[length] = '\0';
    }
    return kChunkOk;
}

int ChunkFile::payloadAsString(char* destination) const {
    if (destination == nullptr) return kChunkNullArgument;
    // Copies by length, so NUL bytes inside the payload come along, and the destination needs
    // payloadLength() + 1 bytes.
    std::memcpy(destination, payload.data(), length);
    destination[length] = '\0';
    return kChunkOk;
}

int ChunkFile::payloadAsInt(int& value) const {
    // "%d": optional blanks, optional sign, at least one digit; otherwise the value is left alone.
    std::size_t i = 0;
    while (i < length && (payload[i] == ' ' || payload[i] == '\t' || payload[i] == '\n' || payload[i] == '\r')) ++i;
    bool negative = false;
    if (i < length && (payload[i] == '+' || payload[i] == '-')) negative = payload[i++] == '-';
    if (i >= length || payload[i] < '0' || payload[i] > '9') return kChunkOk;
    long long number = 0;
    for (; i < length && payload[i] >= '0' && payload[i] <= '9'; ++i)
        if (number <= std::numeric_limits<int>::max()) number = number * 10 + (payload[i] - '0');
    if (number > std::numeric_limits<int>::max()) number = std::numeric_limits<int>::max();
    value = static_cast<int>(negative ? -number : number);
    return kChunkOk;
}

int ChunkFile::flush() {
    if (file == nullptr) return kChunkNullArgument;
    file->flush();
    return kChunkOk;
}

int ChunkFile::writeText(const char* chunkTag, const std::string& text) {
    setTag(chunkTag);
    // When setPayload refuses a text over 512 bytes, nothing is written, and payloadRefused also
    // makes any later plain write() refuse.
    const int result = setPayload(text.data(), static_cast<int>(text.size()));
    if (result != kChunkOk) return result;
    return write();
}

// Numbers are padded to two digits: 7 gives "07", -3 gives "-03", and 123 gives "123".
int ChunkFile::writeNumber(const char* chunkTag, int number) { return writeText(chunkTag, formatTwoDigits(number)); }

std::string formatTwoDigits(int number) {
    // The value is widened before the sign is taken, so -2147483648 turns into the digits
    // "2147483648" and then gets its '-' back.
    const long long wide = number;
    std::string digits = std::to_string(wide < 0 ? -wide : wide);
    if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
    return wide < 0 ? "-" + digits : digits;
}

}  // namespace obel
