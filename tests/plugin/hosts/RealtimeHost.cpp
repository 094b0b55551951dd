// An outside host that checks the plug-in's audio thread never blocks: it interposes the calls a
// thread waits with (mutex lock, condition waits, sleeps, yields) and counts those made on its audio
// thread, while other threads set parameters and restore chunks. Exits 0 when the check holds. It
// interposes the allocation calls as well (malloc, calloc, realloc, free, operator new and delete),
// counted on the audio thread where a mode checks them.
//
//   realtime_host locks PLUGIN BLOCKS    the audio thread renders a chord and automates parameters
//                                        itself while a UI thread sets parameters, reads them back
//                                        and restores chunks: no waiting call on the audio thread
//   realtime_host flood PLUGIN BLOCKS    a UI thread sets parameters as fast as it can while a chord
//                                        plays (no chunk or program loads): no silent callback
//   realtime_host flood-one-cpu PLUGIN BLOCKS
//                                        the same with both threads on one CPU, so that either is
//                                        often preempted in the middle of its work
//   realtime_host flood-seconds PLUGIN S the same for S seconds of wall-clock time, paced in real time
//   realtime_host rate PLUGIN HZ         the audio thread suspends, sets the rate and resumes inside its
//                                        callback, as a host that learns the rate while it renders:
//                                        HZ and 44.1 kHz in turn, also while a UI thread restores
//                                        chunks; no allocation call and no waiting call on the audio
//                                        thread
//   realtime_host new-threads PLUGIN N   N audio threads one after another, each started after the
//                                        plug-in was loaded and rendering from its first callback
//                                        (a host starts its audio thread late, or anew when the
//                                        device changes): no allocation call and no waiting call
#include "tests/plugin/hosts/OutsideHost.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

// The C library's own allocator, which the interposed allocation calls hand on to (no lookup that
// could itself allocate).
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* memory, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* memory);
}

namespace {

thread_local bool onAudioThread = false;
std::atomic<long> waitingCalls{0};
std::atomic<const char*> firstWaitingCall{nullptr};

void noteCall(const char* name) {
    if (!onAudioThread) return;
    if (waitingCalls.fetch_add(1) == 0) firstWaitingCall.store(name);
}

enum AllocationCall { kMalloc, kCalloc, kRealloc, kFree, kNew, kDelete, kAllocationCallKinds };
const char* const kAllocationCallNames[kAllocationCallKinds] = {"malloc", "calloc", "realloc", "free", "new", "delete"};
std::atomic<long> allocationCalls[kAllocationCallKinds] = {};

void noteAllocation(AllocationCall call) {
    if (onAudioThread) allocationCalls[call].fetch_add(1, std::memory_order_relaxed);
}

// Releasing nothing is no work: only real releases count.
void release(void* memory, AllocationCall call) {
    if (memory != nullptr) noteAllocation(call);
    __libc_free(memory);
}

void* allocate(std::size_t size, std::size_t alignment) {
    noteAllocation(kNew);
    if (size == 0) size = 1;
    return alignment > alignof(std::max_align_t) ? __libc_memalign(alignment, size) : __libc_malloc(size);
}

void* allocateOrThrow(std::size_t size, std::size_t alignment) {
    if (void* memory = allocate(size, alignment)) return memory;
    throw std::bad_alloc();
}

template <class Function>
Function realFunction(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The interposed calls: the plug-in file resolves them to these (the host exports its symbols,
// also where the build hides symbols by default).
#define INTERPOSED __attribute__((visibility("default")))
extern "C" {

INTERPOSED int pthread_mutex_lock(pthread_mutex_t* mutex) {
    static auto real = realFunction<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
    noteCall("pthread_mutex_lock");
    return real(mutex);
}

INTERPOSED int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex) {
    static auto real = realFunction<int (*)(pthread_cond_t*, pthread_mutex_t*)>("pthread_cond_wait");
    noteCall("pthread_cond_wait");
    return real(condition, mutex);
}

INTERPOSED int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex, const struct timespec* until) {
    static auto real =
        realFunction<int (*)(pthread_cond_t*, pthread_mutex_t*, const struct timespec*)>("pthread_cond_timedwait");
    noteCall("pthread_cond_timedwait");
    return real(condition, mutex, until);
}

INTERPOSED int pthread_cond_clockwait(pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock,
                                      const struct timespec* until) {
    static auto real = realFunction<int (*)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*)>(
        "pthread_cond_clockwait");
    noteCall("pthread_cond_clockwait");
    return real(condition, mutex, clock, until);
}

INTERPOSED int nanosleep(const struct timespec* duration, struct timespec* remaining) {
    static auto real = realFunction<int (*)(const struct timespec*, struct timespec*)>("nanosleep");
    noteCall("nanosleep");
    return real(duration, remaining);
}

INTERPOSED int clock_nanosleep(clockid_t clock, int flags, const struct timespec* duration,
                               struct timespec* remaining) {
    static auto real =
        realFunction<int (*)(clockid_t, int, const struct timespec*, struct timespec*)>("clock_nanosleep");
    noteCall("clock_nanosleep");
    return real(clock, flags, duration, remaining);
}

INTERPOSED int usleep(useconds_t microseconds) {
    static auto real = realFunction<int (*)(useconds_t)>("usleep");
    noteCall("usleep");
    return real(microseconds);
}

INTERPOSED int sched_yield() {
    static auto real = realFunction<int (*)()>("sched_yield");
    noteCall("sched_yield");
    return real();
}

INTERPOSED void* malloc(size_t size) noexcept {
    noteAllocation(kMalloc);
    return __libc_malloc(size);
}

INTERPOSED void* calloc(size_t count, size_t size) noexcept {
    noteAllocation(kCalloc);
    return __libc_calloc(count, size);
}

INTERPOSED void* realloc(void* memory, size_t size) noexcept {
    noteAllocation(kRealloc);
    return __libc_realloc(memory, size);
}

INTERPOSED void free(void* memory) noexcept { release(memory, kFree); }

}  // extern "C"

