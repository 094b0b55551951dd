// Layout, defaults and chunk loading of the program record.
#include "parameters/ProgramRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace obel;

namespace {

// Reads the float stored at a byte offset of the record's chunk bytes. memcpy copies the four
// bytes, so the offset needs no alignment and the record is never read through a float pointer.
float floatAt(const ProgramRecord& record, std::size_t byteOffset) {
    float value;
    std::memcpy(&value, programChunkBytes(record) + byteOffset, sizeof value);
    return value;
}

// Reads an integer word the same way as floatAt. The defaults test uses it for the word at 5392,
// which is not a float.
std::int32_t intAt(const ProgramRecord& record, std::size_t byteOffset) {
    std::int32_t value;
    std::memcpy(&value, programChunkBytes(record) + byteOffset, sizeof value);
    return value;
}

// Copies exactly kProgramRecordSize bytes of the record. This is the same image loadProgramChunk
// accepts, so the copy both feeds loads and compares whole records.
std::vector<unsigned char> imageOf(const ProgramRecord& record) {
    const unsigned char* bytes = programChunkBytes(record);
    return {bytes, bytes + kProgramRecordSize};
}

// Plants one value in a chunk image at a byte offset, so a single damaged word can be loaded.
void putFloat(std::vector<unsigned char>& image, std::size_t byteOffset, float value) {
    std::memcpy(image.data() + byteOffset, &value, sizeof value);
}

}  // namespace

TEST(ProgramRecordDefaults, VoiceBlockSpotValuesAtTheirByteOffsets) {
    const ProgramRecord record = makeDefaultProgramRecord();
    // Block 3 starts at 1704 with RANGE1; its slot 20 lies at 2260-2271.
    EXPECT_EQ(floatAt(record, 1704), 0.8f);
    // The reset test shows block 7 spanning 3976 up to 4544, so each block is 568 bytes and 1704 =
    // 3 × 568. 2260 − 1704 = 556 is the block-relative offset; in block 0 the word after it, 560,
    // is the slot-20 source choice of the fault test.
    EXPECT_EQ(floatAt(record, 2260), 38.0f);
    EXPECT_EQ(floatAt(record, 2264), 12.0f);
    EXPECT_EQ(floatAt(record, 2268), 0.5f);
    // This word is stored as an integer, not a float, so it is read with intAt.
    EXPECT_EQ(intAt(record, 5392), 0);

    // The two lines start with different waveforms and sine levels.
    const std::size_t line2 = 156;
    EXPECT_EQ(floatAt(record, 128), 1.0f);          // OSC1_SAW_TRI
    EXPECT_EQ(floatAt(record, 132), 0.0f);          // OSC1_SQR
    EXPECT_EQ(floatAt(record, 8), 0.0f);            // OSC1_SINUS
    EXPECT_EQ(floatAt(record, line2 + 128), 0.0f);  // OSC2_SAW_TRI
    EXPECT_EQ(floatAt(record, line2 + 132), 1.0f);  // OSC2_SQR
    EXPECT_EQ(floatAt(record, line2 + 8), 0.5f);    // OSC2_SINUS
    EXPECT_EQ(floatAt(record, 124), 1.0f);          // the reserved word that starts at 1
    EXPECT_EQ(floatAt(record, 320), 0.5f);          // DETUNE
    EXPECT_EQ(floatAt(record, 324), 0.5f);          // MIXE
}

