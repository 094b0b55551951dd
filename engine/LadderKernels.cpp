// The ladder filter's sample loop over its lanes: a portable path and an AVX2 path that steps eight
// lanes per instruction, chosen once per process from what the processor offers.
#include "engine/FilterModule.h"

#include <atomic>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define OBEL_LADDER_HAS_AVX2_PATH 1
#else
#define OBEL_LADDER_HAS_AVX2_PATH 0
#endif

namespace obel {

namespace {

constexpr float kSaturationIndexLimit = 48.99999f;
constexpr float kDenormalGuard = 1e-25f;
constexpr float kDirect = 1.0f / 1.3f;  // each stage feeds 1/1.3 of its input
constexpr float kMemory = 0.3f / 1.3f;  // and 0.3/1.3 of its previous input to the pole
constexpr float kFeedbackScale = 1.33f;
constexpr float kSaturationIndexScale = 7.5f;  // T(|7.5 y4|) approximates tanh(0.75 y4)

inline float ditherSample(uint32_t& state) {
    state = ((state * 16807u) & 0x007FFFFFu) | 0x40000000u;  // a float in [2, 4)
    float value;
    std::memcpy(&value, &state, sizeof value);
    return (value - 3.0f) * 1e-30f;
}

inline float flushDenormal(float value) { return (value + kDenormalGuard) - kDenormalGuard; }

// One stage: a blend of this and the last input drives a one-pole low-pass with coefficient g.
inline float ladderStage(LadderLanes& lanes, int stage, int lane, float input, float g) {
    const float a = input * kDirect + lanes.stageMemory[stage][lane] * kMemory;
    lanes.stageMemory[stage][lane] = input;
    const float pole = flushDenormal(lanes.pole[stage][lane] + (a - lanes.pole[stage][lane]) * g);
    lanes.pole[stage][lane] = pole;
    return pole;
}

void runBaseline(LadderLanes& lanes, int laneCount, int frames, const float* saturation) {
    for (int i = 0; i < frames; ++i) {
        for (int lane = 0; lane < laneCount; ++lane) {
            const float g = lanes.g[lane];
            const float u = lanes.input[lane][i] + ditherSample(lanes.dither[lane]) -
                            lanes.feedbackGain[lane] * lanes.feedback[lane];
            // four one-pole stages, written out so nothing in the chain waits on a loop counter
            const float first = ladderStage(lanes, 0, lane, u, g);
            const float second = ladderStage(lanes, 1, lane, first, g);
            const float third = ladderStage(lanes, 2, lane, second, g);
            const float fourth = ladderStage(lanes, 3, lane, third, g);
            // 1.33 * tanh(0.75 * y4) from the table, index |7.5 * y4| (a NaN reads the last entry)
            float index = std::fabs(kSaturationIndexScale * fourth);
            index = index < kSaturationIndexLimit ? index : kSaturationIndexLimit;
            const int whole = static_cast<int>(index);
            const float frac = index - static_cast<float>(whole);
            const float shaped = (1.0f - frac) * saturation[whole] + frac * saturation[whole + 1];
            lanes.feedback[lane] = kFeedbackScale * std::copysign(shaped, fourth);
            lanes.output[lane][i] =
                lanes.mixInput[lane] * u + lanes.mixSecond[lane] * second + lanes.mixFourth[lane] * fourth;
            lanes.g[lane] = g + lanes.gStep[lane];
        }
    }
}

#if OBEL_LADDER_HAS_AVX2_PATH

// Eight lanes per register, the same operations in the same order as the portable path, and no
// fused multiply-add (the target leaves FMA out), so both paths produce the same bits. One sample is a
// long chain of dependent operations (four poles, then the saturated feedback into the next sample),
// so every group of eight lanes is stepped within the same sample: the groups' chains overlap.
constexpr int kWidth = 8;
constexpr int kMaxGroups = 2 * kSlotCount / kWidth;  // the lanes of two modules at once
constexpr int kChunkFrames = 48;                     // frames transposed into lane order at a time

// Eight lanes of one LadderLanes, `active` of them carrying a slot.
struct LaneGroup {
    LadderLanes* lanes;
    int first;
    int active;
};

template <int Groups>
__attribute__((target("avx2"), always_inline)) inline void runAvx2Groups(const LaneGroup* groups, int frames,
                                                                         const float* saturation) {
    constexpr int kLanes = Groups * kWidth;
    alignas(32) float in[kChunkFrames][kLanes];
    alignas(32) float out[kChunkFrames][kLanes];

    __m256 memory[Groups][LadderLanes::kStages], pole[Groups][LadderLanes::kStages];
    __m256 feedback[Groups], g[Groups], gStep[Groups], feedbackGain[Groups];
    __m256 mixInput[Groups], mixSecond[Groups], mixFourth[Groups];
    __m256i dither[Groups];
    for (int k = 0; k < Groups; ++k) {
        const LadderLanes& lanes = *groups[k].lanes;
        const int first = groups[k].first;
        for (int s = 0; s < LadderLanes::kStages; ++s) {
            memory[k][s] = _mm256_loadu_ps(&lanes.stageMemory[s][first]);
            pole[k][s] = _mm256_loadu_ps(&lanes.pole[s][first]);
        }
        feedback[k] = _mm256_loadu_ps(&lanes.feedback[first]);
        g[k] = _mm256_loadu_ps(&lanes.g[first]);
        gStep[k] = _mm256_loadu_ps(&lanes.gStep[first]);
        feedbackGain[k] = _mm256_loadu_ps(&lanes.feedbackGain[first]);
        mixInput[k] = _mm256_loadu_ps(&lanes.mixInput[first]);
        mixSecond[k] = _mm256_loadu_ps(&lanes.mixSecond[first]);
        mixFourth[k] = _mm256_loadu_ps(&lanes.mixFourth[first]);
        dither[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&lanes.dither[first]));
    }

