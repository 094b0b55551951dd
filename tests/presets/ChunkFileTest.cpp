// Chunk files: byte layout, payload limits, corrupt lengths and truncation.
#include "presets/CCPFileIO.h"
#include "presets/ChunkFile.h"
#include "presets/PathSettings.h"
#include "tests/support/TempDataFolder.h"

#include <gtest/gtest.h>

namespace obel {
namespace {

class ChunkFileTest : public ::testing::Test {
protected:
    test::TempDataFolder folder;
    PathSettings settings;

    std::unique_ptr<CCPFileIO> openFile(const char* mode) {
        auto io = createFileIO(settings);
        EXPECT_EQ(io->openInDataFolder("chunks", mode), kFileOk);
        return io;
    }
};

// Each call goes on from the end of the last: a chunk is a four-byte tag, a two-byte big-endian
// length and the payload. The number 7 is written as the text "07", two bytes, and the
// five-character tag "BANK " keeps only its first four. A 258-byte payload gives the length bytes
// 0x01 0x02 (1 × 256 + 2).
TEST_F(ChunkFileTest, WritesTagBigEndianLengthAndPayload) {
    {
        auto io = openFile("wb");
        ChunkFile chunks;
        ASSERT_EQ(chunks.attach(io.get()), kChunkOk);
        EXPECT_EQ(chunks.writeText("EMPT", ""), kChunkOk);
        EXPECT_EQ(chunks.writeNumber("NBBK", 7), kChunkOk);
        EXPECT_EQ(chunks.writeNumber("NBPR", 123), kChunkOk);
        const std::string big(258, 'x');
        EXPECT_EQ(chunks.writeText("BANK ", big), kChunkOk);
        // Closed before the bytes are read back, so that everything written is in the file.
        io->close();
    }
    const std::string expected = std::string("EMPT\0\0", 6) +
                                 std::string(
                                     "NBBK\0\x02"
                                     "07",
                                     8) +
                                 std::string(
                                     "NBPR\0\x03"
                                     "123",
                                     9) +
                                 "BANK\x01\x02" + std::string(258, 'x');
    EXPECT_EQ(test::readBytes(folder.path("chunks")), expected);

    auto io = openFile("rb");
    ChunkFile chunks;
    chunks.attach(io.get());
    // One byte more than the largest payload, for the string's terminator.
    char text[kMaxChunkPayload + 1];
    EXPECT_EQ(chunks.read("EMPT"), kChunkOk);
    EXPECT_EQ(chunks.payloadAsString(text), kChunkOk);
    EXPECT_STREQ(text, "");
    int number = -1;
    // read takes the next chunk whatever its tag. Here that is NBBK, so it reports kChunkOk with
    // tagMatched false, and its payload can still be read.
    EXPECT_EQ(chunks.read("BANK"), kChunkOk);
    EXPECT_FALSE(chunks.tagMatched());
    chunks.payloadAsInt(number);
    EXPECT_EQ(number, 7);
    EXPECT_EQ(chunks.read("NBPR"), kChunkOk);
    EXPECT_TRUE(chunks.tagMatched());
    chunks.payloadAsInt(number);
    EXPECT_EQ(number, 123);
    EXPECT_EQ(chunks.read("BANK"), kChunkOk);
    EXPECT_EQ(chunks.payloadLength(), 258);
    // After the last chunk, a further read finds the end of the file and reports a short read.
    EXPECT_EQ(chunks.read("BANK"), kChunkShortRead);
}

// A setPayload that is refused keeps the payload set before it. A write with a payload over the
// limit then writes nothing at all, not the old payload under the new tag.
TEST_F(ChunkFileTest, RefusedPayloadIsNeverWrittenUnderTheNextTag) {
    auto io = openFile("wb");
    ChunkFile chunks;
    chunks.attach(io.get());
    const std::string full(kMaxChunkPayload, 'a');
    EXPECT_EQ(chunks.writeText("FULL", full), kChunkOk);
    chunks.setTag("OVER");
    EXPECT_EQ(chunks.setPayload(std::string(513, 'b').data(), 513), kChunkPayloadTooLong);
    EXPECT_EQ(chunks.payloadLength(), kMaxChunkPayload);
    EXPECT_EQ(chunks.write(), kChunkPayloadTooLong);
    io->close();
    // Only the FULL chunk is in the file: its 6-byte header plus the largest payload.
    EXPECT_EQ(test::readBytes(folder.path("chunks")).size(), 6u + kMaxChunkPayload);

    ChunkFile unattached;
    EXPECT_EQ(unattached.write(), kChunkNullArgument);
    EXPECT_EQ(unattached.attach(nullptr), kChunkNullArgument);
    auto closed = createFileIO(settings);
    // A file object that was made but never opened cannot be attached.
    EXPECT_EQ(unattached.attach(closed.get()), kChunkFileNotOpen);
}

TEST_F(ChunkFileTest, CorruptFilesAreRefused) {
    struct Case {
        const char* what;
        std::string bytes;
        int result;
    };
    // 0x02 0x01 claims 513 bytes, one over the limit. Both oversized claims are followed by 600
    // bytes, so what is refused is the claim itself, not a lack of bytes.
    const Case cases[] = {
        {"empty file", "", kChunkShortRead},
        {"tag cut short", "BA", kChunkShortRead},
        {"length missing", "BANK", kChunkShortRead},
        {"payload cut short",
         std::string("BANK\0\x05"
                     "ab",
                     8),
         kChunkShortRead},
        {"length above 512", std::string("BANK\x02\x01", 6) + std::string(600, 'z'), kChunkClaimsTooMuch},
        {"length 65535", std::string("BANK\xFF\xFF", 6) + std::string(600, 'z'), kChunkClaimsTooMuch},
    };
    for (const auto& c : cases) {
        test::writeBytes(folder.path("chunks"), c.bytes);
        auto io = openFile("rb");
        ChunkFile chunks;
        chunks.attach(io.get());
        EXPECT_EQ(chunks.read("BANK"), c.result) << c.what;
        // Whatever read refuses, the length it leaves never passes the limit.
        EXPECT_LE(chunks.payloadLength(), kMaxChunkPayload) << c.what;
    }
}

// A name may be read cut: its first 512 bytes, the rest passed over, so that the next chunk reads as
// written; a rest that the file does not hold is a file cut short.
TEST_F(ChunkFileTest, ANameLongerThanAPayloadIsReadCut) {
    const std::string next = std::string("NEXT\0\x02", 6) + "ok";
    for (const std::size_t claimed : {513u, 600u, 1500u}) {
        SCOPED_TRACE(claimed);
        std::string name;
        for (std::size_t i = 0; i < claimed; ++i) name += static_cast<char>('a' + i % 26);
        // The length is split into its high and low bytes; for example, 600 is 0x0258, giving the
        // bytes 0x02 and 0x58.
        const std::string head = std::string("PRST") + static_cast<char>(claimed >> 8) + static_cast<char>(claimed);
        test::writeBytes(folder.path("chunks"), head + name + next);
        {
            auto io = openFile("rb");
            ChunkFile chunks;
            chunks.attach(io.get());
            EXPECT_EQ(chunks.read("PRST", ChunkExcess::cut), kChunkOk);
            // The letters cycle through the alphabet, so the kept text shows exactly where the cut
            // fell.
            EXPECT_EQ(chunks.payloadText(), name.substr(0, kMaxChunkPayload));
            EXPECT_EQ(chunks.read("NEXT"), kChunkOk);
            EXPECT_TRUE(chunks.tagMatched());
            EXPECT_EQ(chunks.payloadText(), "ok");
        }
        // The name is written one byte short of its claim, with no NEXT after it: skipping the
        // rest runs past the end of the file.
        test::writeBytes(folder.path("chunks"), head + name.substr(0, claimed - 1));
        auto io = openFile("rb");
        ChunkFile chunks;
        chunks.attach(io.get());
        EXPECT_EQ(chunks.read("PRST", ChunkExcess::cut), kChunkShortRead);
    }
}

}  // namespace
}  // namespace obel
