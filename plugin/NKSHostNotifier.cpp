// NKS messages to the host, the queued sender that the first message of a batch wakes, and the answers to the host's NKS calls.
#include "plugin/NKSHostNotifier.h"

#include "platform/vst2/EffectBase.h"

#include <cstring>
#include <iostream>

namespace obel {

namespace {

constexpr uint32_t kFamilyMask = 0xFFFF0000u;
constexpr uint32_t kPropertyMask = 0x0000FFFFu;

// Writes a value of any width at ptr, which the host need not align.
template <typename T>
void writeTo(void* ptr, T value) {
    std::memcpy(ptr, &value, sizeof value);
}

template <typename T>
T readFrom(const void* ptr) {
    T value{};
    std::memcpy(&value, ptr, sizeof value);
    return value;
}

// Value properties: the answer, 0 when the host gives no buffer.
intptr_t answerValue(uint32_t property, void* ptr) {
    switch (property) {
        case 12:
            if (ptr == nullptr) return 0;
            writeTo<int32_t>(ptr, 3);
            return 1;
        case 13:  // view mode
            if (ptr == nullptr) return 0;
            writeTo<int32_t>(ptr, 0);
            return 1;
        case 28:
        case 29:
            if (ptr == nullptr) return 0;
            writeTo<uint8_t>(ptr, 1);
            return 1;
        case 32:  // version
            if (ptr == nullptr) return 0;
            writeTo<int64_t>(ptr, 1);
            return 1;
        default: return 0;
    }
}

// Descriptor properties: the value's size in bytes (int64) followed by a one-byte flag. Known
// properties answer 1 even without a buffer.
intptr_t answerDescriptor(uint32_t property, void* ptr) {
    int64_t size = 0;
    uint8_t flag = 0;
    switch (property) {
        case 12:
            size = 4;
            flag = 0;
            break;
        case 13:
            size = 4;
            flag = 1;
            break;
        case 22:
        case 28:
            size = 1;
            flag = 0;
            break;
        case 32:
            size = 8;
            flag = 1;
            break;
        default: return 0;
    }
    if (ptr != nullptr) {
        writeTo<int64_t>(ptr, size);
        writeTo<uint8_t>(static_cast<uint8_t*>(ptr) + sizeof size, flag);
    }
    return 1;
}

// Settings the host pushes to us; only reported on standard output.
intptr_t applySetting(uint32_t property, intptr_t value, const void* ptr) {
    if (ptr == nullptr) return 0;
    if (property == 13 && value == 4) {
        const int32_t viewMode = readFrom<int32_t>(ptr);
        const char* name = viewMode == 2 ? "compact" : viewMode == 1 ? "big" : "not embedded";
        std::cout << "Set the plugin to " << name << " view" << std::endl;
        return 1;
    }
    if (property == 32 && value == 8) {
        std::cout << "Current host version is: " << readFrom<int64_t>(ptr) << std::endl;
        return 1;
    }
    return 0;
}

bool fitsPayloadByte(int value) { return value >= 0 && value <= 255; }

}  // namespace

// ---- NKSHostNotifier ----

NKSHostNotifier::NKSHostNotifier(vst2::EffectBase& plugin, vst2::HostCallback host) : plugin_(plugin), host_(host) {}

// Message thread: this is the host call itself.
bool NKSHostNotifier::notify(int32_t id, const uint8_t* payload, int length) {
    if (host_ == nullptr || length < 0 || length > nks::kMaxPayloadBytes) return false;
    if (payload == nullptr && length > 0) return false;
    // Asked again before every message; any answer but 0 counts as yes, as hosts have long been read.
    const intptr_t capable = vst2::callHostChecked(host_, plugin_.getAeffect(), vst2::HostOpcode::CanDo, 0, 0,
                                                   const_cast<char*>(nks::kHostCapability));
    if (capable == 0) return false;
    // The host reads the payload only; the const goes because the call shares one signature.
    void* bytes = const_cast<uint8_t*>(payload);
    return vst2::callHostChecked(host_, plugin_.getAeffect(), vst2::HostOpcode::VendorSpecific,
                                 id | nks::kMessageFamily, length, bytes) == 1;
}

void NKSHostNotifier::notifyKeyState(int key, bool pressed) {
    if (!fitsPayloadByte(key)) return;
    const uint8_t payload[2] = {static_cast<uint8_t>(key), static_cast<uint8_t>(pressed ? 1 : 0)};
    notify(nks::kMessageKeyState, payload, 2);
}

void NKSHostNotifier::notifyKeyColour(int key, int colour) {
    if (!fitsPayloadByte(key)) return;
    const uint8_t payload[2] = {static_cast<uint8_t>(key), static_cast<uint8_t>(colour)};
    notify(nks::kMessageKeyColour, payload, 2);
}

void NKSHostNotifier::notifyArpeggiatorState(bool on) {
    const uint8_t payload[1] = {static_cast<uint8_t>(on ? 1 : 0)};
    notify(nks::kMessageArpeggiatorState, payload, 1);
}

intptr_t NKSHostNotifier::canDo(const char* text) const {
    return text != nullptr && std::strcmp(text, nks::kPluginCapability) == 0 ? 1 : 0;
}

intptr_t NKSHostNotifier::handleVendorSpecific(int32_t index, intptr_t value, void* ptr) {
    const auto bits = static_cast<uint32_t>(index);
    const uint32_t property = bits & kPropertyMask;
    switch (bits & kFamilyMask) {
        case nks::kFamilyValues: return answerValue(property, ptr);
        case nks::kFamilyDescriptors: return answerDescriptor(property, ptr);
        case nks::kFamilySettings: return applySetting(property, value, ptr);
        default: return 0;
    }
}

// ---- NKSHostNotifierAsync ----

NKSHostNotifierAsync::NKSHostNotifierAsync(vst2::EffectBase& plugin, vst2::HostCallback host)
    : NKSHostNotifier(plugin, host) {
    startSending();
}

NKSHostNotifierAsync::~NKSHostNotifierAsync() { stopSending(); }

// Any thread, never blocks or allocates.
bool NKSHostNotifierAsync::notify(int32_t id, const uint8_t* payload, int length) {
    if (length < 0 || length > nks::kMaxPayloadBytes) return false;
    if (payload == nullptr && length > 0) return false;
    if (id == nks::kMessageKeyColour && length == 2) {
        storeColour(payload[0], payload[1]);
        wake_.request();
        return true;
    }
    Message message;
    message.id = id;
    if (length > 0) std::memcpy(message.payload.data(), payload, static_cast<std::size_t>(length));
    message.length = static_cast<uint8_t>(length);
    const bool queued = queue_.push(message);
    wake_.request();
    return queued;
}

// Any thread: the colour is stored before its key is marked, so whoever sees the mark sees the
// colour (or a later one, whose own mark follows).
void NKSHostNotifierAsync::storeColour(uint8_t key, uint8_t colour) {
    keyColours_[key].store(colour, std::memory_order_relaxed);
    changedKeys_[key / 64u].fetch_or(uint64_t{1} << (key % 64u), std::memory_order_release);
}

// Message thread.
void NKSHostNotifierAsync::sendPending() {
    // At most one queue's worth per call, so producers that never pause cannot hold the thread.
    Message message;
    for (uint32_t sent = 0; sent < kQueueCapacity && queue_.pop(message); ++sent)
        NKSHostNotifier::notify(message.id, message.payload.data(), message.length);
    sendChangedColours();
}

// Message thread. A key marked again while this runs is sent again at its own wake.
void NKSHostNotifierAsync::sendChangedColours() {
    for (std::size_t word = 0; word < changedKeys_.size(); ++word) {
        const uint64_t changed = changedKeys_[word].exchange(0, std::memory_order_acquire);
        for (unsigned bit = 0; bit < 64; ++bit) {
            if ((changed & (uint64_t{1} << bit)) == 0) continue;
            const auto key = static_cast<uint8_t>(word * 64 + bit);
            const uint8_t payload[2] = {key, keyColours_[key].load(std::memory_order_relaxed)};
            NKSHostNotifier::notify(nks::kMessageKeyColour, payload, 2);
        }
    }
}

void NKSHostNotifierAsync::sendWoken() {
    sendPending();
    if (!queue_.empty()) wake_.request();
}

bool NKSHostNotifierAsync::startSending() { return wake_.start(); }

void NKSHostNotifierAsync::stopSending() { wake_.stop(); }

bool NKSHostNotifierAsync::isSending() const { return wake_.isListening(); }

}  // namespace obel