    const __m256 direct = _mm256_set1_ps(kDirect);
    const __m256 memoryWeight = _mm256_set1_ps(kMemory);
    const __m256 guard = _mm256_set1_ps(kDenormalGuard);
    const __m256 indexScale = _mm256_set1_ps(kSaturationIndexScale);
    const __m256 indexLimit = _mm256_set1_ps(kSaturationIndexLimit);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 three = _mm256_set1_ps(3.0f);
    const __m256 ditherScale = _mm256_set1_ps(1e-30f);
    const __m256 feedbackScale = _mm256_set1_ps(kFeedbackScale);
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    const __m256i ditherMultiplier = _mm256_set1_epi32(16807);
    const __m256i mantissa = _mm256_set1_epi32(0x007FFFFF);
    const __m256i exponentOfTwo = _mm256_set1_epi32(0x40000000);

    for (int done = 0; done < frames; done += kChunkFrames) {
        const int count = frames - done < kChunkFrames ? frames - done : kChunkFrames;
        for (int k = 0; k < Groups; ++k) {
            for (int lane = 0; lane < kWidth; ++lane) {
                float* column = &in[0][k * kWidth + lane];
                if (lane < groups[k].active) {
                    const float* source = groups[k].lanes->input[groups[k].first + lane] + done;
                    for (int i = 0; i < count; ++i) column[i * kLanes] = source[i];
                } else {
                    for (int i = 0; i < count; ++i) column[i * kLanes] = 0.0f;
                }
            }
        }
        for (int i = 0; i < count; ++i) {
            for (int k = 0; k < Groups; ++k) {
                dither[k] = _mm256_or_si256(_mm256_and_si256(_mm256_mullo_epi32(dither[k], ditherMultiplier), mantissa),
                                            exponentOfTwo);
                const __m256 d = _mm256_mul_ps(_mm256_sub_ps(_mm256_castsi256_ps(dither[k]), three), ditherScale);
                const __m256 u = _mm256_sub_ps(_mm256_add_ps(_mm256_load_ps(&in[i][k * kWidth]), d),
                                               _mm256_mul_ps(feedbackGain[k], feedback[k]));

                __m256 stageInput = u;
                __m256 second = u;
                for (int s = 0; s < LadderLanes::kStages; ++s) {
                    const __m256 a =
                        _mm256_add_ps(_mm256_mul_ps(stageInput, direct), _mm256_mul_ps(memory[k][s], memoryWeight));
                    memory[k][s] = stageInput;
                    const __m256 moved = _mm256_add_ps(pole[k][s], _mm256_mul_ps(_mm256_sub_ps(a, pole[k][s]), g[k]));
                    pole[k][s] = _mm256_sub_ps(_mm256_add_ps(moved, guard), guard);
                    stageInput = pole[k][s];
                    if (s == 1) second = pole[k][s];
                }
                const __m256 fourth = stageInput;

                // minps answers its second operand for a NaN, as the portable path's comparison does
                const __m256 index =
                    _mm256_min_ps(_mm256_andnot_ps(signBit, _mm256_mul_ps(indexScale, fourth)), indexLimit);
                const __m256i whole = _mm256_cvttps_epi32(index);
                const __m256 frac = _mm256_sub_ps(index, _mm256_cvtepi32_ps(whole));
                const __m256 low = _mm256_i32gather_ps(saturation, whole, 4);
                const __m256 high = _mm256_i32gather_ps(saturation + 1, whole, 4);
                const __m256 shaped =
                    _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, frac), low), _mm256_mul_ps(frac, high));
                const __m256 signedShaped =
                    _mm256_or_ps(_mm256_andnot_ps(signBit, shaped), _mm256_and_ps(signBit, fourth));
                feedback[k] = _mm256_mul_ps(feedbackScale, signedShaped);

