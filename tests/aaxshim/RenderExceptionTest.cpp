// The render callback with adapters made in the test: an adapter's CException ends the batch with
// one log line, and the instances after it stay as the host gave them.
#include "tests/aaxshim/ShimFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace obel::shimtest {
namespace {

using namespace obel::aaxhost;

// Writes 0.25 to the main pair, or throws when told to.
class TestAdapter : public StubAdapter {
public:
    TestAdapter(AAXShim_Parameters* owner, bool throws) : StubAdapter(owner), throws(throws) {}
    void Process(AAXShim_AlgorithmContext* context) override {
        ++processed;
        if (throws) throw Corvane::CException("adapter failed");
        std::fill(context->mOutputs[0], context->mOutputs[0] + *context->mBufferLength, 0.25f);
        std::fill(context->mOutputs[1], context->mOutputs[1] + *context->mBufferLength, 0.25f);
    }

    int processed = 0;

private:
    bool throws;
};

class TestParameters : public AAXShim_Parameters {
public:
    TestAdapter* Install(bool throws) {
        auto* adapter = new TestAdapter(this, throws);
        AdoptFakeHost(adapter);
        return adapter;
    }
};

TEST(RenderException, EndsTheBatchWithOneLogLine) {
    TempFolder folder;
    UseHome(folder);
    WriteLogConf(folder, "process error\n");
    CapturedCout captured;
    RecordingCollection collection;
    ASSERT_EQ(GetEffectDescriptions(&collection), AAX_SUCCESS);
    const Description& d = collection.Result();

    std::vector<std::unique_ptr<Instance>> instances;
    std::vector<TestAdapter*> adapters;
    for (int i = 0; i < 3; ++i) {
        auto* parameters = new TestParameters();
        instances.push_back(std::make_unique<Instance>(parameters, d, 44100.0f));
        ASSERT_EQ(instances.back()->Initialize(), AAX_SUCCESS);
        adapters.push_back(parameters->Install(i == 1));
    }
    std::vector<Instance*> batch;
    for (auto& instance : instances) {
        instance->PrepareBlock(64, {}, kSentinel);
        batch.push_back(instance.get());
    }
    RenderBatch(d.renderProc, batch);
    EXPECT_EQ(adapters[0]->processed, 1);
    EXPECT_EQ(adapters[1]->processed, 1);
    EXPECT_EQ(adapters[2]->processed, 0);
    EXPECT_EQ(std::count(instances[0]->Output(0), instances[0]->Output(0) + 64, 0.25f), 64);
    for (int channel = 0; channel < 34; ++channel)
        EXPECT_EQ(std::count(instances[2]->Output(channel), instances[2]->Output(channel) + 64, kSentinel), 64);
    instances.clear();  // the last destruction releases the engine after its final drain
    CSingleton<CLog>::DeleteInstance();
    const std::string text = captured.Text();
    EXPECT_EQ(Count(text, "| process         | error  | Exception in Process - adapter failed\n"), 1u) << text;
}

}  // namespace
}  // namespace obel::shimtest
