// MIDI file reading through JUCE, our own float WAV writer; plain binary files through the standard library.
#include "tools/hostfiles/HostFiles.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace obel::vsthost {

namespace {

// A relative path is taken from the current working directory.
juce::File fileAt(const std::string& path) {
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
}

// Little-endian fields of a RIFF file.
void put16(std::vector<char>& out, uint32_t value) {
    // Low byte first: put16(out, 0x1234) writes 34 12.
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>((value >> 8) & 0xff));
}

void put32(std::vector<char>& out, uint32_t value) {
    // The low half goes first, so put32(out, 0x12345678) writes 78 56 34 12.
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

// The tag literals carry a terminating NUL as their fifth byte, which is not written.
void putTag(std::vector<char>& out, const char (&tag)[5]) { out.insert(out.end(), tag, tag + 4); }

constexpr uint32_t kFloatFormat = 3;  // WAVE_FORMAT_IEEE_FLOAT
constexpr uint32_t kBytesPerSample = 4;

// The header of a 32-bit float WAV file: an 18-byte fmt chunk (the float format with an empty
// extension, whatever the channel count) and the fact chunk that data other than PCM carries. sox
// warns about a 16-byte fmt chunk of float data, and about WAVE_FORMAT_EXTENSIBLE float too.
std::vector<char> floatWavHeader(uint32_t channels, uint32_t sampleRate, uint32_t frames) {
    constexpr uint32_t formatBytes = 18;
    // Computed in 32 bits; writeWavFile refuses sizes that would not fit before calling.
    const uint32_t dataBytes = frames * channels * kBytesPerSample;
    std::vector<char> out;
    putTag(out, "RIFF");
    // The RIFF size counts everything after its own 8 bytes: "WAVE", then the fmt, fact and data
    // chunks, each with its 8-byte chunk header. For 2 channels and 48000 frames this gives 4 + 26
    // + 12 + 384008 = 384050.
    put32(out, 4 + (8 + formatBytes) + (8 + 4) + (8 + dataBytes));
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, formatBytes);
    put16(out, kFloatFormat);
    put16(out, channels);
    put32(out, sampleRate);
    // Byte rate: 48000 Hz stereo gives 48000 × 2 × 4 = 384000.
    put32(out, sampleRate * channels * kBytesPerSample);
    // Block align: the bytes of one frame across all channels, 8 for stereo.
    put16(out, channels * kBytesPerSample);
    put16(out, 8 * kBytesPerSample);
    put16(out, 0);  // extension size: none
    putTag(out, "fact");
    put32(out, 4);
    // The fact chunk holds the frame count, meaning samples per channel.
    put32(out, frames);
    putTag(out, "data");
    // The header ends with the data chunk's size; the samples follow right after it.
    put32(out, dataBytes);
    return out;
}

}  // namespace

bool readMidiFile(const std::string& path, double sampleRate, std::vector<MidiEvent>& events, std::string& error) {
    events.clear();
    juce::FileInputStream stream(fileAt(path));
    if (stream.failedToOpen()) {
        error = "cannot open " + path;
        return false;
    }
    juce::MidiFile midi;
    if (!midi.readFrom(stream)) {
        error = path + " is not a standard MIDI file";
        return false;
    }
    // Timestamps become seconds through the file's tempo events, so this must run before any
    // timestamp is read.
    midi.convertTimestampTicksToSeconds();
    for (int track = 0; track < midi.getNumTracks(); ++track) {
        const juce::MidiMessageSequence* sequence = midi.getTrack(track);
        for (const juce::MidiMessageSequence::MidiEventHolder* holder : *sequence) {
            const juce::MidiMessage& message = holder->message;
            // Meta events and empty messages are skipped; sysex messages are kept.
            if (message.isMetaEvent() || message.getRawDataSize() <= 0) continue;
            const uint8_t* raw = message.getRawData();
            // Seconds times rate, rounded to the nearest frame: 1.25 s at 44100 Hz gives frame
            // 55125.
            events.push_back({std::llround(message.getTimeStamp() * sampleRate),
                              std::vector<uint8_t>(raw, raw + message.getRawDataSize())});
        }
    }
    // The sort is stable, so events on the same frame keep their track order and then their order
    // within the track.
    std::stable_sort(events.begin(), events.end(),
                     [](const MidiEvent& a, const MidiEvent& b) { return a.frame < b.frame; });
    return true;
}

