// AAX MIDI packets of one render block into VST3: notes become events, controllers, channel
// aftertouch and pitch bend become parameter points through the plug-in's MIDI mapping, program
// changes become values of the channel's program-change parameter.
#pragma once

#include "aaxshim/src/vst3/Vst3HostData.h"

class AAX_IMIDINode;

namespace Corvane::Vst3 {

class CVST3Loader;

class CHandleMidi {
public:
    virtual ~CHandleMidi() = default;

    // Render thread, before the block's process call; allocates nothing. Packets are handled in
    // buffer order. Notes need the event list (a plug-in without event input gets none); packets
    // with a data byte above 127 and system messages are dropped.
    void PushInputMidiEvents(AAX_IMIDINode* node, CEventList* events, CParameterChanges* changes);

protected:
    // The host context whose tables, queue and controller the conversion uses; null before start.
    virtual CVST3Loader* MidiHostContext() = 0;
};

}  // namespace Corvane::Vst3
