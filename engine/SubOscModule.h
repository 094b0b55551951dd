// The one global modulation oscillator (vibrato, cutoff vibrato, tremolo) shared by all voices.
#pragma once

#include <cstdint>

#include "engine/EngineConstants.h"
#include "engine/ModuleBuffer.h"
#include "engine/ModuleGeometry.h"
#include "engine/ModulationShapes.h"
#include "engine/SignalRecord.h"
#include "engine/SlotOutputBuffers.h"

namespace obel {

class SubOscModule {
public:
    // `message` codes
    static constexpr int kCodeSetParams = 1;      // wave code and rate
    static constexpr int kCodeSetSpeedDepth = 3;  // scale of the speed input
    static constexpr int kCodeSetVoiceCount = 5;  // also the init kind that reads the configuration

    static constexpr int kInputSpeed = 80;  // one signal: frequency x 64^(value x depth)
    static constexpr int kOutputValue = 73;

    static constexpr float kHighestFrequencyHz = 500.0f;

    struct Message {
        int32_t waveCode = kWaveSine;  // ModWaveCode
        float rate = 0.1f;             // Hz
        float speedDepth = 0.0f;       // 0..1
        int32_t blockLength = 0;       // configuration
        int32_t historyLength = 0;     // configuration
        int32_t voiceCount = 0;        // configuration and code 5; stored only
        int32_t sineTableLength = 0;   // configuration: points without the guard point
        const float* sineTable = nullptr;
    };

    SubOscModule() = default;
    SubOscModule(const SubOscModule&) = delete;
    SubOscModule& operator=(const SubOscModule&) = delete;

    // Control thread, before any other call. Returns 0, or 1 when memory cannot be had.
    int init(const Message& config, int kind, float sampleRate);
    void free();
    void setSampleRate(float sampleRate);
    int message(const Message& record, int code);

    // Only input 80 exists; the slot is ignored (one oscillator), the last connection holds it.
    int connectInput(int input, const SignalRecord* signal, int slot, int sourceId);
    void disconnectInput(int input, int slot, int sourceId);

    // The value (output 73), a control-rate signal; null for any other output number.
    SignalRecord* output(int outputNumber, int slot);
    void releaseOutput(int outputNumber, int slot);

    // Audio thread: one engine block. Never allocates.
    void process();
    void endBlock() {}

private:
    void recalculate(float frequency);

    ModuleBuffer outputBuffer_;
    ModuleBuffer ownSine_;
    const float* sineTable_ = nullptr;
    int32_t sineLength_ = 0;
    float sampleRate_ = kModuleInitSampleRate;
    ModuleGeometry geometry_;  // its voice count is stored only

    float rate_ = 0.1f;
    float frequency_ = 0.1f;
    int32_t waveCode_ = kWaveSine;
    float speedDepth_ = 0.0f;
    WaveOscillator oscillator_;
    LogisticRandom random_{0.10000000149011612, 0.9999999};
    int32_t recalculate_ = 1;
    OutputUsers users_;
    const SignalRecord* speed_ = nullptr;
    SignalRecord output_;
};

}  // namespace obel
