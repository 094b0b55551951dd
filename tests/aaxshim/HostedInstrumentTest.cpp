// The instrument's own VST2 build, and a third-party VST2 instrument, hosted by the shim: the
// parameters the AAX host sees, a measured note, the parameter echo, the state chunk, rejection of
// the ten-output build, and instances made while others render.
#include "aaxshim/src/AAXShim_Parameters.h"
#include "parameters/ParameterIds.h"
#include "parameters/ProgramRecord.h"
#include "tests/aaxshim/ShimFixtures.h"
#include "tests/support/AudioMeasurements.h"
#include "tools/aaxhost/AaxHost.h"
#include "tools/vsthost/PluginHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <regex>
#include <cstring>
#include <thread>

namespace obel::shimtest {
namespace {

using namespace obel::aaxhost;

// Every instance in these tests is made at this rate, and the note frames and measured windows
// below are counted in it.
constexpr double kRate = 44100.0;

// The instrument's default program with its movements taken out, so that one pitch can be
// measured: no sub-oscillator vibrato, no tuning spread, one voice per key, line II silent.
std::vector<char> SteadyProgramChunk() {
    // The program comes from the plug-in loaded directly, not through the shim, so it is the
    // instrument's own default state.
    vsthost::PluginHost plugin;
    std::string error;
    EXPECT_TRUE(plugin.load(OBEL_STEREO_PLUGIN_PATH, error)) << error;
    std::vector<char> chunk = plugin.getChunk();
    ProgramRecord record{};
    // The chunk must hold at least a whole ProgramRecord, since the record is copied out of its
    // first bytes.
    EXPECT_GE(chunk.size(), sizeof record);
    std::memcpy(&record, chunk.data(), sizeof record);
    storeParameterValue(record, 497, 1.0f);  // vibrato amount, stored inverted
    // All eight voice tunings are stored as 0.
    for (int voice = 0; voice < 8; ++voice) storeParameterValue(record, kVoiceTuneFirstId + voice, 0.0f);
    storeParameterValue(record, kZoneFirstId + 3, 1.0f);  // zone 1 assigns by rotation
    // Each of the eight patches has its own VOLUME_VCA2, the patches' parameter blocks lying 62
    // ids apart.
    for (int patch = 0; patch < 8; ++patch)
        storeParameterValue(record, patch * 62 + static_cast<int>(PatchIndex::VOLUME_VCA2), 0.0f);
    // Only the record's bytes are written back; the rest of the chunk is kept as the plug-in gave
    // it.
    std::memcpy(chunk.data(), &record, sizeof record);
    return chunk;
}

class HostedInstrument : public ShimInstances {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");
        WriteLogConf(folder, "fakehost notice\n");
        // The stereo build is installed and logging set up before the base fixture's SetUp runs.
        InstallInstrument(folder, OBEL_STEREO_PLUGIN_PATH);
        ShimInstances::SetUp();
    }
    std::unique_ptr<Instance> NewInstance() { return ShimInstances::NewInstance(static_cast<float>(kRate)); }
    // From now on the engine logs parameter updates (after the 549 creation lines).
    void LogParameterUpdates() {
        // A second configuration adds parameter debug logging, loaded into the running log so that
        // only messages from now on carry updates.
        writeBytes(folder / "updates.conf", "parameters debug\nfakehost notice\n");
        CSingleton<CLog>::Use use;
        CSingleton<CLog>::GetInstance()->LoadConf(folder / "updates.conf");
    }
    static std::vector<char> StateChunk(Instance& instance) {
        std::vector<Chunk> chunks;
        std::string error;
        EXPECT_TRUE(SaveChunks(*instance.Parameters(), chunks, error)) << error;
        // The last saved chunk is taken as the instrument's state; an empty vector when nothing
        // was saved.
        return chunks.empty() ? std::vector<char>() : chunks.back().data;
    }
};

TEST_F(HostedInstrument, ParametersAreTheInstrumentsOwn) {
    std::unique_ptr<Instance> instance = NewInstance();
    vsthost::PluginHost reference;
    std::string error;
    ASSERT_TRUE(reference.load(OBEL_STEREO_PLUGIN_PATH, error)) << error;
    AAX_IEffectParameters& parameters = *instance->Parameters();
    int32_t count = 0;
    parameters.GetNumberOfParameters(&count);
    // 550 is MasterBypassID at index 0 plus the 549 instrument parameters, whose ids are their
    // numbers as text: index n + 1 has id "n".
    ASSERT_EQ(count, 550);
    std::string id;
    parameters.GetParameterIDFromIndex(0, &id);
    EXPECT_EQ(id, "MasterBypassID");
    for (int32_t n = 0; n < 549; ++n) {
        std::string name;
        double defaultValue = -1.0;
        parameters.GetParameterIDFromIndex(n + 1, &id);
        ASSERT_EQ(id, std::to_string(n));
        parameters.GetParameterName(id.c_str(), &name);
        parameters.GetParameterDefaultNormalizedValue(id.c_str(), &defaultValue);
        EXPECT_EQ(name, reference.parameterName(n)) << n;
        // Defaults are compared exactly with the values the directly loaded plug-in reports.
        EXPECT_EQ(defaultValue, static_cast<double>(reference.getParameter(n))) << n;
    }
    const std::string log = Log();
    // The shim logs what it read from the hosted plug-in.
    EXPECT_NE(log.find("## File extension      : so\n"), std::string::npos);
    EXPECT_NE(log.find("## Vendor   : Corvane\n"), std::string::npos);
    EXPECT_NE(log.find("## Unique ID: 1329747506\n"), std::string::npos);
}

TEST_F(HostedInstrument, RestoredSteadyProgramPlaysNote69AtItsPitch) {
    std::unique_ptr<Instance> instance = NewInstance();
    std::vector<char> state = SteadyProgramChunk();
    // The restored state is the steady program's chunk followed by 58 zero bytes.
    state.resize(state.size() + 58, 0);
    std::string error;
    ASSERT_TRUE(RestoreChunks(*instance->Parameters(), {{AAX_FourCC("OBV2"), state}}, {}, error)) << error;

    // Six seconds in 512-frame blocks; the note starts at 0.5 s (frame 22050) and ends at 1.5 s
    // (frame 66150).
    const int32_t block = 512;
    const int64_t total = static_cast<int64_t>(6 * kRate);
    const int64_t noteOn = 22050, noteOff = 66150;
    std::vector<std::vector<float>> out(2);
    long untouched = 0, aux = 0;
    for (int64_t start = 0; start < total; start += block) {
        std::vector<AAX_CMidiPacket> packets;
        // Each event goes into the block holding its frame, stamped from the block's start: 22050
        // falls in the block from 22016 at offset 34, 66150 in the block from 66048 at offset 102.
        for (const auto& [frame, status] : {std::pair<int64_t, unsigned char>{noteOn, 0x90}, {noteOff, 0x80}})
            if (frame >= start && frame < start + block) {
                AAX_CMidiPacket packet;
                packet.mTimestamp = static_cast<uint32_t>(frame - start);
                packet.mLength = 3;
                packet.mData[0] = status;
                packet.mData[1] = 69;
                // The note-off carries velocity 0.
                packet.mData[2] = status == 0x90 ? 100 : 0;
                packets.push_back(packet);
            }
        RenderBlock(*instance, block, packets);
        for (int channel = 0; channel < 2; ++channel)
            out[static_cast<size_t>(channel)].insert(out[static_cast<size_t>(channel)].end(), instance->Output(channel),
                                                     instance->Output(channel) + block);
        // Outputs 2 to 33 are the 32 other channels; each of their samples must still equal
        // kSentinel, and aux counts how many were checked.
        for (int channel = 2; channel < 34; ++channel) {
            aux += block;
            untouched += std::count(instance->Output(channel), instance->Output(channel) + block, kSentinel);
        }
    }
    ASSERT_TRUE(test::allFinite(out[0]));
    ASSERT_TRUE(test::allFinite(out[1]));
    const double centreDetune = 0.0002958 * 31.5 + 0.99;
    const double expectedHz = 440.0 * centreDetune * centreDetune;  // 439.40 Hz
    // The measured window runs from 0.7 s to 1.5 s, after the 0.5 s note-on and up to its
    // note-off.
    const size_t from = static_cast<size_t>(0.7 * kRate), to = static_cast<size_t>(1.5 * kRate);
    for (const std::vector<float>& channel : out) {
        EXPECT_GT(test::toDb(test::maxAbs(channel, from, to)), -40.0);
        EXPECT_NEAR(test::strongestNear(channel, expectedHz, 3.0, 0.01, kRate, from, to), expectedHz, 0.3);
        // From 5.5 s, four seconds after the note-off, both channels must be below -90 dB.
        EXPECT_LT(test::toDb(test::maxAbs(channel, static_cast<size_t>(5.5 * kRate), channel.size())), -90.0);
    }
    // Every sample of the extra channels was left untouched.
    EXPECT_EQ(untouched, aux);
}

TEST_F(HostedInstrument, ParameterUpdatesBypassAndStateRoundTrip) {
    std::vector<char> saved;
    {
        std::unique_ptr<Instance> instance = NewInstance();
        LogParameterUpdates();
        instance->HostSetParameter("12", 0.25);
        instance->HostSetParameter("12", 0.25);  // equal to the instrument's value now: not forwarded
        // Bypassed, so output 0 must equal input 0 sample for sample.
        instance->HostSetParameter("MasterBypassID", 1.0);
        instance->inputToneHz = 441.0;
        RenderBlock(*instance, 256);
        EXPECT_EQ(std::vector<float>(instance->Output(0), instance->Output(0) + 256),
                  std::vector<float>(instance->Input(0), instance->Input(0) + 256));
        // Output 1 must match a sine of amplitude 0.5: its RMS is 0.5 / √2 ≈ 0.354, about -9.0 dB.
        EXPECT_NEAR(test::toDb(test::rms(std::vector<float>(instance->Output(1), instance->Output(1) + 256))),
                    test::toDb(0.5 / std::sqrt(2.0)), 0.3);
        saved = StateChunk(*instance);
        // The saved state chunk has a fixed size of 5454 bytes.
        EXPECT_EQ(saved.size(), 5454u);
    }
    std::string log = Log();
    // Of the three sets, only the first change of "12" reaches the instrument as an update; the
    // repeated equal value and the bypass add none.
    EXPECT_EQ(Count(log, "Update parameter "), 1u) << log;
    // The leading space keeps the match to a whole log message, not a longer word that ends in
    // these letters.
    EXPECT_NE(log.find(" Update parameter "), std::string::npos);

    // The log text so far is remembered, so that only the restored instance's lines are counted
    // below.
    const size_t logStart = captured.Text().size();
    std::unique_ptr<Instance> restored = NewInstance();
    LogParameterUpdates();
    std::string error;
    ASSERT_TRUE(RestoreChunks(*restored->Parameters(), {{AAX_FourCC("OBV2"), saved}}, {}, error)) << error;
    double value = 0.0;
    restored->Parameters()->GetParameterNormalizedValue("12", &value);
    EXPECT_EQ(value, 0.25);
    IFakeHost* adapter = Shim(*restored).GetFakeHost();
    // Each of the 549 AAX values must equal the value the hosted instrument reports through the
    // fake host.
    for (int32_t n = 0; n < 549; ++n) {
        std::string name;
        float hosted = -1.0f;
        ASSERT_TRUE(adapter->GetParameterInfo(n, name, hosted));
        restored->Parameters()->GetParameterNormalizedValue(std::to_string(n).c_str(), &value);
        EXPECT_EQ(value, static_cast<double>(hosted)) << n;
    }
    // Saving again right after the restore gives the same bytes.
    EXPECT_EQ(StateChunk(*restored), saved);
    restored.reset();
    log = Log().substr(logStart);
    // The restore forwarded no parameter update to the instrument.
    EXPECT_EQ(Count(log, "Update parameter "), 0u);
}

// A project the host restores (its own chunk and the instrument's) asks nothing of the host: the
// AAX parameters hold the restored values at once, before any echo could bring them.
TEST_F(HostedInstrument, ARestoredProjectIsNoRequestToTheHost) {
    std::vector<Chunk> project;
    std::string error;
    {
        std::unique_ptr<Instance> instance = NewInstance();
        instance->HostSetParameter("12", 0.25);
        ASSERT_TRUE(SaveChunks(*instance->Parameters(), project, error)) << error;
    }
    // In queued mode echoes wait in pendingEchoes instead of being applied, so an empty queue and
    // no controller calls show that the restore asked the host for nothing.
    std::unique_ptr<Instance> restored = ShimInstances::NewInstance(static_cast<float>(kRate), EchoMode::Queued);
    ASSERT_TRUE(RestoreChunks(*restored->Parameters(), project, {}, error)) << error;
    EXPECT_EQ(restored->controllerCalls, std::vector<std::string>{});
    EXPECT_TRUE(restored->pendingEchoes.empty());
    IFakeHost* adapter = Shim(*restored).GetFakeHost();
    for (int32_t n = 0; n < 549; ++n) {
        std::string name;
        float hosted = -1.0f;
        double value = -1.0;
        ASSERT_TRUE(adapter->GetParameterInfo(n, name, hosted));
        restored->Parameters()->GetParameterNormalizedValue(std::to_string(n).c_str(), &value);
        EXPECT_EQ(value, static_cast<double>(hosted)) << n;
    }
    // The instrument state saves back as the project's last chunk.
    EXPECT_EQ(StateChunk(*restored), project.back().data);
    double value = 0.0;
    restored->Parameters()->GetParameterNormalizedValue("12", &value);
    EXPECT_EQ(value, 0.25);
}

TEST_F(HostedInstrument, TheTenOutputBuildIsRejectedCleanly) {
    // The ten-output build replaces the stereo build installed by SetUp.
    InstallInstrument(folder, OBEL_TEN_OUTPUT_PLUGIN_PATH);
    for (int round = 0; round < 10; ++round) {
        // Each round constructs the shim's parameters anew, and each must find no fake host.
        AAXShim_Parameters parameters;
        EXPECT_EQ(parameters.GetFakeHost(), nullptr);
    }
    // The warning with the ten-output build's id is logged once per round, ten times in all.
    EXPECT_EQ(
        Count(Log(),
              "WARNING !!! AAX Plugins product ID different of VST unique id \n[LOG] ## VSTUniqueID = 1329745202"),
        10u);
}

TEST_F(HostedInstrument, InstancesComeAndGoWhileTwoRender) {
    std::unique_ptr<Instance> first = NewInstance();
    std::unique_ptr<Instance> second = NewInstance();
    std::atomic<bool> stop{false};
    // Each thread prepares a 128-frame block holding a note-on for key 60, then renders that
    // instance until stop is set.
    const auto render = [&](Instance* instance) {
        AAX_CMidiPacket note;
        note.mLength = 3;
        note.mData[0] = 0x90;
        note.mData[1] = 60;
        note.mData[2] = 100;
        instance->PrepareBlock(128, {note}, kSentinel);
        while (!stop.load()) RenderBatch(collection.Result().renderProc, {instance});
    };
    std::thread a(render, first.get()), b(render, second.get());
    // Three instances are made and destroyed on the test thread while both others render.
    for (int i = 0; i < 3; ++i) NewInstance().reset();
    stop.store(true);
    a.join();
    b.join();
    const std::vector<float> out(first->Output(0), first->Output(0) + 128);
    // The rendered output must be finite after the instances came and went.
    EXPECT_TRUE(test::allFinite(out));
}

// RMS in dBFS of output channel of instance 1 in aaxhost's render report; NaN when not reported.
double ReportedRmsDb(const std::string& render, int channel) {
    // For channel 0 this matches "instance 1 channel 0: rms -12.3 dBFS"; the " +" parts allow the
    // padding the report puts before the numbers.
    const std::regex line("instance 1 channel +" + std::to_string(channel) + R"(: rms +(-?[\d.]+) dBFS)");
    std::smatch found;
    // NaN fails every comparison, so a missing line fails the EXPECT_GT below.
    return std::regex_search(render, found, line) ? std::stod(found[1].str()) : std::nan("");
}

// A saved project plays whatever order its chunks come back in, and without its 'OBV2' chunk it
// plays the instrument's current state: no restore leaves the instance muted.
TEST(HostedProject, ChunksInAnyOrderOrWithoutTheStateRenderSound) {
    TempFolder folder;
    fs::create_directories(folder / "a");
    fs::copy_file(OBEL_AAXSHIM_PATH, folder / "a/aaxshim.so");
    InstallInstrument(folder, OBEL_STEREO_PLUGIN_PATH);
    // DISPLAY is removed from the host's environment, and HOME points at the temporary folder.
    const std::string environment = "-u DISPLAY " + HomeEnvironment(folder);
    const std::string host = std::string(OBEL_AAXHOST_PATH) + " ";
    const std::string shim = Quote(folder / "a/aaxshim.so");
    const std::string saved = folder / "saved.aaxp";
    // The host saves a project with the shim in it; its output is shown if the project cannot be
    // read.
    const std::string save = shimtest::Run(environment, host + "save " + shim + " " + Quote(saved));
    std::vector<Chunk> chunks;
    std::string error;
    ASSERT_TRUE(ReadProject(saved, chunks, error)) << error << save;
    // A saved project holds two chunks, 'Prms' first and 'OBV2' second.
    ASSERT_EQ(chunks.size(), 2u);
    ASSERT_EQ(chunks[0].id, AAX_FourCC("Prms"));
    ASSERT_EQ(chunks[1].id, AAX_FourCC("OBV2"));
    const struct {
        const char* name;
        std::vector<Chunk> chunks;
    } cases[] = {
        {"as saved", chunks},
        {"'OBV2' before 'Prms'", {chunks[1], chunks[0]}},
        {"'Prms' alone", {chunks[0]}},
        {"'OBV2' alone", {chunks[1]}},
    };
    // Each case writes its chunks as a project, restores it in a render with a 0.2 s tail, and
    // needs both channels above -50 dBFS.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string project = folder / "project.aaxp";
        ASSERT_TRUE(WriteProject(project, c.chunks, error)) << error;
        const std::string render =
            shimtest::Run(environment, host + "render " + shim + " " + Quote(folder / "out.wav") +
                                           " --tail 0.2 --restore " + Quote(project));
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_GT(ReportedRmsDb(render, channel), -50.0) << channel << "\n" << render;
    }
}