INTERPOSED void* operator new(std::size_t size) { return allocateOrThrow(size, 0); }
INTERPOSED void* operator new[](std::size_t size) { return allocateOrThrow(size, 0); }
INTERPOSED void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
INTERPOSED void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
INTERPOSED void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
INTERPOSED void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
INTERPOSED void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(alignment));
}
INTERPOSED void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(alignment));
}
INTERPOSED void operator delete(void* memory) noexcept { release(memory, kDelete); }
INTERPOSED void operator delete[](void* memory) noexcept { release(memory, kDelete); }
INTERPOSED void operator delete(void* memory, std::size_t) noexcept { release(memory, kDelete); }
INTERPOSED void operator delete[](void* memory, std::size_t) noexcept { release(memory, kDelete); }
INTERPOSED void operator delete(void* memory, std::align_val_t) noexcept { release(memory, kDelete); }
INTERPOSED void operator delete[](void* memory, std::align_val_t) noexcept { release(memory, kDelete); }
INTERPOSED void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { release(memory, kDelete); }
INTERPOSED void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { release(memory, kDelete); }
INTERPOSED void operator delete(void* memory, const std::nothrow_t&) noexcept { release(memory, kDelete); }
INTERPOSED void operator delete[](void* memory, const std::nothrow_t&) noexcept { release(memory, kDelete); }
INTERPOSED void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    release(memory, kDelete);
}
INTERPOSED void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    release(memory, kDelete);
}

namespace {

using namespace obel::vst2;
using namespace obel::outsidehost;

constexpr int kFrames = 128;
constexpr double kRate = 44100.0;
constexpr int kCutoffLow1 = 6;    // per-voice index of the low-pass cutoff of line I
constexpr int kCutoffLow2 = 30;   // and of line II
constexpr int kPerVoiceIds = 62;  // per-voice ids of one patch

// Cutoffs of both lines of every patch: a change everyone hears, never a silencing one.
std::vector<int32_t> cutoffIds() {
    std::vector<int32_t> ids;
    for (int patch = 0; patch < 8; ++patch) {
        ids.push_back(patch * kPerVoiceIds + kCutoffLow1);
        ids.push_back(patch * kPerVoiceIds + kCutoffLow2);
    }
    return ids;
}

struct Instance {
    Library library;
    AEffect* effect = nullptr;
    OutputBlock outputs{kFrames};

