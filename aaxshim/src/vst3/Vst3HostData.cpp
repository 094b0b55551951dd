// Host-side VST3 processing objects: queues, change lists, event list, transfer queue, process data.
#include "aaxshim/src/vst3/Vst3HostData.h"

#include <algorithm>
#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace Corvane::Vst3 {

namespace {
template <typename Interface>
tresult AnswerInterface(Interface* self, const TUID iid, void** object) {
    // Only FUnknown and the one given interface are answered, both with self; no reference is
    // added, and addRef in these classes returns a constant anyway.
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, Interface::iid)) {
        *object = self;
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}
}  // namespace

// ---- CParameterValueQueue

tresult PLUGIN_API CParameterValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
    if (index < 0 || index >= count) return kResultFalse;
    sampleOffset = points[index].offset;
    value = points[index].value;
    return kResultOk;
}

tresult PLUGIN_API CParameterValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
    int32 position = count;
    while (position > 0 && points[position - 1].offset > sampleOffset) --position;
    // An existing point at the same offset takes the new value; with offsets 0 and 64, adding 64
    // again stops at position 2 and overwrites index 1.
    if (position > 0 && points[position - 1].offset == sampleOffset) {
        points[position - 1].value = value;
        index = position - 1;
        return kResultOk;
    }
    // The full check comes after the replace check, so a full queue still accepts a new value at
    // an offset it already holds.
    if (count >= kMaxPoints) {
        index = -1;
        return kResultFalse;
    }
    // The source and destination overlap, so memmove is needed; it shifts the count - position
    // later points up one cell, or none when appending.
    std::memmove(&points[position + 1], &points[position], sizeof(Point) * static_cast<size_t>(count - position));
    points[position] = {sampleOffset, value};
    ++count;
    index = position;
    return kResultOk;
}

tresult PLUGIN_API CParameterValueQueue::queryInterface(const TUID iid, void** object) {
    return AnswerInterface<IParamValueQueue>(this, iid, object);
}

// ---- CParameterChanges

void CParameterChanges::SetMaxParameters(int32 count) {
    // This allocates, so it runs only on the main thread; a negative count gives no queues, and
    // resetting used hides every queue from before.
    queues = std::vector<CParameterValueQueue>(static_cast<size_t>(std::max(count, 0)));
    used = 0;
}

IParamValueQueue* PLUGIN_API CParameterChanges::getParameterData(int32 index) {
    return index >= 0 && index < used ? &queues[static_cast<size_t>(index)] : nullptr;
}

IParamValueQueue* PLUGIN_API CParameterChanges::addParameterData(const ParamID& id, int32& index) {
    // The linear search over the used queues gives each id a single queue per block.
    for (int32 i = 0; i < used; ++i)
        if (queues[static_cast<size_t>(i)].getParameterId() == id) {
            index = i;
            return &queues[static_cast<size_t>(i)];
        }
    if (used >= static_cast<int32>(queues.size())) {
        index = -1;
        return nullptr;
    }
    index = used++;
    // Reset drops the points a reused queue held from an earlier block.
    queues[static_cast<size_t>(index)].Reset(id);
    return &queues[static_cast<size_t>(index)];
}

tresult PLUGIN_API CParameterChanges::queryInterface(const TUID iid, void** object) {
    return AnswerInterface<IParameterChanges>(this, iid, object);
}

// ---- CEventList

tresult PLUGIN_API CEventList::getEvent(int32 index, Event& event) {
    if (index < 0 || index >= count) return kResultFalse;
    event = events[static_cast<size_t>(index)];
    return kResultOk;
}

tresult PLUGIN_API CEventList::addEvent(Event& event) {
    // Capacity is fixed at construction, so the render thread never grows the vector.
    if (count >= static_cast<int32>(events.size())) return kResultFalse;
    events[static_cast<size_t>(count++)] = event;
    return kResultOk;
}

tresult PLUGIN_API CEventList::queryInterface(const TUID iid, void** object) {
    return AnswerInterface<IEventList>(this, iid, object);
}

// ---- CParameterChangeTransfer: a bounded queue whose cells carry a sequence number, so producers
// claim cells by compare-and-swap on the head and the consumer sees a cell only once it is written.

void CParameterChangeTransfer::SetMaxParameters(int32 count) {
    // The size is a power of two, so position & mask indexes the ring; for count 100 it goes 64,
    // 128, 256, stopping because 256 >= 200, which gives mask 255.
    uint64_t size = 64;
    while (size < static_cast<uint64_t>(std::max(count, 0)) * 2) size *= 2;
    cells = std::make_unique<Cell[]>(size);
    mask = size - 1;
    // Cell i starts with sequence i, which marks it free for the producer whose head position is
    // i.
    for (uint64_t i = 0; i < size; ++i) cells[i].sequence.store(i, std::memory_order_relaxed);
    head.store(0, std::memory_order_relaxed);
    tail.store(0, std::memory_order_release);
}

bool CParameterChangeTransfer::AddChange(ParamID id, ParamValue value, int32 sampleOffset) {
    if (!cells) return false;
    uint64_t position = head.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = cells[position & mask];
        const uint64_t sequence = cell.sequence.load(std::memory_order_acquire);
        // A difference of 0 means the cell is free for this position; a negative one means the
        // cell still holds an untaken change from one lap earlier, so the queue is full; a
        // positive one means another producer already took this position, so head is read again.
        const int64_t difference = static_cast<int64_t>(sequence) - static_cast<int64_t>(position);
        if (difference == 0) {
            // On failure, compare_exchange_weak loads the current head into position, so the loop
            // retries from there; a spurious failure just loops again.
            if (head.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                cell.id = id;
                cell.value = value;
                cell.offset = sampleOffset;
                // The release store publishes id, value and offset together; the consumer sees
                // them only after its acquire load reads position + 1.
                cell.sequence.store(position + 1, std::memory_order_release);
                return true;
            }
        } else if (difference < 0)
            return false;  // full
        else
            position = head.load(std::memory_order_relaxed);
    }
}

