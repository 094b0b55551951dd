// MIDI messages as a host hands them to a plug-in's processEvents: one event list of three-byte
// messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/vst2/VstAbi.h"

namespace obel::test {

class MidiEventList {
public:
    // Adds one message, `deltaFrames` into the next block.
    MidiEventList& add(int status, int data1, int data2 = 0, int deltaFrames = 0) {
        vst2::VstMidiEvent event{};
        event.type = vst2::event_type::Midi;
        event.byteSize = sizeof event;
        event.deltaFrames = deltaFrames;
        event.midiData[0] = static_cast<char>(status);
        event.midiData[1] = static_cast<char>(data1);
        event.midiData[2] = static_cast<char>(data2);
        events_.push_back(event);
        return *this;
    }

    // The list over the messages added so far; valid until the next add.
    vst2::VstEvents* get() {
        list_.assign(vst2::vstEventsSize(events_.size()), 0);
        auto* header = reinterpret_cast<vst2::VstEvents*>(list_.data());
        header->numEvents = static_cast<std::int32_t>(events_.size());
        for (std::size_t i = 0; i < events_.size(); ++i)
            header->events[i] = reinterpret_cast<vst2::VstEvent*>(&events_[i]);
        return header;
    }

private:
    std::vector<vst2::VstMidiEvent> events_;
    std::vector<unsigned char> list_;  // the header and its event pointers
};

}  // namespace obel::test
