// The oscillators of one synthesis line for all 32 slots: band-limited saw, square, triangle, noise and sine, with hard sync.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/Biquad.h"
#include "engine/EngineConstants.h"
#include "engine/SignalRecord.h"
#include "engine/SlotOutputBuffers.h"
#include "engine/StepTablePhases.h"
#include "engine/StepTables.h"

namespace obel {

// Time inside the bank is counted in ticks, `oversampling` ticks per output sample. Each slot is
// rendered up to 88 samples ahead of the output into rings, so that the residual of a stored
// band-limited step can be added on both sides of every discontinuity.
class OscillatorBank {
public:
    // The bank's record: the engine fills the fields a code reads, then calls `message`.
    struct Message {
        int32_t voiceCount = kSlotCount;  // configuration and code 11
        int32_t slot = 0;                 // clamped to 0..31
        float frequency = 0.0f;           // Hz, code 3
        float pulseWidth = 0.0f;          // 0..0.99, code 3
        int32_t state = kSlotEnded;       // SlotState, code 3
        int32_t sawSwitch = 0;            // code 10
        int32_t squareSwitch = 0;
        int32_t triangleSwitch = 0;
        float noiseLevel = 0.0f;     // code 12
        int32_t syncMode = 0;        // SyncMode, code 3
        float driftAmount1 = 0.01f;  // code 6, kept but silent
        float driftAmount2 = 0.002f;
        float vibratoDepth = 0.0f;  // code 8
        float aftertouchVibratoDepth = 0.0f;
        float pwmAmount = 0.0f;   // code 7
        float bendRange = 24.0f;  // semitones, code 13
        // configuration only; when null the bank builds its own tables
        int32_t sineTableLength = 0;
        const float* sineTable = nullptr;      // sineTableLength entries plus a guard entry
        const float* exponentTable = nullptr;  // 2^((i - 120) / 12)
        int32_t exponentTableLength = 0;
    };

    enum Code : int {
        kCodeSlot = 3,  // state; when sounding also frequency, pulse width, sync mode
        kCodeDrift = 6,
        kCodePwmAmount = 7,
        kCodeVibrato = 8,
        kCodeWaveforms = 10,  // saw, square and triangle switches of a slot
        kCodeVoiceCount = 11,
        kCodeNoiseLevel = 12,
        kCodeBendRange = 13,  // > 0 semitones per unit of input 10; 0 linear factor; < 0 ignored
    };

    enum Input : int {
        kInputSync = 7,  // event signal of the sync master
        kInputVibrato = 9,
        kInputBend = 10,
        kInputPitch = 11,       // six summing cells, 24 semitones per unit
        kInputAftertouch = 12,  // scales the aftertouch vibrato depth
        kInputPwm = 13,         // scaled by the slot's PWM amount
        kInputWidth = 14,       // six summing cells
        kInputNoise = 15,       // six summing cells, noise level x 10^(1.2 x sum)
    };

    enum Output : int {
        kOutputMix = 6,     // saw + square + triangle + noise
        kOutputEvents = 7,  // ticks since the last period reset, for sync slaves
        kOutputSine = 8,
    };

    enum SyncMode : int32_t { kSyncOff = 0, kSyncHard = 1, kSyncLate = 2 };  // late: only past 3/4 of own period

    static constexpr int32_t kNoEvent = -300000;  // event-signal marker: no event information
    static constexpr int kSummingCells = 6;

private:
    static constexpr int kRingLength = 256;  // 44-sample block plus the 88-sample lead fit
    static constexpr int kRingMask = kRingLength - 1;
    static constexpr int kLead = 2 * kBlockLength;
    static constexpr int kSingleInputs = 5;   // 7, 9, 10, 12, 13
    static constexpr int kSummingInputs = 3;  // 11, 14, 15

public:
    OscillatorBank();

    // Thread: the engine's owner, before any rendering. Allocates every buffer; 0 on success.
    int init(const Message& config, float sampleRate, int lineNumber);
    void free();
    void setSampleRate(float sampleRate);
    int message(const Message& record, int code);
    void process();  // one block of 44 samples for all slots; audio thread, never allocates

    int connectInput(int input, SignalRecord* signal, int slot, int sourceId);
    void disconnectInput(int input, int slot, int sourceId);
    SignalRecord* output(int output, int slot);
    void releaseOutput(int output, int slot);

    int blockLength() const { return kBlockLength; }
    int historyLength() const { return historyLength_; }
    int oversampling() const { return tables_.oversampling; }
    int lookAhead() const { return lookAhead_; }

private:
    struct Slot {
        int32_t state = kSlotEnded;
        bool startPending = true;
        bool started = false;
        int write = 0;  // ring position of the next sample to render

        float baseFrequency = 0.0f;  // Hz, from code 3
        float jitter = 0.0f;         // Hz, fresh each pass
        float currentFrequency = 10.0f;
        double reciprocal = 0.1;  // seconds
        // 64-bit ticks: one period at 0.001 Hz is about 2e10 ticks
        int64_t period = 1;
        double increment = 0.0;  // phase step per sample, oversampling / period
        double threshold1 = 0.0, threshold2 = 0.0;

        float baseWidth = 0.1f, targetWidth = 0.1f, currentWidth = 0.1f, appliedWidth = 0.0f;
        int64_t widthTicks = 0;
        bool widthPending = false;

        double phase = 0.0;  // saw phase, runs from +0.5 down to -0.5
        int64_t ticks = 0;   // since the last period reset
        int half = 0;        // 1 from a reset to the pulse edge, 0 after
        float squareLevel = -0.5f;
        float pulseLevel = -0.5f;  // zero-mean pulse, the triangle's source
        int32_t syncMode = kSyncOff;
        int32_t latchedSyncMode = kSyncOff;

