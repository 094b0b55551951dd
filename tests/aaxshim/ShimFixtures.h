// Fixtures of the shim tests that run the shim's own code in the test process: an adapter that
// does nothing, and instances of the described effect with the log captured.
#pragma once

#include "aaxshim/src/AAXShim_Parameters.h"
#include "aaxshim/src/CLog.h"
#include "tests/aaxshim/ShimTestSupport.h"
#include "tools/aaxhost/AaxHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace obel::shimtest {

// An adapter that does nothing and answers empty; tests override what they watch.
class StubAdapter : public IFakeHost {
public:
    using IFakeHost::IFakeHost;
    void Start() override {}
    void SetupProcessing() override {}
    void Quit() override {}
    std::string GetVendor() override { return "Corvane"; }
    std::string GetVersion() override { return ""; }
    int32_t GetUniqueID() override { return 0; }
    int32_t GetParameterCount() override { return 0; }
    bool GetParameterInfo(int32_t, std::string&, float&) override { return false; }
    void Process(AAXShim_AlgorithmContext*) override {}
    void AddInputChangeForProcessing(int32_t, double) override {}
    void SetControllerParameter(int32_t, double) override {}
    void CloseEditor() override {}
    void CreateGUI(AAX_IViewContainer*) override {}
    void GetViewSize(float&, float&) override {}
    void GetState(int32_t&, char*) override {}
    void SetState(int32_t, const char*) override {}
};

// A home of its own (log.conf written by the test), the effect described, standard output captured.
class ShimInstances : public testing::Test {
protected:
    void SetUp() override {
        UseHome(folder);
        ASSERT_EQ(GetEffectDescriptions(&collection), AAX_SUCCESS);
    }

    std::unique_ptr<aaxhost::Instance> NewInstance(float rate = 44100.0f,
                                                   aaxhost::EchoMode echo = aaxhost::EchoMode::Synchronous) {
        auto instance = std::make_unique<aaxhost::Instance>(new AAXShim_Parameters(), collection.Result(), rate, echo);
        EXPECT_EQ(instance->Initialize(), AAX_SUCCESS);
        return instance;
    }
    static AAXShim_Parameters& Shim(aaxhost::Instance& instance) {
        return *static_cast<AAXShim_Parameters*>(instance.Parameters());
    }
    // One block, the outputs pre-filled with the sentinel.
    void RenderBlock(aaxhost::Instance& instance, int32_t frames, const std::vector<AAX_CMidiPacket>& packets = {}) {
        instance.PrepareBlock(frames, packets, kSentinel);
        aaxhost::RenderBatch(collection.Result().renderProc, {&instance});
    }
    // Everything the log engine wrote so far (the engine is released to flush it).
    std::string Log() {
        CSingleton<CLog>::DeleteInstance();
        return captured.Text();
    }

    TempFolder folder;
    CapturedCout captured;
    aaxhost::RecordingCollection collection;
};

}  // namespace obel::shimtest
