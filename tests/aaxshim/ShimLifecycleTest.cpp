// Loading and unloading the shim again and again, and releasing the shared log engine while an
// instance renders and logs on another thread. Built without JUCE so that it runs under the
// sanitizers cheaply.
#include "tests/aaxshim/ShimFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace obel::shimtest {
namespace {

using namespace obel::aaxhost;

// Each of ten rounds loads the built shim library afresh, describes it, renders three 128-frame
// blocks through two instances in one batch, then opens and closes a GUI object on the first
// instance. The log configuration turns on lines in four categories, so the log engine starts up
// and writes on every load.
TEST(ShimLifecycle, TenLoadToUnloadRounds) {
    TempFolder folder;
    UseHome(folder);
    WriteLogConf(folder, "description info\nparameters debug\ngui debug\nfakehost debug\n");
    CapturedCout captured;
    for (int round = 0; round < 10; ++round) {
        // Any failure is tagged with the round it happened in.
        SCOPED_TRACE(round);
        ShimModule module;
        std::string error;
        ASSERT_TRUE(module.Load(OBEL_AAXSHIM_PATH, error)) << error;
        const Description d = module.Describe();
        ASSERT_EQ(d.result, AAX_SUCCESS);
        {
            Instance first(d.createParameters(), d, 48000.0f);
            Instance second(d.createParameters(), d, 48000.0f);
            ASSERT_EQ(first.Initialize(), AAX_SUCCESS);
            ASSERT_EQ(second.Initialize(), AAX_SUCCESS);
            for (int block = 0; block < 3; ++block) {
                first.PrepareBlock(128, {}, 0.0f);
                second.PrepareBlock(128, {}, 0.0f);
                RenderBatch(d.renderProc, {&first, &second});
            }
            std::unique_ptr<AAX_IEffectGUI> gui(d.createGUI());
            RecordingViewContainer container;
            // The test keeps this order: Initialize, then a container, then the timer; the
            // container is taken away again before Uninitialize.
            gui->Initialize(first.Parameters());
            gui->SetViewContainer(&container);
            gui->TimerWakeup();
            gui->SetViewContainer(nullptr);
            gui->Uninitialize();
        }
        EXPECT_EQ(module.CanUnloadNow(), 0);
    }
}

// Logs on every block, as an adapter's Process does at debug level.
class LoggingAdapter : public StubAdapter {
public:
    using StubAdapter::StubAdapter;
    // Logging from Process at debug level sends every render on the worker thread through the
    // shared log engine.
    void Process(AAXShim_AlgorithmContext* context) override {
        LogDebug("process", "block of ", *context->mBufferLength);
    }
};

class TestParameters : public AAXShim_Parameters {
public:
    // Called after the instance's Initialize, as the test below does.
    void Install() { AdoptFakeHost(new LoggingAdapter(this)); }
};

// A worker thread renders one prepared 32-frame block over and over while the main thread creates
// and destroys twenty other instances of the same description.
TEST(ShimLifecycle, InstancesComeAndGoWhileAnotherRendersAndLogs) {
    TempFolder folder;
    UseHome(folder);
    WriteLogConf(folder, "process debug\n");
    CapturedCout captured;
    RecordingCollection collection;
    ASSERT_EQ(GetEffectDescriptions(&collection), AAX_SUCCESS);
    const Description& d = collection.Result();
    // The raw pointer is kept only to install the logging adapter once Initialize has run.
    auto* parameters = new TestParameters();
    Instance rendering(parameters, d, 44100.0f);
    ASSERT_EQ(rendering.Initialize(), AAX_SUCCESS);
    parameters->Install();
    // The block is prepared once; each pass of the thread renders that same block again.
    rendering.PrepareBlock(32, {}, 0.0f);
    std::atomic<bool> stop{false};
    std::thread renderThread([&] {
        while (!stop.load()) RenderBatch(d.renderProc, {&rendering});
    });
    // Each passing instance is constructed, initialized and destroyed within one pass, while the
    // render thread keeps logging.
    for (int i = 0; i < 20; ++i) {
        Instance passing(d.createParameters(), d, 44100.0f);
        // Its result is left unchecked; what the test drives is the creation and destruction
        // running alongside the renderer.
        passing.Initialize();
    }
    // stop is set before join so the loop ends, and the thread is joined before the rendering
    // instance goes out of scope.
    stop.store(true);
    renderThread.join();
}

}  // namespace
}  // namespace obel::shimtest