TEST(ProgramRecordDefaults, GlobalAreaSpotValues) {
    const ProgramRecord record = makeDefaultProgramRecord();
    // The words from 4544 hold the per-voice patch numbers. By default each voice gets its own
    // index 0-7, the same range the loader clamps them to.
    for (int voice = 0; voice < 8; ++voice) EXPECT_EQ(floatAt(record, 4544 + 4 * voice), float(voice));
    const float zone4[] = {0.5f, 24.0f, 108.0f, 0.5f, 0.0f};
    // These are five consecutive 4-byte words starting at 4904, compared word by word against the
    // expected defaults.
    for (int word = 0; word < 5; ++word) EXPECT_EQ(floatAt(record, 4904 + 4 * word), zone4[word]);
    // Comparing 7 bytes includes the terminator, so the default name is exactly "defaut". It
    // starts at 5290, right after the 98-byte path field that begins at 5192.
    EXPECT_EQ(std::memcmp(programChunkBytes(record) + 5290, "defaut", 7), 0);

    struct Spot {
        std::size_t offset;
        float value;
    };
    const Spot spots[] = {{4832, 0.5f}, {4836, 0.0f}, {4840, 0.0f}, {4924, 0.5f}, {5016, 0.5f}, {5020, 0.0f},
                          {5036, 0.0f}, {5040, 1.0f}, {5044, 0.0f}, {5112, 0.0f}, {5116, 1.0f}, {5120, 1.0f},
                          {5340, 0.0f}, {5344, 0.5f}, {5376, 0.5f}, {5380, 0.0f}};
    // The offset is streamed out so a failing spot names its byte.
    for (const Spot& spot : spots) EXPECT_EQ(floatAt(record, spot.offset), spot.value) << "byte " << spot.offset;
}

TEST(ProgramRecordDefaults, ResetKeepsInstanceWords) {
    ProgramRecord record = makeDefaultProgramRecord();
    record.voiceTune[2] = 0.3f;
    record.masterTune = 0.3f;
    record.popupOver = 1.0f;
    record.INSTRUMENT_MENU = 0.25f;
    record.configurationId = 7;
    std::strcpy(record.programPath, "A/B/C");
    record.patches[5].lines[0].CUTOFF_LOW = 0.1f;
    // initDefaultProgram restores patch contents, so CUTOFF_LOW returns to 1.0. It leaves the
    // voice and master tune, popup and menu words, configuration id and path as they were.
    initDefaultProgram(record);
    EXPECT_EQ(record.voiceTune[2], 0.3f);
    EXPECT_EQ(record.masterTune, 0.3f);
    EXPECT_EQ(record.popupOver, 1.0f);
    EXPECT_EQ(record.INSTRUMENT_MENU, 0.25f);
    EXPECT_EQ(record.configurationId, 7);
    EXPECT_STREQ(record.programPath, "A/B/C");
    EXPECT_EQ(record.patches[5].lines[0].CUTOFF_LOW, 1.0f);
}

TEST(ProgramRecordDefaults, VoiceBlockResetTouchesOnlyItsBlock) {
    ProgramRecord record = makeDefaultProgramRecord();
    // Every byte starts as 0x11, so any byte the reset writes outside its block shows up as a
    // difference, unless it happens to write 0x11 there.
    std::memset(&record, 0x11, sizeof record);
    const std::vector<unsigned char> before = imageOf(record);
    // Block indexes outside 0-7 must return false and leave every byte unchanged.
    for (int outside : {8, -1, 1000}) {
        EXPECT_FALSE(resetVoiceBlock(record, outside));
        EXPECT_EQ(imageOf(record), before) << outside;
    }
    EXPECT_TRUE(resetVoiceBlock(record, 7));
    const std::vector<unsigned char> after = imageOf(record);
    for (std::size_t byte = 0; byte < kProgramRecordSize; ++byte) {
        // Block 7 covers 7 × 568 = 3976 up to 8 × 568 = 4544, and only those bytes may change. Its
        // first word reads back as 0.8, as block 3's does at 1704.
        if (byte >= 3976 && byte < 4544) continue;
        ASSERT_EQ(before[byte], after[byte]) << "byte " << byte;
    }
    EXPECT_EQ(floatAt(record, 3976), 0.8f);
}

