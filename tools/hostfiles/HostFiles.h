// Files of the test hosts: standard MIDI files in, WAV files out, chunk files both ways.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace obel::vsthost {

// One MIDI message at an absolute frame position (for a host block: frames from the block start).
// Up to three bytes travel as a VstMidiEvent; a message starting with 0xF0 as a VstMidiSysexEvent.
struct MidiEvent {
    int64_t frame;
    std::vector<uint8_t> bytes;
};

// All tracks of a standard MIDI file merged, meta events left out, times converted to frames at
// sampleRate through the file's tempo map. False with a reason when the file cannot be read.
bool readMidiFile(const std::string& path, double sampleRate, std::vector<MidiEvent>& events, std::string& error);

// A short built-in phrase (about 3 s at 120 beats per minute): a rising C major arpeggio on
// channel 1, then a held chord, every note released.
std::vector<MidiEvent> demoPhrase(double sampleRate);

// Frame just after the last event (0 for none).
int64_t endOfEvents(const std::vector<MidiEvent>& events);

// One WAV channel per buffer, 32-bit float samples. False with a reason on failure.
bool writeWavFile(const std::string& path, const std::vector<std::vector<float>>& channels, double sampleRate,
                  std::string& error);

// A PNG of width × height pixels given as 0xAARRGGBB. False with a reason on failure.
bool writePngFile(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels,
                  std::string& error);

bool readBinaryFile(const std::string& path, std::vector<char>& data, std::string& error);
bool writeBinaryFile(const std::string& path, const std::vector<char>& data, std::string& error);

}  // namespace obel::vsthost