bool CParameterChangeTransfer::GetNextChange(ParamID& id, ParamValue& value, int32& sampleOffset) {
    if (!cells) return false;
    const uint64_t position = tail.load(std::memory_order_relaxed);
    Cell& cell = cells[position & mask];
    // A cell is ready only once its producer has set sequence to position + 1.
    if (cell.sequence.load(std::memory_order_acquire) != position + 1) return false;
    id = cell.id;
    value = cell.value;
    sampleOffset = cell.offset;
    // position + mask + 1 is position plus the ring size, which frees this cell for the producer
    // one lap later.
    cell.sequence.store(position + mask + 1, std::memory_order_release);
    // Only this function and SetMaxParameters touch tail, so a relaxed store is enough.
    tail.store(position + 1, std::memory_order_relaxed);
    return true;
}

void CParameterChangeTransfer::Clear() {
    ParamID id;
    ParamValue value;
    int32 offset;
    // Clear drains the queue through GetNextChange, which makes it a consumer-side call.
    while (GetNextChange(id, value, offset)) {}
}

// ---- CHostProcessData

CHostProcessData::CHostProcessData() {
    // Assigning a default ProcessData resets every base-class field before the fields below are
    // set.
    static_cast<ProcessData&>(*this) = ProcessData();
    processMode = kRealtime;
    symbolicSampleSize = kSample32;
    // Each direction has one zeroed scratch buffer of kMaxSamplesPerBlock samples, shared by all
    // of its unbacked channels.
    inputScratch.assign(kMaxSamplesPerBlock, 0.0f);
    outputScratch.assign(kMaxSamplesPerBlock, 0.0f);
}

CHostProcessData::~CHostProcessData() = default;

void CHostProcessData::PrepareDirection(IComponent& component, BusDirection direction,
                                        std::vector<AudioBusBuffers>& records, std::vector<BusChannels>& channels) {
    // A negative bus count is treated as no buses.
    const int32 busCount = std::max(component.getBusCount(kAudio, direction), 0);
    records.assign(static_cast<size_t>(busCount), AudioBusBuffers());
    channels.assign(static_cast<size_t>(busCount), BusChannels());
    for (int32 bus = 0; bus < busCount; ++bus) {
        BusInfo info{};
        const int32 channelCount =
            component.getBusInfo(kAudio, direction, bus, info) == kResultOk ? std::max(info.channelCount, 0) : 0;
        BusChannels& busChannels = channels[static_cast<size_t>(bus)];
        float* scratch = direction == kInput ? inputScratch.data() : outputScratch.data();
        // Every channel starts on the scratch buffer until the caller writes its own pointers
        // through BaseChannels.
        busChannels.base.assign(static_cast<size_t>(channelCount), scratch);
        busChannels.current.assign(static_cast<size_t>(channelCount), scratch);
        AudioBusBuffers& record = records[static_cast<size_t>(bus)];
        record.numChannels = channelCount;
        record.silenceFlags = 0;
        // The record points into current, so PointAt can move the channels without touching the
        // records; current must not be resized afterwards.
        record.channelBuffers32 = channelCount > 0 ? busChannels.current.data() : nullptr;
    }
}

void CHostProcessData::Prepare(IComponent& component, int32 sampleSize) {
    symbolicSampleSize = sampleSize;
    // Both directions' vectors are reassigned, which allocates, so Prepare belongs on the main
    // thread.
    PrepareDirection(component, kInput, inputRecords, inputChannels);
    PrepareDirection(component, kOutput, outputRecords, outputChannels);
    numInputs = static_cast<int32>(inputRecords.size());
    numOutputs = static_cast<int32>(outputRecords.size());
    // With no buses, the pointers are null rather than pointing at an empty vector.
    inputs = inputRecords.empty() ? nullptr : inputRecords.data();
    outputs = outputRecords.empty() ? nullptr : outputRecords.data();
}

void CHostProcessData::Unprepare() {
    inputRecords.clear();
    outputRecords.clear();
    inputChannels.clear();
    outputChannels.clear();
    numInputs = numOutputs = 0;
    // Nulling the pointers keeps the process data from pointing into the cleared vectors.
    inputs = outputs = nullptr;
}

float** CHostProcessData::BaseChannels(BusDirection direction, int32 bus) {
    std::vector<BusChannels>& channels = direction == kInput ? inputChannels : outputChannels;
    // A bus outside the prepared range gives null.
    if (bus < 0 || bus >= static_cast<int32>(channels.size())) return nullptr;
    return channels[static_cast<size_t>(bus)].base.data();
}

void CHostProcessData::PointAt(int32 frameOffset) {
    for (auto* channels : {&inputChannels, &outputChannels})
        for (BusChannels& bus : *channels)
            for (size_t c = 0; c < bus.base.size(); ++c) {
                // Scratch channels stay at their start and only caller memory is offset; with
                // frameOffset 256, a caller channel at b becomes b + 256, which the scratch
                // buffer, only kMaxSamplesPerBlock long, could not hold.
                const bool scratch = bus.base[c] == inputScratch.data() || bus.base[c] == outputScratch.data();
                bus.current[c] = scratch ? bus.base[c] : bus.base[c] + frameOffset;
            }
}

// Unbacked input channels then read silence; the output scratch is not cleared here.
void CHostProcessData::ClearInputScratch() { std::fill(inputScratch.begin(), inputScratch.end(), 0.0f); }

}  // namespace Corvane::Vst3
