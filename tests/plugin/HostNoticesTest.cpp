// What the plug-in tells its host after its own work (UpdateDisplay, Automate) reaches the host once
// the work has let its locks go: at the end of the host's own call, or from the message thread.
#include "plugin/Obelv.h"

#include "entry/ObelvEditorFactory.h"
#include "platform/RankedMutex.h"
#include "platform/gui/MessageThread.h"
#include "tests/support/Waiting.h"
#include "tools/vsthost/RecordingHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace obel {
namespace {

using vsthost::HostCall;
using vsthost::RecordingHost;
using vst2::HostOpcode;

// A host call as the plug-in made it: on which thread, and whether the host's own dispatcher call
// was still running then.
struct Notice {
    HostOpcode opcode;
    int32_t index;
    std::thread::id thread;
    bool onMessageThread;
    bool insideDispatcherCall;
};

class HostNoticesTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.setCallObserver([this](const HostCall& call) {
            const auto opcode = static_cast<HostOpcode>(call.opcode);
            if (opcode != HostOpcode::UpdateDisplay && opcode != HostOpcode::Automate) return;
            const std::lock_guard<std::mutex> lock(noticesMutex);
            notices.push_back(
                {opcode, call.index, call.thread, MessageThread::isCurrentThread(), insideDispatcherCall.load()});
        });
        RecordingHost::LoadingScope scope(host);
        plugin = std::make_unique<Obelv>(&RecordingHost::callback, kStereoVariant, makeObelvEdit);
        host.attach(plugin->getAeffect());
        ASSERT_TRUE(test::eventually([&] { return !plugin->programs().hostNotices().isHoldingBack(); }));
        const std::lock_guard<std::mutex> lock(noticesMutex);
        notices.clear();
    }
    void TearDown() override { plugin.reset(); }

    intptr_t dispatch(vst2::EffectOpcode opcode, int32_t index, intptr_t value, void* ptr) {
        vst2::AEffect* effect = plugin->getAeffect();
        insideDispatcherCall = true;
        const intptr_t answer = effect->dispatcher(effect, static_cast<int32_t>(opcode), index, value, ptr, 0.0f);
        insideDispatcherCall = false;
        return answer;
    }
    std::vector<Notice> taken() {
        const std::lock_guard<std::mutex> lock(noticesMutex);
        return notices;
    }

    RecordingHost host;
    std::unique_ptr<Obelv> plugin;
    std::atomic<bool> insideDispatcherCall{false};
    std::mutex noticesMutex;
    std::vector<Notice> notices;
};

// The host's restore holds the instance's locks while it rebuilds the program; the host hears of it
// once, on its own thread, before its call returns (it may answer by reading the chunk at once).
TEST_F(HostNoticesTest, ARestoreTellsTheHostOnceBeforeItsCallReturns) {
    void* data = nullptr;
    const intptr_t size = dispatch(vst2::EffectOpcode::GetChunk, 0, 0, &data);
    std::vector<char> chunk(static_cast<const char*>(data), static_cast<const char*>(data) + size);
    for (const vst2::EffectOpcode opcode : {vst2::EffectOpcode::SetChunk, vst2::EffectOpcode::SetProgram}) {
        {
            const std::lock_guard<std::mutex> lock(noticesMutex);
            notices.clear();
        }
        if (opcode == vst2::EffectOpcode::SetChunk)
            dispatch(opcode, 0, static_cast<intptr_t>(chunk.size()), chunk.data());
        else
            dispatch(opcode, 0, 0, nullptr);
        const std::vector<Notice> told = taken();
        ASSERT_EQ(told.size(), 1u) << "opcode " << static_cast<int>(opcode);
        EXPECT_EQ(told[0].opcode, HostOpcode::UpdateDisplay);
        EXPECT_EQ(told[0].thread, std::this_thread::get_id());
        EXPECT_TRUE(told[0].insideDispatcherCall);
        EXPECT_FALSE(plugin->programs().hostNotices().isHoldingBack());
    }
}

// The Sound MAP's program (a player's choice) reports every host parameter. Set outside a host call
// while another operation of the instance still holds its lock, the reports wait for that operation,
// then go from the message thread, each parameter once, with the value it holds: not at the end of
// the calls the host's other threads make meanwhile (its idle thread's editor idles, its audio
// thread's questions between process calls).
TEST_F(HostNoticesTest, APlayersProgramIsReportedFromTheMessageThreadOnceTheInstanceIsFree) {
    ProgramRecord program{};
    plugin->soundMap().getCurrentProgram(&program);
    *parameterWord(program, 100) = 0.375f;
    {
        const std::lock_guard<RankedRecursiveMutex> operation(plugin->programs().uiOperationMutex());
        plugin->soundMap().setCurrentProgram(&program);
        std::thread otherHostThread([this] {
            for (const vst2::EffectOpcode opcode :
                 {vst2::EffectOpcode::EditIdle, vst2::EffectOpcode::GetTailSize, vst2::EffectOpcode::Idle})
                dispatch(opcode, 0, 0, nullptr);
        });
        otherHostThread.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the message thread tries meanwhile
        EXPECT_TRUE(taken().empty()) << "a notice reached the host while the operation held its lock";
        EXPECT_TRUE(plugin->programs().hostNotices().isHoldingBack());
    }
    ASSERT_TRUE(test::eventually([&] { return !plugin->programs().hostNotices().isHoldingBack(); }));
    std::map<int32_t, int> reports;
    for (const Notice& notice : taken()) {
        EXPECT_EQ(notice.opcode, HostOpcode::Automate);
        EXPECT_TRUE(notice.onMessageThread);
        ++reports[notice.index];
    }
    EXPECT_EQ(reports.size(), static_cast<std::size_t>(kHostParameterCount));
    for (const auto& [id, count] : reports) EXPECT_EQ(count, 1) << "parameter " << id;
    const std::vector<HostCall> automation = host.callsWith(HostOpcode::Automate);
    ASSERT_FALSE(automation.empty());
    bool reported100 = false;
    for (const HostCall& call : automation)
        if (call.index == 100) reported100 = call.opt == 0.375f;
    EXPECT_TRUE(reported100);
}

}  // namespace
}  // namespace obel