                const __m256 mixed =
                    _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(mixInput[k], u), _mm256_mul_ps(mixSecond[k], second)),
                                  _mm256_mul_ps(mixFourth[k], fourth));
                _mm256_store_ps(&out[i][k * kWidth], mixed);
                g[k] = _mm256_add_ps(g[k], gStep[k]);
            }
        }
        for (int k = 0; k < Groups; ++k) {
            for (int lane = 0; lane < groups[k].active; ++lane) {
                float* target = groups[k].lanes->output[groups[k].first + lane] + done;
                const float* column = &out[0][k * kWidth + lane];
                for (int i = 0; i < count; ++i) target[i] = column[i * kLanes];
            }
        }
    }

    for (int k = 0; k < Groups; ++k) {
        LadderLanes& lanes = *groups[k].lanes;
        const int first = groups[k].first;
        for (int s = 0; s < LadderLanes::kStages; ++s) {
            _mm256_storeu_ps(&lanes.stageMemory[s][first], memory[k][s]);
            _mm256_storeu_ps(&lanes.pole[s][first], pole[k][s]);
        }
        _mm256_storeu_ps(&lanes.feedback[first], feedback[k]);
        _mm256_storeu_ps(&lanes.g[first], g[k]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(&lanes.dither[first]), dither[k]);
    }
}

// Cuts each set of lanes into groups of eight. Lanes past the count in a set's last group are
// stepped on whatever they hold and never read back; LadderLanes is sized for every slot, so a
// group always lies inside its arrays.
int groupLanes(LadderLanes& lanes, int laneCount, LaneGroup* groups, int used) {
    static_assert(kSlotCount % kWidth == 0, "lane groups must tile the slots");
    for (int first = 0; first < laneCount; first += kWidth)
        groups[used++] = LaneGroup{&lanes, first, laneCount - first < kWidth ? laneCount - first : kWidth};
    return used;
}

__attribute__((target("avx2"))) void runAvx2(const LaneGroup* groups, int count, int frames, const float* saturation) {
    // Every group of the block in one sample loop: one sample is a long chain of dependent
    // operations (four poles, then the saturated feedback into the next sample), and the groups'
    // chains overlap. Eight groups at most (two modules of 32 slots).
    switch (count) {
        case 0: break;
        case 1: runAvx2Groups<1>(groups, frames, saturation); break;
        case 2: runAvx2Groups<2>(groups, frames, saturation); break;
        case 3: runAvx2Groups<3>(groups, frames, saturation); break;
        case 4: runAvx2Groups<4>(groups, frames, saturation); break;
        case 5: runAvx2Groups<5>(groups, frames, saturation); break;
        case 6: runAvx2Groups<6>(groups, frames, saturation); break;
        case 7: runAvx2Groups<7>(groups, frames, saturation); break;
        default: runAvx2Groups<kMaxGroups>(groups, frames, saturation); break;
    }
}

#endif

LadderPath detectLadderPath() {
#if OBEL_LADDER_HAS_AVX2_PATH
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return LadderPath::kAvx2;
#endif
    return LadderPath::kBaseline;
}

std::atomic<int>& preferredPath() {
    static std::atomic<int> path{static_cast<int>(detectLadderPath())};
    return path;
}

}  // namespace

bool ladderPathAvailable(LadderPath path) {
    static const LadderPath best = detectLadderPath();
    return path == LadderPath::kBaseline || best == LadderPath::kAvx2;
}

LadderPath preferredLadderPath() { return static_cast<LadderPath>(preferredPath().load(std::memory_order_relaxed)); }

bool setPreferredLadderPath(LadderPath path) {
    if (!ladderPathAvailable(path)) return false;
    preferredPath().store(static_cast<int>(path), std::memory_order_relaxed);
    return true;
}

void runLadderLanes(LadderLanes& lanes, int laneCount, int frames, const float* saturation, LadderPath path) {
    runLadderLanePair(lanes, laneCount, lanes, 0, frames, saturation, path);
}

void runLadderLanePair(LadderLanes& first, int firstCount, LadderLanes& second, int secondCount, int frames,
                       const float* saturation, LadderPath path) {
#if OBEL_LADDER_HAS_AVX2_PATH
    if (path == LadderPath::kAvx2) {
        LaneGroup groups[kMaxGroups];
        int used = groupLanes(first, firstCount, groups, 0);
        used = groupLanes(second, secondCount, groups, used);
        runAvx2(groups, used, frames, saturation);
        return;
    }
#else
    (void)path;
#endif
    runBaseline(first, firstCount, frames, saturation);
    runBaseline(second, secondCount, frames, saturation);
}

}  // namespace obel
