// The host's block size changes nothing: renders of the same events with several host block sizes
// compared with the first.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

#include "tests/support/AudioMeasurements.h"

namespace obel::test {

// Output channels of one render, one vector of samples per channel.
using RenderedChannels = std::vector<std::vector<float>>;

// Has `render` fill the channels once per host block size and compares every channel with the
// first render's: no sample further off than `tolerance`, and with a tolerance of 0 the very same
// bits. A fatal failure inside `render` ends the comparison.
inline void expectSameAudioOverHostBlocks(std::initializer_list<int> hostBlocks,
                                          const std::function<void(int hostBlock, RenderedChannels& out)>& render,
                                          double tolerance) {
    RenderedChannels reference;
    bool first = true;
    for (int hostBlock : hostBlocks) {
        SCOPED_TRACE(::testing::Message() << "host block " << hostBlock);
        RenderedChannels out;
        render(hostBlock, out);
        if (::testing::Test::HasFatalFailure()) return;
        if (first) {
            reference = out;
            first = false;
            continue;
        }
        ASSERT_EQ(out.size(), reference.size()) << "channels";
        for (size_t channel = 0; channel < out.size(); ++channel) {
            const RenderDifference worst = largestDifference(out[channel], reference[channel]);
            EXPECT_LE(worst.largest, tolerance) << "channel " << channel << " frame " << worst.frame;
            if (tolerance == 0.0 && out[channel].size() == reference[channel].size()) {
                EXPECT_EQ(
                    std::memcmp(out[channel].data(), reference[channel].data(), sizeof(float) * out[channel].size()), 0)
                    << "channel " << channel << " differs in its bits";
            }
        }
    }
}

}  // namespace obel::test