std::vector<MidiEvent> demoPhrase(double sampleRate) {
    const double beat = 0.5;  // seconds per quarter note at 120 beats per minute
    const auto at = [&](double beats) { return std::llround(beats * beat * sampleRate); };
    std::vector<MidiEvent> events;
    const auto note = [&](uint8_t key, double startBeat, double lengthBeats, uint8_t velocity) {
        events.push_back({at(startBeat), {0x90, key, velocity}});
        events.push_back({at(startBeat + lengthBeats), {0x80, key, 0}});
    };
    const uint8_t arpeggio[] = {48, 52, 55, 60, 64, 67, 72};
    // Note i starts at i/2 beats and lasts 0.45 beats, so each note is released before the next
    // begins; at 48000 Hz, note 1 starts at frame 12000.
    for (std::size_t i = 0; i < std::size(arpeggio); ++i) note(arpeggio[i], 0.5 * static_cast<double>(i), 0.45, 100);
    // The chord starts at beat 4 and is held for 2 beats, ending at beat 6 (3 s, frame 144000 at
    // 48000 Hz).
    for (uint8_t key : {60, 64, 67}) note(key, 4.0, 2.0, 90);
    // Note-offs are pushed after their note-ons, and sorting interleaves the events by frame;
    // events on equal frames keep the order they were pushed in.
    std::stable_sort(events.begin(), events.end(),
                     [](const MidiEvent& a, const MidiEvent& b) { return a.frame < b.frame; });
    return events;
}

int64_t endOfEvents(const std::vector<MidiEvent>& events) {
    int64_t end = 0;
    // One past the latest frame, so a length taken from this value includes the last event: an
    // event at 144000 gives 144001.
    for (const MidiEvent& event : events) end = std::max(end, event.frame + 1);
    return end;
}

bool writeWavFile(const std::string& path, const std::vector<std::vector<float>>& channels, double sampleRate,
                  std::string& error) {
    if (channels.empty()) {
        error = "nothing to write: the plug-in has no outputs";
        return false;
    }
    // Every channel must match the first channel's length; zero frames gives a file with only a
    // header.
    const std::size_t frames = channels.front().size();
    for (const auto& channel : channels)
        if (channel.size() != frames) {
            error = "the channels differ in length";
            return false;
        }
    const uint64_t dataBytes = static_cast<uint64_t>(frames) * channels.size() * kBytesPerSample;
    // The channel count must fit the 16-bit field; the data limit leaves room under the 32-bit
    // RIFF size for the 50 header bytes it also counts.
    if (channels.size() > 0xffff || dataBytes > 0xffffffffull - 256) {
        error = "too much audio for a WAV file";
        return false;
    }
    // The sample rate is rounded to a whole number: 44100.4 becomes 44100.
    std::vector<char> bytes =
        floatWavHeader(static_cast<uint32_t>(channels.size()), static_cast<uint32_t>(std::lround(sampleRate)),
                       static_cast<uint32_t>(frames));
    bytes.reserve(bytes.size() + static_cast<std::size_t>(dataBytes));
    // The samples are interleaved frame by frame: L0 R0 L1 R1 and so on.
    for (std::size_t f = 0; f < frames; ++f)
        for (const auto& channel : channels) {
            uint32_t bits = 0;
            // The float's bit pattern is copied unchanged, then written little-endian whatever the
            // host's byte order.
            std::memcpy(&bits, &channel[f], sizeof bits);
            put32(bytes, bits);
        }
    const juce::File file = fileAt(path);
    // A juce::FileOutputStream on an existing file writes after its end, so the old file is
    // deleted first to start empty.
    file.deleteFile();
    juce::FileOutputStream stream(file);
    if (stream.failedToOpen()) {
        error = "cannot write " + path;
        return false;
    }
    // Through the comma operator the stream is flushed, and then its status is checked, so an
    // error that only shows up on flushing is also reported.
    if (!stream.write(bytes.data(), bytes.size()) || (stream.flush(), stream.getStatus().failed())) {
        error = "writing " + path + " failed";
        return false;
    }
    return true;
}

bool writePngFile(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels,
                  std::string& error) {
    // The pixel count must equal width × height, computed in size_t.
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
        error = "no picture to write";
        return false;
    }
    juce::Image image(juce::Image::ARGB, width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt(
                x, y,
                juce::Colour(pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]));
    const juce::File file = fileAt(path);
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat png;
    // Failing to open the file and failing to encode it give the same message.
    if (stream.failedToOpen() || !png.writeImageToStream(image, stream)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool readBinaryFile(const std::string& path, std::vector<char>& data, std::string& error) {
    // When the file cannot be opened, data is left as it was.
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        error = "cannot open " + path;
        return false;
    }
    try {
        data.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {  // a folder opens, but reading it fails
        error = "cannot read " + path;
        return false;
    }
    return true;
}

bool writeBinaryFile(const std::string& path, const std::vector<char>& data, std::string& error) {
    // trunc empties an existing file; if the file cannot be opened, the write fails and is
    // reported. Writing an empty vector succeeds and leaves an empty file.
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    if (!stream.write(data.data(), static_cast<std::streamsize>(data.size()))) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace obel::vsthost