// A third-party instrument through a shim built with its constants.
TEST(HostedThirdParty, KarsThroughItsShim) {
    TempFolder folder;
    fs::create_directories(folder / "a");
    fs::create_directories(folder / ".vst");
    fs::copy_file(OBEL_AAXSHIM_KARS_PATH, folder / "a/aaxshim_kars.so");
    // The third-party plug-in is linked from the system install into the folder's .vst.
    fs::create_symlink("/usr/lib/vst/Kars-vst.so", folder / ".vst/Kars-vst.so");
    const std::string log = folder / "log.txt";
    // The shim logs into the temporary folder, where the vendor, version and id are looked for
    // below.
    writeBytes(folder / "a/log.conf", "OutputFile " + log + "\nfakehost notice\n");
    const std::string environment = HomeEnvironment(folder);
    const std::string shim = Quote(folder / "a/aaxshim_kars.so");
    const std::string params = shimtest::Run(environment, std::string(OBEL_AAXHOST_PATH) + " params " + shim);
    // The host must list the plug-in's four parameters.
    EXPECT_NE(params.find("4 parameters"), std::string::npos) << params;
    const std::string text = readBytes(log);
    EXPECT_NE(text.find("## Vendor   : falkTX\n"), std::string::npos) << text;
    EXPECT_NE(text.find("## Version  : V1.1.0\n"), std::string::npos);
    EXPECT_NE(text.find("## Unique ID: 1145795187\n"), std::string::npos);

    const std::string render = shimtest::Run(environment, std::string(OBEL_AAXHOST_PATH) + " render " + shim + " " +
                                                              Quote(folder / "k.wav") + " --tail 0.5");
    const std::vector<std::string> lines = Lines(render);
    // Two spaces: the report pads channel numbers to a fixed width.
    const size_t output0 = FindLine(lines, "instance 1 channel  0:");
    const size_t output1 = FindLine(lines, "instance 1 channel  1:");
    ASSERT_NE(output0, std::string::npos) << render;
    ASSERT_NE(output1, std::string::npos);
    // Channel 0 must have been written in full: no sample still untouched.
    EXPECT_NE(lines[output0].find("untouched 0 of"), std::string::npos) << lines[output0];
    // The level is parsed from the text after "rms".
    const double rmsDb = std::atof(lines[output0].substr(lines[output0].find("rms") + 3).c_str());
    EXPECT_GT(rmsDb, -60.0) << lines[output0];
    const std::string counts = lines[output1].substr(lines[output1].find("untouched ") + 10);
    // Channel 1 must be left entirely untouched: in "untouched 22050 of 22050" the number before "
    // " must equal the rest after "of ".
    EXPECT_EQ(counts.substr(0, counts.find(' ')), counts.substr(counts.find("of ") + 3)) << lines[output1];

    const std::string save =
        shimtest::Run(environment, std::string(OBEL_AAXHOST_PATH) + " save " + shim + " " + Quote(folder / "k.aaxp"));
    // The saved project holds an 'OBV2' chunk of 58 bytes for this plug-in.
    EXPECT_NE(save.find("chunk 'OBV2' (1329747506): 58 bytes"), std::string::npos) << save;
}

