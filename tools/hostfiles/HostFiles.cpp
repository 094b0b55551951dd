// MIDI file reading and WAV writing through JUCE; plain binary files through the standard library.
#include "tools/hostfiles/HostFiles.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace obel::vsthost {

namespace {

juce::File fileAt(const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
}

} // namespace

bool readMidiFile(const std::string& path, double sampleRate, std::vector<MidiEvent>& events, std::string& error)
{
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
    midi.convertTimestampTicksToSeconds();
    for (int track = 0; track < midi.getNumTracks(); ++track) {
        const juce::MidiMessageSequence* sequence = midi.getTrack(track);
        for (const juce::MidiMessageSequence::MidiEventHolder* holder : *sequence) {
            const juce::MidiMessage& message = holder->message;
            if (message.isMetaEvent() || message.getRawDataSize() <= 0)
                continue;
            const uint8_t* raw = message.getRawData();
            events.push_back({std::llround(message.getTimeStamp() * sampleRate),
                              std::vector<uint8_t>(raw, raw + message.getRawDataSize())});
        }
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const MidiEvent& a, const MidiEvent& b) { return a.frame < b.frame; });
    return true;
}

std::vector<MidiEvent> demoPhrase(double sampleRate)
{
    const double beat = 0.5; // seconds per quarter note at 120 beats per minute
    const auto at = [&](double beats) { return std::llround(beats * beat * sampleRate); };
    std::vector<MidiEvent> events;
    const auto note = [&](uint8_t key, double startBeat, double lengthBeats, uint8_t velocity) {
        events.push_back({at(startBeat), {0x90, key, velocity}});
        events.push_back({at(startBeat + lengthBeats), {0x80, key, 0}});
    };
    const uint8_t arpeggio[] = {48, 52, 55, 60, 64, 67, 72};
    for (std::size_t i = 0; i < std::size(arpeggio); ++i)
        note(arpeggio[i], 0.5 * static_cast<double>(i), 0.45, 100);
    for (uint8_t key : {60, 64, 67})
        note(key, 4.0, 2.0, 90);
    std::stable_sort(events.begin(), events.end(),
                     [](const MidiEvent& a, const MidiEvent& b) { return a.frame < b.frame; });
    return events;
}

int64_t endOfEvents(const std::vector<MidiEvent>& events)
{
    int64_t end = 0;
    for (const MidiEvent& event : events)
        end = std::max(end, event.frame + 1);
    return end;
}

bool writeWavFile(const std::string& path, const std::vector<std::vector<float>>& channels, double sampleRate,
                  std::string& error)
{
    if (channels.empty()) {
        error = "nothing to write: the plug-in has no outputs";
        return false;
    }
    const juce::File file = fileAt(path);
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (stream->failedToOpen()) {
        error = "cannot write " + path;
        return false;
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), sampleRate, static_cast<unsigned int>(channels.size()), 32, {}, 0));
    if (writer == nullptr) {
        error = "cannot write a WAV file with " + std::to_string(channels.size()) + " channels";
        return false;
    }
    stream.release(); // the writer owns the stream now
    std::vector<const float*> pointers;
    for (const auto& channel : channels)
        pointers.push_back(channel.data());
    if (!writer->writeFromFloatArrays(pointers.data(), static_cast<int>(pointers.size()),
                                      static_cast<int>(channels.front().size()))) {
        error = "writing " + path + " failed";
        return false;
    }
    return true;
}

bool writePngFile(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels,
                  std::string& error)
{
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
        error = "no picture to write";
        return false;
    }
    juce::Image image(juce::Image::ARGB, width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt(x, y, juce::Colour(pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]));
    const juce::File file = fileAt(path);
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat png;
    if (stream.failedToOpen() || !png.writeImageToStream(image, stream)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool readBinaryFile(const std::string& path, std::vector<char>& data, std::string& error)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        error = "cannot open " + path;
        return false;
    }
    try {
        data.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) { // a folder opens, but reading it fails
        error = "cannot read " + path;
        return false;
    }
    return true;
}

bool writeBinaryFile(const std::string& path, const std::vector<char>& data, std::string& error)
{
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    if (!stream.write(data.data(), static_cast<std::streamsize>(data.size()))) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace obel::vsthost
