// An instance's MIDI control handling: the RPN/NRPN decoder in front of its control-map binding.
#pragma once

#include "controlmaps/ControlMapBinding.h"
#include "plugin/MidiNRPNHandler.h"

namespace obel {

// Controllers pass handleController (RPN/NRPN decoding) first; what it does not consume goes to
// binding().learn and binding().processControl.
class ControlManager : public MidiNRPNHandler {
public:
    explicit ControlManager(MidiNRPNListener* listener) : MidiNRPNHandler(listener) {}
    virtual ~ControlManager() = default;

    ControlMapBinding& binding() { return binding_; }
    const ControlMapBinding& binding() const { return binding_; }

private:
    ControlMapBinding binding_;
};

}  // namespace obel