// The instrument's own editor inside the AAX host's window.
TEST(HostedEditor, InstrumentEditorInTheHostWindow) {
    TempFolder folder;
    fs::create_directories(folder / "a");
    fs::copy_file(OBEL_AAXSHIM_PATH, folder / "a/aaxshim.so");
    fs::copy_file(OBEL_STEREO_PLUGIN_PATH, folder / "a/Obel V2.so");
    const std::string log = folder / "log.txt";
    // The shim writes its log, with gui messages, into the temporary folder.
    writeBytes(folder / "a/log.conf", "OutputFile " + log + "\ngui info\n");
    const std::string environment = HomeEnvironment(folder);
    int exitCode = -1;
    const std::string output =
        RunUnderDisplay(environment,
                        std::string(OBEL_AAXHOST_PATH) + " gui " + Quote(folder / "a/aaxshim.so") +
                            " --seconds 1.5 --screenshot " + Quote(folder / "editor.png"),
                        &exitCode);
    // The host runs the editor for 1.5 s under a display and takes a screenshot; it must exit with
    // 0.
    EXPECT_EQ(exitCode, 0) << output;
    // The editor's size, 1008 x 608, must reach the container, the child window and the screenshot
    // alike.
    EXPECT_NE(output.find("size with the container: 1008 x 608\n"), std::string::npos) << output;
    EXPECT_NE(output.find("container sized to 1008 x 608\n"), std::string::npos) << output;
    EXPECT_TRUE(std::regex_search(output, std::regex(R"(child window 0x[0-9a-f]+ 1008x608\n)"))) << output;
    EXPECT_NE(output.find(": 1008 x 608, centre "), std::string::npos) << output;
    // The instrument sets its view size once.
    EXPECT_EQ(Count(readBytes(log), "VST2 - TimerWakeup set view size to 1008x608\n"), 1u);
}

