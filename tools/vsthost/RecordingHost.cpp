// Answers and records of the test host's callback.
#include "tools/vsthost/RecordingHost.h"

#include "platform/vst2/VstText.h"

#include <atomic>
#include <cmath>

namespace obel::vsthost {

using vst2::HostOpcode;

namespace {

// The host whose plug-in is inside its entry point (effect->user is not set yet then).
std::mutex loadingMutex;
// Atomic because a plug-in thread started inside the entry point may read it while the loading
// thread sets or clears it.
std::atomic<RecordingHost*> loadingHost{nullptr};

}  // namespace

RecordingHost::RecordingHost() {
    // The host answers Yes to these texts from the start. Any other question gets DontKnow unless
    // setCanDo adds it.
    for (const char* text : {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "receiveVstEvents",
                             "receiveVstMidiEvent", "sizeWindow", "supplyIdle"})
        canDoAnswers[text] = vst2::can_do::Yes;
    // With defaults of 44100 Hz, 512 frames and 120 bpm, GetTime answers a filled record even
    // before start().
    setTransport(44100.0, 512, 120.0);
}

RecordingHost::LoadingScope::LoadingScope(RecordingHost& host) {
    // The lock is taken before loadingHost is set and held until the scope ends, so only one entry
    // point at a time sees a loading host.
    loadingMutex.lock();
    loadingHost = &host;
}

RecordingHost::LoadingScope::~LoadingScope() {
    // Cleared before unlocking, so the next loader never sees the previous host.
    loadingHost = nullptr;
    loadingMutex.unlock();
}

void RecordingHost::attach(vst2::AEffect* effect) {
    // The release store pairs with the acquire load in callback().
    __atomic_store_n(&effect->user, static_cast<void*>(this), __ATOMIC_RELEASE);
}

intptr_t RecordingHost::callback(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt) {
    // The plug-in may call from its own threads while the loading thread still fills in `user`.
    RecordingHost* host =
        effect != nullptr ? static_cast<RecordingHost*>(__atomic_load_n(&effect->user, __ATOMIC_ACQUIRE)) : nullptr;
    // The loading host is used only while user is still null. After the scope ends, such a call
    // finds no host.
    if (host == nullptr) host = loadingHost;  // set only while the loading thread is inside the entry point
    // With no host at all only Version gets an answer, so a plug-in that asks before attach still
    // learns the VST version.
    if (host == nullptr) return opcode == static_cast<int32_t>(HostOpcode::Version) ? vst2::kVstVersion : 0;
    return host->answer(opcode, index, value, ptr, opt);
}

void RecordingHost::setCanDo(const std::string& text, intptr_t answer) { canDoAnswers[text] = answer; }

void RecordingHost::setVendorSpecificHook(VendorSpecificHook hook) { vendorSpecificHook = std::move(hook); }

void RecordingHost::setTransport(double sampleRate, int32_t frames, double tempo) {
    blockSize = frames;
    // The transport restarts at sample 0 in 4/4, flagged as playing with valid position, tempo,
    // bars and signature.
    transport = {};
    transport.sampleRate = sampleRate;
    transport.tempo = tempo;
    transport.timeSigNumerator = 4;
    transport.timeSigDenominator = 4;
    transport.flags = vst2::time_flags::TransportPlaying | vst2::time_flags::PpqPosValid |
                      vst2::time_flags::TempoValid | vst2::time_flags::BarsValid | vst2::time_flags::TimeSigValid;
}

void RecordingHost::advance(int32_t frames) {
    transport.samplePos += frames;
    // 4/4 gives 4 quarter notes per bar, and 6/8 gives 3.
    const double quarterNotesPerBar = 4.0 * transport.timeSigNumerator / transport.timeSigDenominator;
    // After 88200 frames at 44100 Hz and 120 bpm, ppqPos is 2 s × 2 = 4 and barStartPos is
    // floor(4/4)×4 = 4.
    transport.ppqPos = transport.samplePos / transport.sampleRate * transport.tempo / 60.0;
    transport.barStartPos = std::floor(transport.ppqPos / quarterNotesPerBar) * quarterNotesPerBar;
    // nanoSeconds comes from the sample position, not from the wall clock.
    transport.nanoSeconds = transport.samplePos / transport.sampleRate * 1e9;
}

std::vector<HostCall> RecordingHost::calls() const {
    std::lock_guard<std::mutex> lock(recordMutex);
    // A copy is taken under the lock, so callers may read it while plug-in threads keep recording.
    return records;
}

std::vector<HostCall> RecordingHost::callsWith(vst2::HostOpcode opcode) const {
    std::vector<HostCall> matching;
    std::lock_guard<std::mutex> lock(recordMutex);
    for (const HostCall& call : records)
        if (call.opcode == static_cast<int32_t>(opcode)) matching.push_back(call);
    return matching;
}

void RecordingHost::clearCalls() {
    std::lock_guard<std::mutex> lock(recordMutex);
    records.clear();
}

intptr_t RecordingHost::answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    const HostCall call{opcode, index, value, opt, std::this_thread::get_id()};
    {
        // The record is written before the observer runs, so the observer already finds the call
        // in calls().
        std::lock_guard<std::mutex> lock(recordMutex);
        records.push_back(call);
    }
    // The observer runs outside the lock on the plug-in's thread, so it may read calls() or call
    // into the plug-in without deadlock.
    if (callObserver) callObserver(call);
    switch (static_cast<HostOpcode>(opcode)) {
        case HostOpcode::Version: return version_;
        // GetTime hands out the address of the member itself, so the plug-in reads the live
        // transport for as long as this host lives.
        case HostOpcode::GetTime: return reinterpret_cast<intptr_t>(&transport);
        // The rate is truncated to an integer; 44100.0 becomes 44100.
        case HostOpcode::GetSampleRate: return static_cast<intptr_t>(transport.sampleRate);
        case HostOpcode::GetBlockSize: return blockSize;
        case HostOpcode::GetVendorString:
            // Answers 1 only when a buffer was given and copyText returns a positive count.
            return ptr != nullptr &&
                   vst2::copyText(static_cast<char*>(ptr), vst2::text_size::VendorString, vendor.c_str()) > 0;
        case HostOpcode::GetProductString:
            return ptr != nullptr &&
                   vst2::copyText(static_cast<char*>(ptr), vst2::text_size::VendorString, product.c_str()) > 0;
        case HostOpcode::GetVendorVersion: return 1;
        case HostOpcode::CanDo: {
            if (ptr == nullptr) return vst2::can_do::DontKnow;
            // The lookup is an exact, case-sensitive match on the terminated text.
            const auto found = canDoAnswers.find(static_cast<const char*>(ptr));
            return found != canDoAnswers.end() ? found->second : vst2::can_do::DontKnow;
        }
        case HostOpcode::VendorSpecific: return vendorSpecificHook ? vendorSpecificHook(index, value, ptr, opt) : 0;
        case HostOpcode::GetLanguage: return 1;         // English
        case HostOpcode::GetAutomationState: return 1;  // off
        case HostOpcode::SizeWindow:
            // index carries the width and value the height. With a hook, its verdict is the
            // answer.
            return sizeWindowHook ? (sizeWindowHook(index, static_cast<int32_t>(value)) ? 1 : 0) : 1;
        case HostOpcode::Automate:
        case HostOpcode::WantMidi:
        case HostOpcode::ProcessEvents:
        case HostOpcode::UpdateDisplay:
        case HostOpcode::BeginEdit:
        case HostOpcode::EndEdit:
        // These notifications are only recorded and acknowledged with 1.
        case HostOpcode::IOChanged: return 1;
        // Every other opcode answers 0.
        default: return 0;
    }
}

}  // namespace obel::vsthost
