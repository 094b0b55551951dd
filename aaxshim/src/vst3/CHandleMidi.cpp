// MIDI conversion of the VST3 adapter.
#include "aaxshim/src/vst3/CHandleMidi.h"

#include "aaxshim/src/CLog.h"
#include "aaxshim/src/vst3/CVST3Loader.h"
#include "platform/aax/AAX_Midi.h"

#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace Corvane::Vst3 {

namespace {
constexpr const char* kMidi = "midi";
constexpr const char* kWhere = "CHandleMidi::PushInputMidiEvents";
// 1/127 in single precision. Velocities multiply it in single precision (127 gives exactly 1);
// controller values widen it to double first (127 gives 0.9999999962747097).
constexpr float kInverse127 = 1.0f / 127.0f;
// Full-scale 14-bit pitch bend, so 16383 maps to 1.0 and the centre 8192 to about 0.500031.
constexpr double kInverse16383 = 1.0 / 16383.0;

// Fields every converted event shares: bus 0, the packet's timestamp as sample offset within the
// block, no musical position, and the live flag for immediate packets. The value-initialised event
// leaves the union zeroed for the caller to fill.
Event BaseEvent(const AAX_CMidiPacket& packet, uint16 type) {
    Event event{};
    event.busIndex = 0;
    event.sampleOffset = static_cast<int32>(packet.mTimestamp);
    event.ppqPosition = 0;
    event.flags = packet.mIsImmediate ? Event::kIsLive : 0;
    event.type = type;
    return event;
}

// Adds the point to the id's queue of this block and shows the value on the controller at once.
void SetControllerValue(CVST3Loader& host, CParameterChanges* changes, ParamID id, double value,
                        const AAX_CMidiPacket& packet, bool logPoint) {
    int32 queueIndex = -1;
    // With no changes container only the controller is updated; otherwise the id's queue is found
    // or added, and its index is reported through queueIndex.
    IParamValueQueue* queue = changes != nullptr ? changes->addParameterData(id, queueIndex) : nullptr;
    if (queue != nullptr) {
        if (logPoint)
            LogDebug(kMidi, kWhere, " kController AddPoint index ", queueIndex, " - value ", value, " timestamp ",
                     packet.mTimestamp);
        int32 pointIndex = -1;
        // The point takes the packet's timestamp as its offset, so two controller moves in one
        // block keep their order in time.
        queue->addPoint(static_cast<int32>(packet.mTimestamp), value, pointIndex);
    }
    // Skipped when the plug-in has no edit controller; the queued point still reaches the
    // processor.
    if (IEditController* controller = host.GetEditController()) controller->setParamNormalized(id, value);
}
}  // namespace

