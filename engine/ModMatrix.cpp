// Modulation matrix: per voice slot, each matrix slot delivers its source scaled by an amount.
#include "engine/ModMatrix.h"

#include <algorithm>
#include <cmath>

namespace obel {

namespace {

// Out-of-range indices are pulled to the nearest end, not refused: 25 becomes 19 and -3 becomes 0.
int clampMatrixSlot(int index) { return std::clamp(index, 0, ModMatrix::kMatrixSlotCount - 1); }

}  // namespace

// Frees first so a repeated init drops the old buffer; the geometry is set before setSampleRate
// because that reads its block length. A NaN rate also fails the test below.
int ModMatrix::init(const Message& config, int kind, float sampleRate) {
    free();
    geometry_ = ModuleGeometry::forInit(config, kind == kCodeSetVoiceCount, kSlotCount);
    if (!geometry_.suitsControlRate() || !(sampleRate > 0.0f)) return 1;
    setSampleRate(sampleRate);

    if (!buffer_.allocate(static_cast<std::size_t>(geometry_.signalLength()) * kMatrixSlotCount * kSlotCount)) {
        free();
        return 1;
    }
    float* next = buffer_.data();
    for (int k = 0; k < kMatrixSlotCount; ++k) {
        matrixSlots_[k] = OutputUsers{};
        for (int s = 0; s < kSlotCount; ++s) {
            Cell& cell = cells_[k][s];
            cell = Cell{};
            // placeSignal hands back the pointer past each span it places, so the spans run matrix
            // slot by matrix slot.
            next = placeSignal(cell.output, next, SignalRecord::kControlRate, geometry_.historyLength,
                               geometry_.blockLength);
        }
    }
    return 0;
}

void ModMatrix::free() {
    // A reader that tests samples, as renderCell does with its source, then sees no signal.
    buffer_.release();
    for (auto& row : cells_)
        for (Cell& cell : row) cell.output.samples = nullptr;
}

void ModMatrix::setSampleRate(float sampleRate) {
    if (!(sampleRate > 0.0f)) return;  // a zero rate has no time constant
    sampleRate_ = sampleRate;
    // a 3 microsecond time constant over a 44-frame step: the amount follows at once
    const double timeConstantSamples = static_cast<double>(sampleRate) * 0.03 * 0.0001;
    amountSmoothing_ = static_cast<float>(1.0 - std::exp(-geometry_.blockLength / timeConstantSamples));
}

int ModMatrix::message(const Message& record, int code) {
    switch (code) {
        case kCodeSetAmount:
            // Only the target changes; renderCell eases the current amount toward it once per
            // rendered block.
            cells_[clampMatrixSlot(record.matrixSlot)][clampSlot(record.voiceSlot)].targetAmount = record.amount;
            break;
        case kCodeSetSlotState: {
            const int slot = clampSlot(record.voiceSlot);
            for (auto& row : cells_)  // every matrix slot follows the voice slot
                row[slot].state = record.slotState;
            break;
        }
        case kCodeSetVoiceCount: geometry_.voiceCount = clampVoiceCount(record.voiceCount); break;
        default: break;
    }
    return 0;
}

int ModMatrix::connectInput(int matrixSlot, const SignalRecord* signal, int voiceSlot) {
    // One source per cell: a new connection replaces the old one, and success is always reported.
    cells_[clampMatrixSlot(matrixSlot)][clampSlot(voiceSlot)].source = signal;
    return 0;
}

void ModMatrix::disconnectInput(int matrixSlot, int voiceSlot) {
    cells_[clampMatrixSlot(matrixSlot)][clampSlot(voiceSlot)].source = nullptr;
}

SignalRecord* ModMatrix::output(int matrixSlot, int voiceSlot) {
    const int k = clampMatrixSlot(matrixSlot);
    // Users are counted per matrix slot, so one user makes process render all its voice slots;
    // each call needs a matching releaseOutput.
    matrixSlots_[k].add();
    return &cells_[k][clampSlot(voiceSlot)].output;
}

void ModMatrix::releaseOutput(int matrixSlot) { matrixSlots_[clampMatrixSlot(matrixSlot)].drop(); }

void ModMatrix::renderCell(Cell& cell) {
    cell.amount += (cell.targetAmount - cell.amount) * amountSmoothing_;
    float* out = cell.output.samples;
    // Without a source the point before the block and the first point are zeroed; the output's
    // rate stays as it was.
    if (cell.source == nullptr || cell.source->samples == nullptr) {
        out[-1] = 0.0f;
        out[0] = 0.0f;
        return;
    }
    const float* in = cell.source->samples;
    cell.output.rate = cell.source->rate;
    // The output follows the source's rate: audio rate shifts the history and scales the whole
    // block, control rate scales one value and copies it to the point before the block.
    if (cell.source->rate == SignalRecord::kAudioRate) {
        shiftHistory(cell.output);
        for (int i = 0; i < geometry_.blockLength; ++i) out[i] = in[i] * cell.amount;
    } else {
        out[0] = in[0] * cell.amount;
        out[-1] = out[0];
    }
}

void ModMatrix::process() {
    if (buffer_.data() == nullptr) return;
    for (int k = 0; k < kMatrixSlotCount; ++k) {
        OutputUsers& m = matrixSlots_[k];
        if (!m.hasUsers) {
            // When takeVanished returns true, the outputs of every voice slot of this matrix slot
            // are cleared.
            if (m.takeVanished()) {
                for (Cell& cell : cells_[k]) clearSignal(cell.output);
            }
            continue;
        }
        for (int s = 0; s < geometry_.voiceCount; ++s)
            if (s == 0 || cells_[k][s].state == kSlotSounding)  // voice slot 0 always runs
                renderCell(cells_[k][s]);
    }
}

}  // namespace obel
