// NKS messages to the host (key lights, key colours, arpeggiator state) and answers to its NKS queries.
#pragma once

#include "engine/EngineNotifier.h"
#include "plugin/MessageThreadWake.h"
#include "plugin/MultiProducerFifo.h"
#include "platform/vst2/VstAbi.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace obel {

namespace vst2 {
class EffectBase;
}

// NKS rides on VST2 vendor-specific calls. Outgoing messages carry their id in the low 16 bits of
// the index and 'KI' in the high 16 bits; incoming calls name a family in the high 16 bits and a
// property in the low 16 bits.
namespace nks {
constexpr int32_t kMessageFamily = 0x4B490000;
constexpr int32_t kMessageKeyState = 19;          // payload: key, 1 pressed / 0 released (key 255: all keys)
constexpr int32_t kMessageKeyColour = 20;         // payload: key, colour code as the engine gives it
constexpr int32_t kMessageArpeggiatorState = 22;  // payload: 1 playing, 0 stopped
constexpr int kMaxPayloadBytes = 4;

constexpr uint32_t kFamilyValues = 0x4E490000;
constexpr uint32_t kFamilyDescriptors = 0x4E690000;
constexpr uint32_t kFamilySettings = 0x6E690000;

// The capability we ask the host for before every message, and the one we answer ourselves.
constexpr const char* kHostCapability = "NIMKPIVendorSpecificCallbacks";
constexpr const char* kPluginCapability = "NKSCallbacks";
}  // namespace nks

// Sends each message synchronously through the host callback. Threads: notify calls the host, so
// only the message thread may call it on this class; handleVendorSpecific and canDo run on the
// host thread that asks, never block and touch no state.
class NKSHostNotifier : public EngineNotifier {
public:
    // plugin gives the effect record the host calls carry; host may be null (nothing is sent).
    NKSHostNotifier(vst2::EffectBase& plugin, vst2::HostCallback host);
    ~NKSHostNotifier() override = default;
    NKSHostNotifier(const NKSHostNotifier&) = delete;
    NKSHostNotifier& operator=(const NKSHostNotifier&) = delete;

    // Asks the host for the NKS capability, then sends the message. True when the host answers 1.
    // length counts payload bytes (at most kMaxPayloadBytes); a null payload with bytes is refused.
    virtual bool notify(int32_t id, const uint8_t* payload, int length);

    // The senders always go through the virtual notify. Keys outside 0..255 have no payload byte
    // and are dropped.
    void notifyKeyState(int key, bool pressed) override;
    void notifyKeyColour(int key, int colour) override;
    void notifyArpeggiatorState(bool on);

    // 1 for "NKSCallbacks", else 0 (the plug-in turns 0 into its own "no").
    intptr_t canDo(const char* text) const;
    // The host's NKS property queries and settings; 0 for what we do not know.
    intptr_t handleVendorSpecific(int32_t index, intptr_t value, void* ptr);

private:
    vst2::EffectBase& plugin_;
    vst2::HostCallback host_;
};

// Queues messages from any thread (the audio thread and whichever thread sets a parameter) and
// sends them on the message thread, which the first message of a batch wakes (MessageThreadWake):
// nothing runs while nothing is queued. Queuing never locks, allocates or calls the host. Key states and arpeggiator states keep their order in a 256-message queue (a full queue
// drops the newest). Key colours are coalesced instead: the latest colour of each key is kept and
// the keys changed since the last send are sent, so a program load's thousands of colour messages
// always end with the final map at the host.
class NKSHostNotifierAsync : public NKSHostNotifier {
public:
    static constexpr uint32_t kQueueCapacity = 256;

    // Starts sending (see startSending).
    NKSHostNotifierAsync(vst2::EffectBase& plugin, vst2::HostCallback host);
    // Stops sending; what is still queued is dropped.
    ~NKSHostNotifierAsync() override;

    // Any thread, never blocks. False when the ordered queue is full (the message is dropped);
    // colour messages are always taken.
    bool notify(int32_t id, const uint8_t* payload, int length) override;

    // Message thread (woken by a message; tests call it directly): sends what is queued, in order,
    // at most one queue's worth, then the colours of the keys changed since the last call, in key
    // order. A message the host refuses is not retried.
    void sendPending();

    // UI or message thread. Lets queued messages wake the message thread; false (nothing started)
    // while the process has no JUCE message manager.
    bool startSending();
    // UI or message thread, may wait for the message thread: when it returns, no send is running
    // and none will start until startSending again.
    void stopSending();
    bool isSending() const;

private:
    struct Message {
        int32_t id = 0;
        std::array<uint8_t, nks::kMaxPayloadBytes> payload{};
        uint8_t length = 0;
    };
    // Message thread: one wake's work; wakes again while a producer keeps the queue full.
    void sendWoken();

    void storeColour(uint8_t key, uint8_t colour);
    void sendChangedColours();

    MultiProducerFifo<Message, kQueueCapacity> queue_;
    // Latest colour per key, and one bit per key changed since the last send.
    std::array<std::atomic<uint8_t>, 256> keyColours_{};
    std::array<std::atomic<uint64_t>, 4> changedKeys_{};
    MessageThreadWake wake_{[this] { sendWoken(); }};

    static_assert(std::atomic<uint8_t>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free);
};

}  // namespace obel