// Returns at once without a node or before the host context exists, so nothing is queued then.
void CHandleMidi::PushInputMidiEvents(AAX_IMIDINode* node, CEventList* events, CParameterChanges* changes) {
    CVST3Loader* host = MidiHostContext();
    if (node == nullptr || host == nullptr) return;
    for (uint32_t i = 0;; ++i) {
        // The node buffer is fetched again on every pass, and the loop ends when it is absent or i
        // reaches its size.
        const AAX_CMidiStream* stream = node->GetNodeBuffer();
        if (stream == nullptr || stream->mBuffer == nullptr || i >= stream->mBufferSize) return;
        const AAX_CMidiPacket& packet = stream->mBuffer[i];
        // Three bytes are read for every packet; kinds with a single data byte ignore the unused
        // one.
        const uint8_t status = packet.mData[0];
        const uint8_t kind = status & 0xF0;
        const int16 channel = status & 0x0F;
        const uint8_t data1 = packet.mData[1];
        const uint8_t data2 = packet.mData[2];
        // Bytes below 0x80 carry no status, and system messages (0xF0-0xFF) have no channel, so
        // both are skipped.
        if (kind < 0x80 || kind == 0xF0) continue;
        // Kinds that take their data bytes as they are drop bytes that are not MIDI data.
        const bool unmasked = kind == 0x80 || kind == 0x90 || kind == 0xB0 || kind == 0xC0;
        // A note on with velocity 0x85 is dropped whole. A program change has one data byte, so
        // only data1 is checked. This also keeps data1 within 0-127 for the table lookup below.
        if (unmasked && (data1 > 0x7F || (kind != 0xC0 && data2 > 0x7F))) continue;
        switch (kind) {
            case 0x80: {
                LogDebug(kMidi, kWhere, " kNoteOff - pitch:", static_cast<int>(data1));
                if (events == nullptr) break;
                Event event = BaseEvent(packet, Event::kNoteOffEvent);
                // Order is channel, pitch, velocity, note id -1 (none) and tuning 0; a release
                // velocity of 64 gives 64 × 1/127 ≈ 0.5039.
                event.noteOff = {channel, static_cast<int16>(data1), static_cast<float>(data2) * kInverse127, -1, 0.0f};
                events->addEvent(event);
                break;
            }
            case 0x90: {
                LogDebug(kMidi, kWhere, " kNoteOn - pitch:", static_cast<int>(data1));
                if (events == nullptr) break;
                Event event = BaseEvent(packet, Event::kNoteOnEvent);
                // Order is channel, pitch, tuning 0, velocity, length 0 and note id -1; velocity
                // 127 gives exactly 1.0.
                event.noteOn = {channel, static_cast<int16>(data1), 0.0f, static_cast<float>(data2) * kInverse127, 0,
                                -1};
                events->addEvent(event);
                break;
            }
            case 0xA0: {
                LogDebug(kMidi, kWhere, " kPolyPressure");
                if (events == nullptr) break;
                Event event = BaseEvent(packet, Event::kPolyPressureEvent);
                // Poly pressure is not checked above, so its data bytes are masked to seven bits
                // here instead.
                event.polyPressure = {channel, static_cast<int16>(data1 & 0x7F),
                                      static_cast<float>(data2 & 0x7F) * kInverse127, -1};
                events->addEvent(event);
                break;
            }
            case 0xB0: {
                // Null when the plug-in offered no MIDI mapping; each controller packet then logs
                // an error.
                const ParamID* table = host->MidiControllerTable(channel);
                if (table == nullptr) {
                    LogError(kMidi, kWhere, " Input Controller Event - channel empty");
                    break;
                }
                // Controller numbers index the first 128 entries, and data1 is at most 127 after
                // the check above.
                const ParamID id = table[data1];
                if (id == kNoParamId) {
                    LogWarning(kMidi, kWhere, " Param not define");
                    break;
                }
                // Value 64 becomes 64 × (double)(1.0f/127) ≈ 0.50394; 127 falls just short of 1.0,
                // as the constant's comment notes.
                SetControllerValue(*host, changes, id, static_cast<double>(data2) * static_cast<double>(kInverse127),
                                   packet, true);
                break;
            }
            case 0xC0: {
                LogDebug(kMidi, kWhere, " kProgramChangeStatus");
                const ParamID id = host->ProgramChangeParameter(channel);
                IEditController* controller = host->GetEditController();
                if (id == kNoParamId || controller == nullptr) break;
                // Parameter ids equal their indices in the plug-ins this shim hosts.
                ParameterInfo info{};
                if (controller->getParameterInfo(static_cast<int32>(id), info) != kResultOk) break;
                // Steps map evenly onto 0-1: with stepCount 127, program 5 gives 5/127 ≈ 0.0394. A
                // continuous parameter (stepCount 0) or a program above the step count is ignored.
                if (info.stepCount > 0 && data1 <= info.stepCount) {
                    const double value = static_cast<double>(data1) / info.stepCount;
                    // Queued for the processor at the packet's offset, and shown on the controller
                    // at once.
                    host->AddInputChange(id, value, static_cast<int32>(packet.mTimestamp));
                    controller->setParamNormalized(id, value);
                }
                break;
            }
            case 0xD0: {
                LogDebug(kMidi, kWhere, " kAfterTouchStatus");
                const ParamID* table = host->MidiControllerTable(channel);
                // Channel aftertouch uses entry 128 (kAfterTouch), with data1 as its only value
                // byte.
                if (table != nullptr && table[kAfterTouch] != kNoParamId)
                    SetControllerValue(*host, changes, table[kAfterTouch],
                                       static_cast<double>(data1 & 0x7F) * static_cast<double>(kInverse127), packet,
                                       false);
                break;
            }
            case 0xE0: {
                LogDebug(kMidi, kWhere, " kPitchBendStatus");
                const ParamID* table = host->MidiControllerTable(channel);
                // data1 holds the low seven bits and data2 the high seven, so bytes 0x00, 0x40
                // give 8192, the centre.
                const int bend = ((data2 & 0x7F) << 7) | (data1 & 0x7F);
                if (table != nullptr && table[kPitchBend] != kNoParamId)
                    SetControllerValue(*host, changes, table[kPitchBend], bend * kInverse16383, packet, false);
                break;
            }
            default: break;
        }
    }
}

}  // namespace Corvane::Vst3