TEST(ProgramRecordTexts, NameAndPathAreCutAndTerminated) {
    ProgramRecord record = makeDefaultProgramRecord();
    const std::string longName(80, 'n');
    // An 80-character name keeps its first 49 characters, leaving room for the terminator.
    setProgramName(record, longName.c_str());
    EXPECT_EQ(std::string(record.programName), std::string(49, 'n'));
    const std::string longPath(150, 'p');
    // A 150-character path keeps 97 characters plus the terminator.
    setProgramPath(record, longPath.c_str());
    EXPECT_EQ(std::string(record.programPath), std::string(97, 'p'));
    setProgramPath(record, "Bank/Sub/Preset");
    EXPECT_STREQ(record.programPath, "Bank/Sub/Preset");
    // A shorter path zero-fills the rest of the field, so nothing of the longer path remains after
    // the 15 characters of "Bank/Sub/Preset".
    for (std::size_t byte = 15; byte < kProgramPathSize; ++byte) ASSERT_EQ(record.programPath[byte], '\0');
    EXPECT_EQ(floatAt(record, 5340), 0.0f);  // the word after the name is untouched
    // A null name clears the field rather than being refused.
    setProgramName(record, nullptr);
    EXPECT_STREQ(record.programName, "");
}

TEST(ProgramChunk, RoundTripIsByteExact) {
    ProgramRecord source = makeDefaultProgramRecord();
    // The edits touch a patch, a zone, the integer id and the name, so each kind of field must
    // survive the load byte for byte.
    source.patches[2].modulation[4].AMOUNT = 0.125f;
    source.zones[1].SUP = 96.0f;
    source.configurationId = -3;
    std::strcpy(source.programName, "Brass");
    const std::vector<unsigned char> image = imageOf(source);

    ProgramRecord target = makeDefaultProgramRecord();
    // A full-size image copies every byte and, being built from valid values, needs no repair.
    const ChunkLoadReport report = loadProgramChunk(target, image.data(), static_cast<std::int64_t>(image.size()));
    EXPECT_EQ(report.bytesCopied, kProgramRecordSize);
    EXPECT_EQ(report.fieldsRepaired, 0);
    EXPECT_EQ(imageOf(target), image);
}

TEST(ProgramChunk, ShortOversizedAndEmptyChunks) {
    ProgramRecord source = makeDefaultProgramRecord();
    // The first 25 words (bytes 0-99) become 0.25, so the bytes a partial load copies can be told
    // apart from defaults.
    for (int word = 0; word < 25; ++word) reinterpret_cast<float*>(&source)[word] = 0.25f;
    std::vector<unsigned char> image = imageOf(source);

    // A 100-byte chunk replaces those bytes and leaves defaults elsewhere.
    ProgramRecord target = makeDefaultProgramRecord();
    // 100 bytes cover words 0-24. Byte 96 is the last word copied and byte 100 the first left at
    // its default.
    EXPECT_EQ(loadProgramChunk(target, image.data(), 100).bytesCopied, 100u);
    EXPECT_EQ(floatAt(target, 96), 0.25f);
    EXPECT_EQ(floatAt(target, 100), 0.0f);  // INIT_LEVEL_VCF1 keeps its default
    EXPECT_EQ(floatAt(target, 112), 1.0f);  // SUSTAIN_LEVEL_VCA1 keeps its default

    // An oversized chunk is cut to the record.
    image.resize(kProgramRecordSize + 1000, 0xEE);
    target = makeDefaultProgramRecord();
    EXPECT_EQ(loadProgramChunk(target, image.data(), static_cast<std::int64_t>(image.size())).bytesCopied,
              kProgramRecordSize);
    EXPECT_EQ(floatAt(target, 96), 0.25f);

    // No data or no length: nothing copied.
    const ProgramRecord untouched = makeDefaultProgramRecord();
    // A zero or negative length copies nothing and leaves the record byte-identical.
    for (std::int64_t size : {std::int64_t{0}, std::int64_t{-5}}) {
        target = untouched;
        EXPECT_EQ(loadProgramChunk(target, image.data(), size).bytesCopied, 0u);
        EXPECT_EQ(imageOf(target), imageOf(untouched));
    }
    target = untouched;
    // Null data copies nothing even when given a 5396-byte length.
    EXPECT_EQ(loadProgramChunk(target, nullptr, 5396).bytesCopied, 0u);
    EXPECT_EQ(imageOf(target), imageOf(untouched));
}

