// MIDI files in and WAV files out of the test host, checked against bytes written by hand.
#include "tools/hostfiles/HostFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace obel::vsthost {
namespace {

std::string writeTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = ::testing::TempDir() + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// A format-0 file, 480 ticks per quarter note: an optional tempo event, then note 60 on at tick 0
// and off at tick 480 (one quarter note later).
std::vector<uint8_t> oneNoteMidiFile(bool tempo60) {
    std::vector<uint8_t> track;
    if (tempo60) track.insert(track.end(), {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40});  // 1,000,000 us per quarter
    track.insert(track.end(), {0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
    std::vector<uint8_t> file = {'M', 'T',  'h',  'd', 0,   0,   0,   6, 0, 0, 0,
                                 1,   0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, static_cast<uint8_t>(track.size())};
    std::copy(track.begin(), track.end(), std::back_inserter(file));
    return file;
}

TEST(HostFiles, MidiFileTimesFollowTheTempoMap) {
    struct Case {
        bool tempo60;
        int64_t noteOffFrame;  // at 48 kHz
    };
    for (const Case c : {Case{false, 24000}, Case{true, 48000}}) {
        std::vector<MidiEvent> events;
        std::string error;
        ASSERT_TRUE(readMidiFile(writeTemp("one-note.mid", oneNoteMidiFile(c.tempo60)), 48000.0, events, error))
            << error;
        ASSERT_EQ(events.size(), 2u) << "meta events must be left out";
        EXPECT_EQ(events[0].frame, 0);
        EXPECT_EQ(events[0].bytes, (std::vector<uint8_t>{0x90, 60, 100}));
        EXPECT_EQ(events[1].frame, c.noteOffFrame);
        EXPECT_EQ(events[1].bytes[0], 0x80);
    }
}

TEST(HostFiles, DamagedMidiFilesAreRefused) {
    std::vector<uint8_t> truncated = oneNoteMidiFile(false);
    truncated.resize(10);
    for (const auto& [name, bytes] : {std::pair{"text.mid", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}},
                                      std::pair{"truncated.mid", truncated}}) {
        std::vector<MidiEvent> events;
        std::string error;
        EXPECT_FALSE(readMidiFile(writeTemp(name, bytes), 44100.0, events, error)) << name;
        EXPECT_FALSE(error.empty());
    }
    std::vector<MidiEvent> events;
    std::string error;
    EXPECT_FALSE(readMidiFile("/nonexistent/file.mid", 44100.0, events, error));
}

TEST(HostFiles, DemoPhraseReleasesEveryNote) {
    const std::vector<MidiEvent> events = demoPhrase(44100.0);
    int held[128] = {};
    int64_t previous = 0;
    for (const MidiEvent& event : events) {
        EXPECT_GE(event.frame, previous);
        previous = event.frame;
        held[event.bytes[1]] += (event.bytes[0] & 0xF0) == 0x90 ? 1 : -1;
    }
    for (int count : held) EXPECT_EQ(count, 0);
    EXPECT_GT(endOfEvents(events), 44100 * 2);
}

TEST(HostFiles, WavFileHoldsEveryOutputAsAChannel) {
    constexpr std::size_t kChannels = 10;
    constexpr std::size_t kFrames = 1000;
    std::vector<std::vector<float>> channels(kChannels, std::vector<float>(kFrames));
    for (std::size_t c = 0; c < kChannels; ++c) channels[c][0] = 0.1f * static_cast<float>(c);
    const std::string path = ::testing::TempDir() + "/ten.wav";
    std::string error;
    ASSERT_TRUE(writeWavFile(path, channels, 48000.0, error)) << error;

    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(file.size(), 44u);
    EXPECT_EQ(std::string(file.data(), 4), "RIFF");
    EXPECT_EQ(std::string(file.data() + 8, 4), "WAVE");
    // Chunks may come before "fmt " (JUCE reserves room for a larger header): find it by name.
    const auto format = std::string(file.data(), file.size()).find("fmt ");
    ASSERT_NE(format, std::string::npos);
    uint16_t channelCount = 0;
    uint32_t rate = 0;
    std::memcpy(&channelCount, file.data() + format + 10, 2);
    std::memcpy(&rate, file.data() + format + 12, 4);
    EXPECT_EQ(channelCount, kChannels);
    EXPECT_EQ(rate, 48000u);
    // Float samples, interleaved: the last channel's first sample sits 9 floats into the data.
    const auto data = std::string(file.data(), file.size()).find("data");
    ASSERT_NE(data, std::string::npos);
    uint32_t dataBytes = 0;
    std::memcpy(&dataBytes, file.data() + data + 4, 4);
    EXPECT_EQ(dataBytes, kChannels * kFrames * sizeof(float));
    float lastChannelFirst = 0.0f;
    std::memcpy(&lastChannelFirst, file.data() + data + 8 + 9 * sizeof(float), sizeof(float));
    EXPECT_FLOAT_EQ(lastChannelFirst, 0.9f);

    EXPECT_FALSE(writeWavFile(::testing::TempDir() + "/none.wav", {}, 48000.0, error));
    EXPECT_FALSE(writeWavFile("/nonexistent/folder/out.wav", channels, 48000.0, error));
}

// The float format is declared as readers expect it: an 18-byte fmt chunk (IEEE float, extension
// size 0) at every channel count, and a fact chunk with the frame count. A 16-byte fmt chunk of
// float data makes sox warn.
TEST(HostFiles, WavFloatFormatHeaderIsComplete) {
    for (const std::size_t count : {1, 2, 10}) {
        const std::vector<std::vector<float>> channels(count, std::vector<float>(100, 0.25f));
        const std::string path = ::testing::TempDir() + "/format.wav";
        std::string error;
        ASSERT_TRUE(writeWavFile(path, channels, 44100.0, error)) << error;
        std::ifstream in(path, std::ios::binary);
        const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto field = [&](std::size_t at, std::size_t bytes) {
            uint32_t value = 0;
            std::memcpy(&value, file.data() + at, bytes);
            return value;
        };
        const auto format = file.find("fmt ");
        ASSERT_NE(format, std::string::npos);
        EXPECT_EQ(field(format + 4, 4), 18u) << count << " channels";
        EXPECT_EQ(field(format + 8, 2), 3u) << count << " channels: IEEE float";
        EXPECT_EQ(field(format + 22, 2), 32u) << "bits per sample";
        EXPECT_EQ(field(format + 24, 2), 0u) << "no extension";
        const auto fact = file.find("fact");
        ASSERT_NE(fact, std::string::npos);
        EXPECT_EQ(field(fact + 8, 4), 100u) << "frames";
        EXPECT_EQ(field(4, 4), file.size() - 8) << "the RIFF size";
    }
}

// Chunk files: what was written reads back; a folder or a missing file is an error, not a crash.
TEST(HostFiles, BinaryFilesRoundTripAndRefuseFolders) {
    const std::string path = ::testing::TempDir() + "/obel_chunk.bin";
    const std::vector<char> bytes = {'O', 'B', '\0', '\xff', 'V', '2'};
    std::string error;
    ASSERT_TRUE(writeBinaryFile(path, bytes, error)) << error;
    std::vector<char> read;
    ASSERT_TRUE(readBinaryFile(path, read, error)) << error;
    EXPECT_EQ(read, bytes);

    const std::string folder = ::testing::TempDir() + "/obel_chunk_folder";
    std::filesystem::create_directories(folder);
    for (const std::string& bad : {folder, ::testing::TempDir() + "/obel_no_such_chunk.bin"}) {
        SCOPED_TRACE(bad);
        error.clear();
        EXPECT_FALSE(readBinaryFile(bad, read, error));
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
    EXPECT_FALSE(writeBinaryFile(folder, bytes, error));
}

}  // namespace
}  // namespace obel::vsthost