// An editor no one here wrote, inside the host's window.
TEST(HostedThirdParty, NekobiEditorInTheHostWindow) {
    TempFolder folder;
    fs::create_directories(folder / "a");
    fs::create_directories(folder / ".vst");
    fs::copy_file(OBEL_AAXSHIM_NEKOBI_PATH, folder / "a/aaxshim_nekobi.so");
    fs::create_symlink("/usr/lib/vst/Nekobi-vst.so", folder / ".vst/Nekobi-vst.so");
    const std::string environment = HomeEnvironment(folder);
    const std::string shot = folder / "nekobi.png";
    int exitCode = -1;
    const std::string output =
        RunUnderDisplay(environment,
                        std::string(OBEL_AAXHOST_PATH) + " gui " + Quote(folder / "a/aaxshim_nekobi.so") +
                            " --seconds 1 --screenshot " + Quote(shot),
                        &exitCode);
    // The host runs this editor for 1 s under a display and must exit with 0.
    EXPECT_EQ(exitCode, 0) << output;
    // The container is sized exactly once, to 636 x 108.
    EXPECT_EQ(Count(output, "container sized to"), 1u) << output;
    EXPECT_NE(output.find("container sized to 636 x 108\n"), std::string::npos) << output;
    EXPECT_NE(output.find("child window "), std::string::npos) << output;
    // the host window's own grey does not show through: the editor drew its panel
    const std::vector<std::string> lines = Lines(output);
    // The host's screenshot report line is looked up, and the screenshot file must exist.
    const size_t screenshot = FindLine(lines, "screenshot ");
    ASSERT_NE(screenshot, std::string::npos) << output;
    EXPECT_EQ(lines[screenshot].find("0xFF202020"), std::string::npos) << lines[screenshot];
    EXPECT_TRUE(fs::exists(shot));
}

}  // namespace
}  // namespace obel::shimtest