// One fault per case: the damaged word and what it must read after loading.
TEST(ProgramChunk, DamagedWordsAreRepaired) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Fault {
        const char* what;
        std::size_t offset;
        float stored;
        float expected;
    };
    // Non-finite words are replaced: a NaN cutoff reads 1.0 and a −inf zone key reads 24.0. Finite
    // out-of-range numbers are pulled to the nearest bound, such as 40 to 16 and 300 to 127.
    // Source choices are the exception and read 13 whether negative or huge.
    const Fault faults[] = {
        {"NaN cutoff", 28, nan, 1.0f},
        {"infinite zone key", 4848, -inf, 24.0f},
        {"NaN tune word", 5348, nan, 0.5f},
        {"NaN position", 5172, nan, 0.0f},
        {"negative patch number", 4548, -3.0f, 0.0f},
        {"huge patch number", 4552, 1e30f, 7.0f},
        {"zone channel above omni", 4844, 40.0f, 16.0f},
        {"key above 127", 4852, 300.0f, 127.0f},
        {"voice zone below 0", 4576, -1.0f, 0.0f},
        {"single-voice mode past 8", 5112, 12.0f, 8.0f},
        {"copy count past 3", 5340, 9.0f, 3.0f},
        {"destination choice past 38", 328, 55.0f, 38.0f},
        {"negative source choice", 332, -2.0f, 13.0f},
        {"huge source choice in slot 20", 560, 1e20f, 13.0f},
    };
    const std::vector<unsigned char> clean = imageOf(makeDefaultProgramRecord());
    for (const Fault& fault : faults) {
        // Each case starts from a fresh clean image, so the report counts only the planted word.
        // Exactly one repair per case also shows the clean defaults need none.
        std::vector<unsigned char> image = clean;
        putFloat(image, fault.offset, fault.stored);
        ProgramRecord target = makeDefaultProgramRecord();
        const ChunkLoadReport report = loadProgramChunk(target, image.data(), static_cast<std::int64_t>(image.size()));
        EXPECT_EQ(floatAt(target, fault.offset), fault.expected) << fault.what;
        EXPECT_EQ(report.fieldsRepaired, 1) << fault.what;
    }
}

TEST(ProgramChunk, GarbageChunkLeavesAUsableRecord) {
    std::vector<unsigned char> garbage(kProgramRecordSize);
    // A fixed linear congruential sequence, taking the top byte of each state, gives the same
    // random-looking bytes on every run.
    unsigned state = 12345u;
    for (unsigned char& byte : garbage) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<unsigned char>(state >> 24);
    }
    // Bytes 5192-5339 span the 98-byte path and the 50-byte name, so neither text carries a
    // terminator in the chunk.
    std::memset(garbage.data() + 5192, 'x', 148);  // both texts without a terminator
    ProgramRecord target = makeDefaultProgramRecord();
    loadProgramChunk(target, garbage.data(), static_cast<std::int64_t>(garbage.size()));

    // The loader has to terminate both texts inside their fields.
    EXPECT_LT(std::strlen(target.programPath), kProgramPathSize);
    EXPECT_LT(std::strlen(target.programName), kProgramNameSize);
    // Whatever the input, patch numbers must land in 0-7, and truncated modulation choices in 0-38
    // and 0-14.
    for (float patch : target.NUM_PATCH_VOIE) EXPECT_TRUE(patch >= 0.0f && patch <= 7.0f);
    for (const VoiceBlock& block : target.patches)
        for (const ModulationSlot& slot : block.modulation) {
            EXPECT_TRUE(std::trunc(slot.OUTPUT) >= 0.0f && std::trunc(slot.OUTPUT) <= 38.0f);
            EXPECT_TRUE(std::trunc(slot.INPUT) >= 0.0f && std::trunc(slot.INPUT) <= 14.0f);
        }
    // Every float word outside the text bytes must be finite. The loop stops before the last word,
    // which the defaults test reads as an integer at 5392.
    for (std::size_t word = 0; word < kProgramRecordWords - 1; ++word) {
        if (word * 4 >= 5192 && word * 4 < 5340) continue;
        ASSERT_TRUE(std::isfinite(floatAt(target, word * 4))) << "byte " << word * 4;
    }
}
