// The per-parameter blend of up to four program blocks.
#pragma once

#include "parameters/ProgramRecord.h"

namespace obel {

class ISoundMapSupport;

class CMorphEngine {
public:
    static constexpr int kSources = 4;

    virtual ~CMorphEngine() = default;
    void bind(ISoundMapSupport& boundSupport) { support = &boundSupport; }

    // Each map parameter of the result by its morph mode: 0 weighted mean, 1 the heaviest source's
    // value (the first of equal weights), 2 the rounded weighted mean, any other 0. Sources of weight 0
    // count for nothing; with no weight above 0 nothing is written.
    void morph(ProgramRecord& result, const ProgramRecord* const sources[kSources], const float weights[kSources],
               int count = kSources);

private:
    ISoundMapSupport* support = nullptr;
};

}  // namespace obel
