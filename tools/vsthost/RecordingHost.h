// The host side of the test host: settable answers to a plug-in's host calls and a record of them.
#pragma once

#include "platform/vst2/VstAbi.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace obel::vsthost {

// One call a plug-in made to its host.
struct HostCall {
    int32_t opcode;
    int32_t index;
    intptr_t value;
    float opt;
    std::thread::id thread{};  // the thread the plug-in called from
};

// Answers host calls and records every one (opcode, index, value, opt). Plug-ins may call from any
// thread: records are guarded by a mutex (this is a test host, not a real-time one).
class RecordingHost {
public:
    using VendorSpecificHook = std::function<intptr_t(int32_t index, intptr_t value, void* ptr, float opt)>;
    using CallObserver = std::function<void(const HostCall& call)>;
    using SizeWindowHook = std::function<bool(int32_t width, int32_t height)>;

    RecordingHost();

    // The function handed to a plug-in's entry point. It finds its RecordingHost through the effect
    // record's user field, or, while an entry point runs, through the host that is loading.
    static intptr_t callback(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                             float opt);
    // Makes callback() answer for this host on the effect's calls from now on. The plug-in's own
    // threads may call already (the entry point has returned): the field is written atomically, as
    // callback() reads it.
    void attach(vst2::AEffect* effect);
    // Scope in which callback() answers for `host` when the effect record is not yet known.
    class LoadingScope {
    public:
        explicit LoadingScope(RecordingHost& host);
        ~LoadingScope();
        LoadingScope(const LoadingScope&) = delete;
        LoadingScope& operator=(const LoadingScope&) = delete;
    };

    // ---- Settable answers ----
    void setVersion(int32_t version) { version_ = version; }
    // Answer to the plug-in's CanDo question for text (1 yes, -1 no, 0 don't know; unknown texts: 0).
    void setCanDo(const std::string& text, intptr_t answer);
    void setVendorString(const std::string& text) { vendor = text; }
    void setProductString(const std::string& text) { product = text; }
    void setVendorSpecificHook(VendorSpecificHook hook);
    // Sees every call as it is recorded, on the plug-in's calling thread.
    void setCallObserver(CallObserver observer) { callObserver = std::move(observer); }
    // Answers SizeWindow (true: accepted); without a hook every size is accepted.
    void setSizeWindowHook(SizeWindowHook hook) { sizeWindowHook = std::move(hook); }
    // Transport: tempo in beats per minute; positions restart at 0.
    void setTransport(double sampleRate, int32_t blockSize, double tempo);
    // The record GetTime answers; tests may change any field (flags included).
    vst2::VstTimeInfo& timeInfo() { return transport; }
    // Moves sample and quarter-note positions on by the frames just rendered.
    void advance(int32_t frames);

    // ---- Records ----
    std::vector<HostCall> calls() const;
    std::vector<HostCall> callsWith(vst2::HostOpcode opcode) const;
    void clearCalls();

    intptr_t answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

private:
    int32_t version_ = vst2::kVstVersion;
    std::map<std::string, intptr_t> canDoAnswers;
    std::string vendor = "Obel";
    std::string product = "Obel Test Host";
    VendorSpecificHook vendorSpecificHook;
    CallObserver callObserver;
    SizeWindowHook sizeWindowHook;
    vst2::VstTimeInfo transport{};
    int32_t blockSize = 512;
    mutable std::mutex recordMutex;
    std::vector<HostCall> records;
};

}  // namespace obel::vsthost