    explicit Instance(const char* path)
        : library(path), effect(openInstance(library, kFrames, static_cast<float>(kRate))) {}
    ~Instance() { closeInstance(effect); }

    // One callback; answers its peak level.
    float render() { return outputs.render(effect); }
};

const MidiMessages kChord = {{0x90, 48, 100}, {0x90, 55, 100}, {0x90, 60, 100}, {0x90, 64, 100}, {0x90, 67, 100}};

// The allocation calls counted on the audio thread, as "calloc 3, free 3"; empty when there were none.
std::string allocationCallsSeen() {
    std::string seen;
    for (int call = 0; call < kAllocationCallKinds; ++call) {
        const long count = allocationCalls[call].load();
        if (count == 0) continue;
        if (!seen.empty()) seen += ", ";
        seen += std::string(kAllocationCallNames[call]) + " " + std::to_string(count);
    }
    return seen;
}

// What the audio thread must never do: wait (a blocking lock, a sleep) and, where it says so, allocate.
void failOnWaitingCalls() {
    if (waitingCalls.load() != 0)
        fail(std::to_string(waitingCalls.load()) + " waiting calls on the audio thread, the first " +
             firstWaitingCall.load());
}

void failOnAudioThreadCalls() {
    const std::string allocations = allocationCallsSeen();
    if (!allocations.empty()) fail("allocation calls on the audio thread: " + allocations);
    failOnWaitingCalls();
}

int runLocks(const char* path, int blocks) {
    Instance instance(path);
    const std::vector<int32_t> ids = cutoffIds();
    const std::vector<char> saved = takeChunk(instance.effect);
    if (saved.empty()) fail("no chunk");

    std::atomic<bool> playing{true};
    std::thread ui([&] {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> value(0.4f, 1.0f);
        for (int round = 0; playing.load(); ++round) {
            for (int32_t id : ids) instance.effect->setParameter(instance.effect, id, value(random));
            for (int32_t id : ids) instance.effect->getParameter(instance.effect, id);
            if (round % 2000 == 0) restoreChunk(instance.effect, saved);
            if (round % 50 == 0) takeChunk(instance.effect);
        }
    });

    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(0.4f, 1.0f);
    for (int block = 0; block < blocks; ++block) {
        onAudioThread = true;
        sendMidi(instance.effect, block == 0 ? kChord
                                             : MidiMessages{{0xB0, 1, static_cast<unsigned char>(block % 128)},
                                                            {0xE0, 0, static_cast<unsigned char>(block % 128)}});
        // Host automation delivered on the audio thread between the events and the render.
        for (int i = 0; i < 4; ++i)
            instance.effect->setParameter(instance.effect, ids[static_cast<std::size_t>(block + i) % ids.size()],
                                          value(random));
        instance.render();
        onAudioThread = false;
    }
    playing.store(false);
    ui.join();
    failOnWaitingCalls();
    return 0;
}

// The calling thread, and the threads it starts later, run on the CPU it runs on now only.
void keepToOneCpu() {
    const int cpu = sched_getcpu();
    if (cpu < 0) fail("no current CPU");
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) fail("cannot keep to one CPU");
}

