// RPN and NRPN decoding of incoming MIDI controllers, shared by all MIDI channels of an instance.
#pragma once

#include <cstdint>

namespace obel {

// Receives what the decoder makes of data-entry messages. Called on the thread that delivers MIDI.
class MidiNRPNListener {
public:
    // number = MSB x 128 + LSB (0-16383); value = the 7-bit data-entry value.
    virtual void onNrpn(int number, int value) = 0;
    // Data entry for registered parameter 0/0, limited to 0-96 semitones.
    virtual void onPitchBendRange(int semitones) = 0;

protected:
    ~MidiNRPNListener() = default;
};

// Consumes the parameter-selection controllers (98-101) and data entry (6, 38). Audio thread only;
// no allocation, no locks.
class MidiNRPNHandler {
public:
    explicit MidiNRPNHandler(MidiNRPNListener* listener = nullptr) : listener_(listener) {}

    void setListener(MidiNRPNListener* listener) { listener_ = listener; }

    // True when the controller was consumed here (the caller then drops it); every controller other
    // than 6, 38, 98, 99, 100 and 101 passes on unchanged.
    bool handleController(int number, int value);

private:
    static constexpr std::uint8_t kNothingSelected = 0x7F;
    static constexpr int kMaxPitchBendRange = 96;  // semitones

    void dataEntry(int value);

    MidiNRPNListener* listener_;                        // may be null: then nothing is reported
    std::uint8_t registeredMsb_ = kNothingSelected;     // controller 101
    std::uint8_t registeredLsb_ = kNothingSelected;     // controller 100
    std::uint8_t nonRegisteredMsb_ = kNothingSelected;  // controller 99
    std::uint8_t nonRegisteredLsb_ = kNothingSelected;  // controller 98
};

}  // namespace obel
