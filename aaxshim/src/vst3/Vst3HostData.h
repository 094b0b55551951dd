// The host-side VST3 processing objects the installed interface sources leave to a host: parameter
// value queues and change lists, the event list, a transfer queue of parameter changes between
// threads, and the process data with its bus buffer records. All are sized up front (main thread)
// and then used on the render thread without allocating.
#pragma once

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Corvane::Vst3 {

using Steinberg::int32;
using Steinberg::tresult;
using Steinberg::TUID;
using Steinberg::uint32;
using Steinberg::Vst::ParamID;
using Steinberg::Vst::ParamValue;

// The points of one parameter within a block, ordered by sample offset; a point at an offset that
// already has one replaces its value. Owned by its change list: reference counting does nothing.
class CParameterValueQueue : public Steinberg::Vst::IParamValueQueue {
public:
    static constexpr int32 kMaxPoints = 128;

    void Reset(ParamID newId) {
        id = newId;
        count = 0;
    }

    ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return count; }
    tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) override;
    // A full queue keeps its points and answers kResultFalse.
    tresult PLUGIN_API addPoint(int32 sampleOffset, ParamValue value, int32& index) override;

    tresult PLUGIN_API queryInterface(const TUID iid, void** object) override;
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    struct Point {
        int32 offset;
        ParamValue value;
    };
    ParamID id = 0;
    int32 count = 0;
    Point points[kMaxPoints];
};

// One queue per parameter changed in the block, at most the capacity set on the main thread.
class CParameterChanges : public Steinberg::Vst::IParameterChanges {
public:
    // Main thread, never while the render thread uses the list.
    void SetMaxParameters(int32 count);
    void Clear() { used = 0; }

    int32 PLUGIN_API getParameterCount() override { return used; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(int32 index) override;
    // The queue of id (found or newly taken); null with index -1 when every queue is taken.
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const ParamID& id, int32& index) override;

    tresult PLUGIN_API queryInterface(const TUID iid, void** object) override;
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    std::vector<CParameterValueQueue> queues;
    int32 used = 0;
};

// Events of one block in the order added, up to a fixed capacity.
class CEventList : public Steinberg::Vst::IEventList {
public:
    explicit CEventList(int32 capacity) : events(static_cast<size_t>(capacity)) {}
    void Clear() { count = 0; }

    int32 PLUGIN_API getEventCount() override { return count; }
    tresult PLUGIN_API getEvent(int32 index, Steinberg::Vst::Event& event) override;
    // A full list drops the event and answers kResultFalse.
    tresult PLUGIN_API addEvent(Steinberg::Vst::Event& event) override;

    tresult PLUGIN_API queryInterface(const TUID iid, void** object) override;
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    std::vector<Steinberg::Vst::Event> events;
    int32 count = 0;
};

// Parameter changes (id, value, sample offset) from one thread to another. Any number of threads
// may add, one thread takes; neither side ever waits: a full queue drops the change and says so.
class CParameterChangeTransfer {
public:
    // Main thread, while no other thread uses the queue. Room for at least count changes.
    void SetMaxParameters(int32 count);
    bool AddChange(ParamID id, ParamValue value, int32 sampleOffset);
    bool GetNextChange(ParamID& id, ParamValue& value, int32& sampleOffset);
    void Clear();

private:
    struct Cell {
        std::atomic<uint64_t> sequence{0};
        ParamID id = 0;
        ParamValue value = 0;
        int32 offset = 0;
    };
    std::unique_ptr<Cell[]> cells;
    uint64_t mask = 0;
    std::atomic<uint64_t> head{0};  // next cell to fill
    std::atomic<uint64_t> tail{0};  // next cell to take
};

// The process data handed to the processor, with its bus buffer records. Channel pointers point at
// the caller's sample memory; a channel the caller has no buffer for gets a scratch buffer.
class CHostProcessData : public Steinberg::Vst::ProcessData {
public:
    static constexpr int32 kMaxSamplesPerBlock = 256;

    CHostProcessData();
    ~CHostProcessData();
    CHostProcessData(const CHostProcessData&) = delete;
    CHostProcessData& operator=(const CHostProcessData&) = delete;

    // Main thread: one record per audio bus of the component, with its channel count.
    void Prepare(Steinberg::Vst::IComponent& component, int32 sampleSize);
    void Unprepare();

    // The bus records' base channel pointers; Offset points them frames into the block.
    float** BaseChannels(Steinberg::Vst::BusDirection direction, int32 bus);
    void PointAt(int32 frameOffset);
    float* OutputScratch() { return outputScratch.data(); }
    float* InputScratch() { return inputScratch.data(); }
    void ClearInputScratch();

private:
    struct BusChannels {
        std::vector<float*> base;
        std::vector<float*> current;
    };
    void PrepareDirection(Steinberg::Vst::IComponent& component, Steinberg::Vst::BusDirection direction,
                          std::vector<Steinberg::Vst::AudioBusBuffers>& records, std::vector<BusChannels>& channels);

    std::vector<Steinberg::Vst::AudioBusBuffers> inputRecords, outputRecords;
    std::vector<BusChannels> inputChannels, outputChannels;
    std::vector<float> inputScratch, outputScratch;
};

}  // namespace Corvane::Vst3