// Flood: the chord sounds from its first blocks on; every later callback must carry it.
int runFlood(const char* path, int blocks, double seconds, bool oneCpu) {
    if (oneCpu) keepToOneCpu();
    Instance instance(path);
    const std::vector<int32_t> ids = cutoffIds();
    std::atomic<bool> playing{true};
    std::atomic<long> sets{0};
    std::thread ui([&] {
        std::mt19937 random(3);
        std::uniform_real_distribution<float> value(0.4f, 1.0f);
        while (playing.load())
            for (int32_t id : ids) {
                instance.effect->setParameter(instance.effect, id, value(random));
                sets.fetch_add(1, std::memory_order_relaxed);
            }
    });

    constexpr int kAttackBlocks = 8;
    const auto start = std::chrono::steady_clock::now();
    long rendered = 0, silent = 0, firstSilent = -1;
    for (int block = 0; seconds > 0.0 || block < blocks; ++block) {
        if (seconds > 0.0) {
            // Real-time pacing, as a sound card would.
            const auto due = start + std::chrono::duration<double>(block * kFrames / kRate);
            std::this_thread::sleep_until(due);
            if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(seconds)) break;
        }
        onAudioThread = true;
        if (block == 0) sendMidi(instance.effect, kChord);
        const float peak = instance.render();
        onAudioThread = false;
        ++rendered;
        if (block >= kAttackBlocks && peak == 0.0f && silent++ == 0) firstSilent = block;
    }
    playing.store(false);
    ui.join();
    std::printf("callbacks %ld, parameter sets %ld, silent callbacks %ld\n", rendered, sets.load(), silent);
    if (silent != 0)
        fail(std::to_string(silent) + " silent callbacks of " + std::to_string(rendered) + ", the first at " +
             std::to_string(firstSilent));
    failOnWaitingCalls();
    return 0;
}

// The rate changes come inside the audio callback, before its render, as the AAX shim makes them
// when the first block or a new rate arrives: first with nothing else going on, then while a UI
// thread restores chunks back to back (and holds the engine while it does), then alone again.
int runRate(const char* path, float rate) {
    Instance instance(path);
    const std::vector<char> saved = takeChunk(instance.effect);
    if (saved.empty()) fail("no chunk");
    sendMidi(instance.effect, kChord);
    auto changeRates = [&](int rounds) {
        for (int round = 0; round < rounds; ++round)
            for (const float next : {rate, static_cast<float>(kRate)}) {
                onAudioThread = true;
                dispatch(instance.effect, EffectOpcode::MainsChanged, 0, 0);
                dispatch(instance.effect, EffectOpcode::SetSampleRate, 0, 0, nullptr, next);
                dispatch(instance.effect, EffectOpcode::MainsChanged, 0, 1);
                for (int block = 0; block < 20; ++block) instance.render();
                onAudioThread = false;
            }
    };
    changeRates(3);
    std::atomic<bool> restoring{true};
    std::thread ui([&] {
        while (restoring.load()) restoreChunk(instance.effect, saved);
    });
    changeRates(100);
    restoring.store(false);
    ui.join();
    changeRates(1);

    failOnAudioThreadCalls();
    return 0;
}

// Every thread gets the plug-in's thread-local state when it first touches it: it must come
// without an allocation, also in a thread that begins after the plug-in file was loaded.
int runNewThreads(const char* path, int threads) {
    Instance instance(path);
    sendMidi(instance.effect, kChord);
    float peak = 0.0f;
    for (int round = 0; round < threads; ++round) {
        std::thread audio([&] {
            onAudioThread = true;
            for (int block = 0; block < 4; ++block) peak = std::max(peak, instance.render());
            onAudioThread = false;
        });
        audio.join();
    }
    if (peak <= 0.0f) fail("the chord is silent");
    failOnAudioThreadCalls();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: realtime_host locks|flood|flood-one-cpu|flood-seconds|rate|new-threads PLUGIN COUNT|HZ\n");
        return 2;
    }
    const std::string mode = argv[1];
    const int count = std::atoi(argv[3]);
    if (mode == "locks") return runLocks(argv[2], count);
    if (mode == "flood") return runFlood(argv[2], count, 0.0, false);
    if (mode == "flood-one-cpu") return runFlood(argv[2], count, 0.0, true);
    if (mode == "flood-seconds") return runFlood(argv[2], 0, count, false);
    if (mode == "rate") return runRate(argv[2], static_cast<float>(std::atof(argv[3])));
    if (mode == "new-threads") return runNewThreads(argv[2], count);
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}
