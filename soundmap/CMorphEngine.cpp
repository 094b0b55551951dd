// Weighted means of program blocks, parameter by parameter.
#include "soundmap/CMorphEngine.h"

#include "soundmap/ISoundMapSupport.h"

#include <cmath>

namespace obel {

void CMorphEngine::morph(ProgramRecord& result, const ProgramRecord* const sources[kSources],
                         const float weights[kSources], int count) {
    if (support == nullptr) return;
    // A count above kSources is clamped to kSources.
    count = count < kSources ? count : kSources;
    float total = 0.0f;
    // The negated test below also stops on a NaN total, since any comparison with NaN is false.
    for (int k = 0; k < count; ++k) total += weights[k];
    // No source at all: a mean of nothing is no value; the result is left as it is.
    if (!(total > 0.0f)) return;

    // The support hands out map parameter ids one after another, starting after -1, until it
    // answers a negative id.
    for (int id = support->nextMapParameter(-1); id >= 0; id = support->nextMapParameter(id)) {
        float value = 0.0f;
        switch (support->getMorphMode(id)) {
            case 0:
            case 2: {
                float sum = 0.0f;
                for (int k = 0; k < count; ++k)
                    if (weights[k] > 0.0f) sum += support->getParameterValue(id, sources[k]) * weights[k];
                // Weights 1 and 3 on values 10 and 20 give (10 + 60) / 4 = 17.5; mode 2 then
                // rounds half up to 18.
                value = sum / total;
                if (support->getMorphMode(id) == 2) value = std::floor(value + 0.5f);
                break;
            }
            case 1: {
                // The strict comparison keeps the first of equal weights.
                int heaviest = -1;
                float greatest = 0.0f;
                for (int k = 0; k < count; ++k)
                    if (weights[k] > greatest) {
                        greatest = weights[k];
                        heaviest = k;
                    }
                value = heaviest >= 0 ? support->getParameterValue(id, sources[heaviest]) : 0.0f;
                break;
            }
            default: value = 0.0f;
        }
        support->setParameterValue(id, &result, value);
    }
}

}  // namespace obel
