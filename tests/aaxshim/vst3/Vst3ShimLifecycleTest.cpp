// Shims of kind vst3 loaded and unloaded again and again with their fixture modules: instances
// started, rendered with MIDI, their editor opened and closed, their state saved and restored.
// Built without JUCE so that it runs under the sanitizers as well.
#include "tests/aaxshim/ShimTestSupport.h"
#include "tools/aaxhost/AaxHost.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace obel::aaxhost;
using obel::shimtest::CapturedCout;
using obel::test::TempFolder;
using obel::test::writeBytes;
namespace fs = std::filesystem;

// Five three-byte messages are spaced 70 frames apart, at 0, 70, 140, 210 and 280. A 128-frame
// block therefore holds only the first two timestamps, while the 700-frame block holds all five.
// The program change also carries mLength 3, with a zero third byte.
std::vector<AAX_CMidiPacket> Packets() {
    std::vector<AAX_CMidiPacket> packets;
    const unsigned char messages[][3] = {{0x90, 60, 100}, {0xB0, 1, 64}, {0xE0, 0, 0x40}, {0xC0, 5, 0}, {0x80, 60, 0}};
    uint32_t timestamp = 0;
    for (const auto& message : messages) {
        AAX_CMidiPacket packet;
        packet.mTimestamp = timestamp;
        timestamp += 70;
        packet.mLength = 3;
        std::copy(message, message + 3, packet.mData);
        packets.push_back(packet);
    }
    return packets;
}

}  // namespace

// Each of the four fixtures goes through ten full rounds: load, describe, start, render, open and
// close the editor, save and restore state. After each round the module must report 0 from
// CanUnloadNow.
TEST(Vst3ShimLifecycle, TenLoadToUnloadRoundsPerModule) {
    TempFolder folder;
    const char* fixtures[] = {"vst3fix_main", "vst3fix_combined", "vst3fix_order", "vst3fix_nofactory"};
    fs::create_directories(folder / ".vst3");
    // The bundles are linked into the temporary home's .vst3 folder, because HOME is set to that
    // folder below.
    for (const char* fixture : fixtures)
        fs::create_directory_symlink(std::string(OBEL_VST3_FIXTURE_ROOT) + "/" + fixture + ".vst3",
                                     folder / (std::string(".vst3/") + fixture + ".vst3"));
    // HOME and XDG_DATA_DIRS point into the temporary folder, so the shim reads the log.conf
    // written below. DISPLAY is removed so no X server is involved.
    setenv("HOME", folder.path.c_str(), 1);
    setenv("XDG_DATA_DIRS", (folder / "pd").c_str(), 1);
    unsetenv("DISPLAY");
    // "fakehost" stays off: its failed id check would throw for the fixture whose id is unlike its index.
    writeBytes(folder / "pd/Corvane/log.conf", "midi debug\ngui debug\nprocess debug\n");
    CapturedCout captured;
    for (const char* fixture : fixtures)
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(std::string(fixture) + " round " + std::to_string(round));
            // The module is declared inside the loop, so it is destroyed at the end of each round.
            ShimModule module;
            std::string error;
            ASSERT_TRUE(module.Load(std::string(OBEL_VST3_SHIM_DIR) + "/aaxshim_" + fixture + ".so", error)) << error;
            const Description d = module.Describe();
            ASSERT_EQ(d.result, AAX_SUCCESS);
            {
                Instance instance(d.createParameters(), d, 48000.0f);
                ASSERT_EQ(instance.Initialize(), AAX_SUCCESS);
                for (int block = 0; block < 3; ++block) {
                    // Block sizes run 128, 700, 128, so packet timestamps fall both inside and
                    // beyond the block length.
                    instance.PrepareBlock(block == 1 ? 700 : 128, Packets(), 0.0f);
                    RenderBatch(d.renderProc, {&instance});
                }
                std::unique_ptr<AAX_IEffectGUI> gui(d.createGUI());
                RecordingViewContainer container(0x4321);
                gui->Initialize(instance.Parameters());
                gui->SetViewContainer(&container);
                gui->TimerWakeup();
                // The same container is set twice and then cleared, which exercises re-attaching
                // and detaching the view.
                gui->SetViewContainer(&container);
                gui->SetViewContainer(nullptr);
                gui->Uninitialize();
                std::vector<Chunk> chunks;
                ASSERT_TRUE(SaveChunks(*instance.Parameters(), chunks, error)) << error;
                ASSERT_TRUE(RestoreChunks(*instance.Parameters(), chunks, {}, error)) << error;
            }
            EXPECT_EQ(module.CanUnloadNow(), 0);
        }
}
