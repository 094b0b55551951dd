// RPN and NRPN decoding: selection controllers and data entry.
#include "plugin/MidiNRPNHandler.h"

#include <algorithm>

namespace obel {

namespace {
constexpr int kDataEntryMsb = 6;
constexpr int kDataEntryLsb = 38;
constexpr int kNrpnLsb = 98;
constexpr int kNrpnMsb = 99;
constexpr int kRpnLsb = 100;
constexpr int kRpnMsb = 101;
}  // namespace

bool MidiNRPNHandler::handleController(int number, int value) {
    const auto byte = static_cast<std::uint8_t>(value);
    switch (number) {
        case kNrpnMsb:
            nonRegisteredMsb_ = byte;
            registeredMsb_ = registeredLsb_ = kNothingSelected;
            return true;
        case kNrpnLsb:
            nonRegisteredLsb_ = byte;
            registeredMsb_ = registeredLsb_ = kNothingSelected;
            return true;
        case kRpnMsb:
            registeredMsb_ = byte;
            nonRegisteredMsb_ = nonRegisteredLsb_ = kNothingSelected;
            return true;
        case kRpnLsb:
            registeredLsb_ = byte;
            nonRegisteredMsb_ = nonRegisteredLsb_ = kNothingSelected;
            return true;
        case kDataEntryLsb: return true;  // 7-bit data entry only: the fine byte is ignored
        case kDataEntryMsb: dataEntry(value); return true;
        default: return false;
    }
}

// The selection stays after a data entry, so further entries go to the same parameter.
void MidiNRPNHandler::dataEntry(int value) {
    if (registeredMsb_ == kNothingSelected && registeredLsb_ == kNothingSelected) {
        if (nonRegisteredMsb_ == kNothingSelected && nonRegisteredLsb_ == kNothingSelected) return;
        if (listener_ != nullptr) listener_->onNrpn(nonRegisteredMsb_ * 128 + nonRegisteredLsb_, value);
        return;
    }
    if (registeredMsb_ == 0 && registeredLsb_ == 0) {  // RPN 0/0: pitch-bend range
        if (listener_ != nullptr) listener_->onPitchBendRange(std::clamp(value, 0, kMaxPitchBendRange));
    }
}

}  // namespace obel