        double sinePhase = 0.0, sineIncrement = 0.0;  // table units
        double noiseState = 0.1;

        int triangleCountdown = 0;
        double integrator = 0.0, triangleScale = 0.0;
        float storedWidth = 0.0f;
        double storedReciprocal = 0.0;
        float dcState = 0.0f;

        float sawPending = 0.0f, squarePending = 0.0f, trianglePending = 0.0f;
        float sawActive = 0.0f, squareActive = 0.0f, triangleActive = 0.0f;
        bool sawWasEnabled = false, squareRingWasUsed = false, sineHadUsers = false;
        float noiseLevel = 0.0f;
        float pwmAmount = 0.0f;
        float sineGain = 0.0f;

        // modulation gathered once per pass
        float pitchOffset = 0.0f;  // semitones
        float bendFactor = 1.0f;
        float widthModulation = 0.0f;
        float noiseModulation = 0.0f;

        int users[3] = {0, 0, 0};  // outputs 6, 7, 8
        SignalRecord* single[kSingleInputs] = {};
        SignalRecord* cells[kSummingInputs][kSummingCells] = {};
        int cellSource[kSummingInputs][kSummingCells] = {};
        Biquad noiseFilter;
    };
    struct SlotFlags {
        bool saw = false, square = false, triangle = false;
        bool squareRing = false, phaseEngine = false, sine = false;
    };

    void selectStepTables(float sampleRate);
    void computeRateValues(float sampleRate);
    void resetSlot(int s);
    void clearRings(int s);
    void processSlot(int s, const SlotFlags& flags);
    void gatherPitchMod(Slot& slot);
    void gatherShapeMod(Slot& slot);
    bool updatePitch(int s, const SlotFlags& flags, bool firstOfPass);
    void recomputePeriod(int s);
    void applyStart(int s);
    void renderSample(int s, const SlotFlags& flags, int k);
    void checkSync(int s, const SlotFlags& flags, int k);
    void fireEvent(int s, const SlotFlags& flags, int64_t offsetTicks, int centre, float sawStep, float squareStep,
                   float pulseStep);
    void insertStep(float* ring, const float* rows, int write, int64_t offsetTicks, int centre, float step) const;
    void afterReset(int s);
    void renderTriangle(int s, int w);
    float sineAt(double phase) const;
    void renderOutputs(int s, const SlotFlags& flags);
    // The noise of the slots that play it this block, added to (or written into) their mix.
    void renderNoise();
    double nextStartValue();
    float exponent(float semitones) const;

    int singleIndex(int input) const;
    int summingIndex(int input) const;

    float* ring(std::vector<float>& rings, int s) { return rings.data() + static_cast<size_t>(s) * kRingLength; }
    float* outputBlock(std::vector<float>& buffers, int s) {
        return buffers.data() + static_cast<size_t>(s) * bufferLength_ + historyLength_;
    }

    // bank-wide values
    float sampleRate_ = 44100.0f;
    double ticksPerSecond_ = 0.0;
    int line_ = 1;
    StepTableSet tables_{};
    const StepTablePhases* phases_ = nullptr;  // the same tables, laid out for the step insertion
    int span_ = 0;                             // table length in samples
    int lookAhead_ = 0;                        // D samples
    int triangleDelay_ = 0;
    int historyLength_ = 0;
    int bufferLength_ = 0;
    int voiceCount_ = kSlotCount;
    int readPosition_ = 0;

    const float* sineTable_ = nullptr;
    int sineLength_ = 0;
    const float* exponentTable_ = nullptr;
    int exponentLength_ = 0;
    std::vector<float> ownSine_;
    std::vector<float> ownExponent_;

    float fadeCoefficient_ = 0.0f;   // 50 ms: waveform switches, sine fade-in
    float widthCoefficient_ = 0.0f;  // 0.4 ms: pulse-width smoothing
    float dcPole_ = 0.0f;            // triangle DC blocker
    float maxFrequency_ = 20000.0f;  // pitch ceiling, below the Nyquist frequency of the rate

    uint32_t jitterSeed_ = 0;
    double startValue_ = 0.1;  // logistic map behind random start phases and silence dither
    double stepShrink_ = 0.01;

    float vibratoDepth_ = 0.0f;
    float aftertouchVibratoDepth_ = 0.0f;
    float bendRange_ = 24.0f;
    float driftAmount1_ = 0.01f;
    float driftAmount2_ = 0.002f;

    OutputUsers users_;  // of every output of the bank together
    int silenceCount_ = 0;
    int recyclingCount_ = 0;

    Slot slots_[kSlotCount];

    // Slots whose noise is still to be made this block; their noise runs side by side, since each
    // sample of a slot's noise depends on the one before.
    struct NoiseJob {
        int slot;
        float level;
        bool adds;  // onto the waveforms already in the mix, else in place of them
    };
    NoiseJob noiseJobs_[kSlotCount];
    int noiseJobCount_ = 0;

    // rings, kRingLength entries per slot
    std::vector<float> sawRing_, squareRing_, pulseRing_, triangleRing_, sineRing_;
    std::vector<int32_t> eventRing_;
    std::vector<double> historyReciprocal_;
    std::vector<float> historyWidth_;
    std::vector<int64_t> historyTicks_, historyWidthTicks_;

    // outputs, historyLength + 44 entries per slot
    std::vector<float> mixBuffers_, sineBuffers_;
    std::vector<int32_t> eventBuffers_;
    std::vector<SignalRecord> mixRecords_, sineRecords_, eventRecords_;
};

}  // namespace obel
