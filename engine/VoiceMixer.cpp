// Per-slot gain cells with smoothed gains; accumulate-mode cells sum into the cell before them.
#include "engine/VoiceMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace obel {

namespace {

constexpr float kGainTimeConstantSeconds = 0.03f;
constexpr float kGainSnap = 0.0001f;  // closer than this to its target, a gain jumps there

int clampCell(int cell) { return std::clamp(cell, 0, VoiceMixer::kCellCount - 1); }

}  // namespace

int VoiceMixer::init(const Message& config, int kind, float sampleRate) {
    free();
    geometry_ = ModuleGeometry::forInit(config, kind == kCodeSetVoiceCount, 1);
    if (!geometry_.suitsAudioRate() || !(sampleRate > 0.0f)) return 1;
    setSampleRate(sampleRate);

    if (!buffer_.allocate(static_cast<std::size_t>(geometry_.signalLength()) * kCellCount * kSlotCount)) {
        free();
        return 1;
    }
    float* next = buffer_.data();
    for (int k = 0; k < kCellCount; ++k) {
        cells_[k] = Cell{};
        for (int s = 0; s < kSlotCount; ++s) {
            CellSlot& cs = cellSlots_[k][s];
            cs = CellSlot{};
            next =
                placeSignal(cs.output, next, SignalRecord::kAudioRate, geometry_.historyLength, geometry_.blockLength);
        }
    }
    std::fill(std::begin(chainTarget_), std::end(chainTarget_), nullptr);
    return 0;
}

void VoiceMixer::free() {
    buffer_.release();
    for (auto& row : cellSlots_)
        for (CellSlot& cs : row) cs.output.samples = nullptr;
    std::fill(std::begin(chainTarget_), std::end(chainTarget_), nullptr);
}

void VoiceMixer::setSampleRate(float sampleRate) {
    if (!(sampleRate > 0.0f)) return;  // a zero rate has no time constant
    sampleRate_ = sampleRate;
    smoothing_ =
        static_cast<float>(1.0 - std::exp(-1.0 / (static_cast<double>(sampleRate) * kGainTimeConstantSeconds)));
}

int VoiceMixer::message(const Message& record, int code) {
    switch (code) {
        case kCodeSetVoiceCount: geometry_.voiceCount = clampVoiceCount(record.voiceCount); break;
        case kCodeSetSlotState: {
            const int slot = clampSlot(record.slot);
            for (int k = 0; k < kCellCount; ++k) {
                CellSlot& cs = cellSlots_[k][slot];
                if (cs.state == kSlotSounding && record.slotState == kSlotEnded && cs.output.samples != nullptr) {
                    clearSignal(cs.output);  // an ended slot leaves silence behind, not its last block
                    chainTarget_[slot] = cs.output.samples;
                }
                cs.state = record.slotState;
            }
            break;
        }
        case kCodeSetGain: cellSlots_[clampCell(record.cell)][clampSlot(record.slot)].baseGain = record.gain; break;
        case kCodeSetCellMode:
            if (record.cell > 0)  // cell 0 always writes: every chain needs a start
                cells_[clampCell(record.cell)].mode = record.mode != kWrite ? kAccumulate : kWrite;
            break;
        default: break;
    }
    return 0;
}

int VoiceMixer::connectCellInput(int cell, const SignalRecord* signal, int slot) {
    cellSlots_[clampCell(cell)][clampSlot(slot)].input = signal;
    return 0;
}

int VoiceMixer::connectModInput(int cell, const SignalRecord* signal, int slot, int sourceId) {
    // A modulation cell reads a float value; a gate or event signal carries none.
    if (signal == nullptr || signal->samples == nullptr)
        return 1;  // nothing to bind; a free cell is one without a signal
    for (ModCell& mod : cellSlots_[clampCell(cell)][clampSlot(slot)].mods) {
        if (mod.signal == nullptr) {
            mod = ModCell{signal, sourceId};
            return 0;
        }
    }
    return 1;
}

void VoiceMixer::disconnectCellInput(int cell, int slot) {
    cellSlots_[clampCell(cell)][clampSlot(slot)].input = nullptr;
}

void VoiceMixer::disconnectModInput(int cell, int slot, int sourceId) {
    for (ModCell& mod : cellSlots_[clampCell(cell)][clampSlot(slot)].mods)
        if (mod.sourceId == sourceId) mod = ModCell{};
}

SignalRecord* VoiceMixer::output(int cell, int slot) {
    const int k = clampCell(cell);
    cells_[k].users.add();
    return &cellSlots_[k][clampSlot(slot)].output;
}

void VoiceMixer::releaseOutput(int cell) { cells_[clampCell(cell)].users.drop(); }

float VoiceMixer::targetGain(const CellSlot& cs) const {
    float modulation = 0.0f;
    for (const ModCell& mod : cs.mods)
        if (mod.signal != nullptr) modulation += mod.signal->samples[0];
    const float target = cs.baseGain + 0.25f * modulation;
    if (!(target > 0.0f)) return 0.0f;  // also a NaN modulation: silence rather than a poisoned gain
    return std::min(target, 1.0f);
}

void VoiceMixer::renderCellSlot(const Cell& cell, CellSlot& cs, int slot) {
    float* out = cs.output.samples;
    shiftHistory(cs.output);

    if (cs.input == nullptr || cs.input->samples == nullptr) {
        std::memset(out, 0, sizeof(float) * geometry_.blockLength);
        if (cell.mode == kWrite) chainTarget_[slot] = out;
        return;
    }

    cs.output.rate = cs.input->rate;  // a control-rate input stays one: its value is sample 0
    float* sum = nullptr;
    if (cell.mode == kWrite)
        chainTarget_[slot] = out;
    else if (chainTarget_[slot] != out)
        sum = chainTarget_[slot];  // null until a write-mode cell of this slot has run

    const float* in = cs.input->samples;
    const float target = targetGain(cs);
    float gain = cs.gain;
    if (std::fabs(gain - target) <= kGainSnap) {
        gain = target;
        for (int i = 0; i < geometry_.blockLength; ++i) out[i] = in[i] * gain;
    } else {
        for (int i = 0; i < geometry_.blockLength; ++i) {
            gain += (target - gain) * smoothing_;
            out[i] = gain * in[i];
        }
    }
    cs.gain = gain;

    if (sum != nullptr)
        for (int i = 0; i < geometry_.blockLength; ++i) sum[i] += out[i];
}

void VoiceMixer::process() {
    if (buffer_.data() == nullptr) return;
    for (int k = 0; k < kCellCount; ++k) {
        Cell& cell = cells_[k];
        // an accumulate cell runs for the cell before it, whose sum it completes
        const bool runs = cell.users.hasUsers || (cell.mode == kAccumulate && k > 0 && cells_[k - 1].users.hasUsers);
        if (!runs) {
            if (cell.users.takeVanished()) {
                for (int s = 0; s < kSlotCount; ++s) {
                    clearSignal(cellSlots_[k][s].output);
                    chainTarget_[s] = cellSlots_[k][s].output.samples;
                }
            }
            continue;
        }
        for (int s = 0; s < geometry_.voiceCount; ++s)
            if (cellSlots_[k][s].state == kSlotSounding) renderCellSlot(cell, cellSlots_[k][s], s);
    }
}

}  // namespace obel
