// The built shim library seen from outside: its exports, the description a host reads, its
// parameters, the render callback's bypass, mute and pass-through, the GUI object without a
// hosted plug-in, and where it finds log.conf and writes its log.
#include "tests/aaxshim/ShimTestSupport.h"
#include "tests/support/AudioMeasurements.h"
#include "tools/aaxhost/AaxHost.h"
#include "tools/hostfiles/ElfSymbols.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include <sys/stat.h>

namespace obel::shimtest {
namespace {

using namespace obel::aaxhost;

// Paths of the built shim and of the aaxhost tool, both given to the build as macros.
const std::string kShim = OBEL_AAXSHIM_PATH;
const std::string kAaxHost = OBEL_AAXHOST_PATH;

// A copy of the shim in its own folder, with the environment pointing into the same temp folder.
struct ShimCopy {
    // The shim copy sits two folders deep, in a/b, so that tests can put log.conf or libraries
    // beside it while the locator's parent and root candidates still fall inside the temp folder.
    ShimCopy() {
        fs::create_directories(folder / "a/b");
        fs::copy_file(kShim, path);
    }
    // Runs aaxhost from the temp folder, or from the given folder inside it.
    std::string Run(const std::string& arguments, int* exitCode = nullptr, const std::string& within = "") const {
        // An empty within means the temp folder itself; anything else is a folder relative to it,
        // such as "a/b" or "work".
        const std::string from = within.empty() ? folder.path : folder / within;
        // a host held up (by a pipe it opened, say) fails the test instead of stalling it
        return shimtest::Run(HomeEnvironment(folder),
                             "sh -c " + Quote("cd " + from + " && timeout 60 " + kAaxHost + " " + arguments), exitCode);
    }
    // The same, with the host's standard error apart in errors.
    std::string RunApart(const std::string& arguments, std::string& errors, int* exitCode = nullptr,
                         const std::string& within = "") const {
        // The redirection is appended to the arguments, so inside the sh -c command it applies to
        // aaxhost alone, not to the cd before it.
        const std::string errorFile = folder / "stderr.txt";
        fs::remove(errorFile);
        const std::string output = Run(arguments + " 2>" + errorFile, exitCode, within);
        // Read once Run has returned, with the host already finished.
        errors = readBytes(errorFile);
        return output;
    }
    TempFolder folder;
    // A plain file name, so the bare-name commands run from a/b can find it.
    std::string path = folder / "a/b/aaxshim.so";
};

const std::string kFixtureDir = OBEL_FIXTURE_DIR;

// A copy of a fixture library at path, cut to its first bytes when cut is given.
void CopyLibrary(const std::string& fixture, const std::string& path, size_t cut = 0) {
    // The parent folder is made first, since the path may lie in a folder not yet created, such as
    // .vst under the temp home.
    fs::create_directories(fs::path(path).parent_path());
    std::string bytes = readBytes(kFixtureDir + "/" + fixture + ".so");
    // A cut of zero keeps the whole file; any other value truncates it. For example, 4096 keeps
    // only the first 4 KiB, which the loader reports as cut short.
    if (cut != 0) bytes.resize(cut);
    writeBytes(path, bytes);
}

// Each test gets its own home folder and a loaded shim module; if Load fails, SetUp stops the test
// with the loader's message.
class ShimOutside : public testing::Test {
protected:
    void SetUp() override {
        UseHome(folder);
        std::string error;
        ASSERT_TRUE(module.Load(kShim, error)) << error;
    }
    TempFolder folder;
    ShimModule module;
};

// The shim's defined dynamic symbols, read from its ELF file, are compared with the AAX export
// names as sets. Sorting both makes order irrelevant, while a missing or extra symbol still fails.
TEST_F(ShimOutside, ExportsExactlyTheSevenEntryPoints) {
    std::vector<std::string> names;
    std::string error;
    ASSERT_TRUE(vsthost::definedDynamicSymbols(kShim, names, error)) << error;
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected(std::begin(kAAX_ACFExportNames), std::end(kAAX_ACFExportNames));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

TEST_F(ShimOutside, DescribesOneInstrumentWithItsStemsNodesAndProperties) {
    // Describe runs the shim's description entry point against a recording collection, and the
    // test then checks each value a host reads from it.
    const Description d = module.Describe();
    EXPECT_EQ(d.result, AAX_SUCCESS);
    EXPECT_EQ(d.effectId, "com.corvane.aax.Obel-V2");
    EXPECT_EQ(d.name, "Obel V2");
    EXPECT_EQ(d.category, 0x800u);
    EXPECT_EQ(d.manufacturer, "Corvane");
    EXPECT_EQ(d.package, "Obel V2");
    EXPECT_EQ(d.packageVersion, 1u);
    // Keys are field indices and values are the recorder's text for each field; the whole map must
    // match, so an added or dropped field fails.
    const std::map<int32_t, std::string> fields = {
        {0, "data-in port size 4 type 1"},
        {1, "sample rate"},
        {2, "MIDI node type 0 \"Obel V2\" mask 0xFFFF"},
        {3, "MIDI node type 1 \"Obel V2\" mask 0xFFFF"},
        {4, "MIDI node type 3 \"Obel V2\" mask 0xFFFF"},
        {5, "audio input"},
        {6, "audio output"},
        {7, "buffer length"},
        {8, "private data size 8 options 0"},
    };
    EXPECT_EQ(d.fields, fields);
    // The private data holds one pointer, so its size follows the platform, for example 8 on a
    // 64-bit build.
    EXPECT_EQ(d.privateDataSize, static_cast<int32_t>(sizeof(void*)));
    ASSERT_EQ(d.stems.size(), 16u);
    // Stems are named by index, OutputStem_0 to OutputStem_15.
    for (size_t i = 0; i < d.stems.size(); ++i) {
        EXPECT_EQ(d.stems[i].first, "OutputStem_" + std::to_string(i));
        EXPECT_EQ(d.stems[i].second, 65538);
    }
    // This is the channel count the render test below walks through.
    EXPECT_EQ(d.OutputChannels(), 34);
    // Compared as an ordered list of pairs, so the order in which the shim sets the properties is
    // part of the check.
    const std::vector<std::pair<AAX_CPropertyID, AAX_CPropertyValue>> properties = {
        {11, 1131377270}, {12, 1329747506}, {60, 1},          {151, 0},
        {51, 65538},      {52, 65538},      {13, 1329747506}, {58, 2147483647}};
    EXPECT_EQ(d.properties, properties);
    EXPECT_NE(d.createParameters, nullptr);
    EXPECT_NE(d.createGUI, nullptr);
    EXPECT_NE(d.renderProc, nullptr);
    // the procs come after the component is complete
    const auto at = [&](const std::string& call) {
        return std::find(d.calls.begin(), d.calls.end(), call) - d.calls.begin();
    };
    EXPECT_LT(at("AddProcessProc_Native"), at("AddComponent"));
    EXPECT_LT(at("AddComponent"), at("AddProcPtr 0"));
    EXPECT_LT(at("AddProcPtr 0"), at("AddProcPtr 1"));
}

// Each case injects one fault into the recording collection. By position, the DescriptionFaults
// fields are: no effect descriptor, no component descriptor, no property map, and the result
// AddEffect returns.
TEST_F(ShimOutside, DescriptionFailures) {
    const struct {
        const char* name;
        DescriptionFaults faults;
        AAX_Result result;
        bool effectAdded;
        bool properties;
    } cases[] = {
        {"no effect descriptor", {true, false, false, AAX_SUCCESS}, AAX_ERROR_NULL_OBJECT, false, false},
        {"no component descriptor", {false, true, false, AAX_SUCCESS}, AAX_ERROR_NULL_OBJECT, false, false},
        {"no property map", {false, false, true, AAX_SUCCESS}, AAX_SUCCESS, true, false},
        {"AddEffect refuses", {false, false, false, -20010}, -20010, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The four cases give three outcomes. Without a descriptor the result is a null-object
        // error and nothing is added. Without a property map the call succeeds with the effect
        // added, but with no properties and no render proc. When AddEffect refuses, its -20010
        // comes back even though everything else was recorded.
        const Description d = module.Describe(c.faults);
        EXPECT_EQ(d.result, c.result);
        EXPECT_EQ(!d.effectId.empty(), c.effectAdded);
        EXPECT_EQ(!d.properties.empty(), c.properties);
        // Properties and the render proc are present or absent together, so one flag covers both.
        EXPECT_EQ(d.renderProc != nullptr, c.properties);
        // the collection is named whatever happened
        EXPECT_EQ(d.manufacturer, "Corvane");
        EXPECT_EQ(d.package, "Obel V2");
        EXPECT_EQ(d.packageVersion, 1u);
    }
}

// aaxhost describe runs on a copy of the shim. Each search starts from the previous match, so the
// three lines must appear in this order.
TEST_F(ShimOutside, StandardOutputLinesInOrder) {
    ShimCopy shim;
    int exitCode = -1;
    const std::vector<std::string> lines = Lines(shim.Run("describe " + Quote(shim.path), &exitCode));
    EXPECT_EQ(exitCode, 0);
    const size_t entry = FindLine(lines, " Entry point on our plugin Obel V2 ");
    const size_t effect = FindLine(lines, " AAXShim_GetPlugInDescription Obel V2 ", entry);
    const size_t component = FindLine(lines, " AAXShim_DescribeAlgorithmComponent Obel V2 ", effect);
    EXPECT_NE(entry, std::string::npos);
    EXPECT_NE(effect, std::string::npos);
    EXPECT_NE(component, std::string::npos);
}

// A bare file name is the shim in the current folder, as one types it in the build folder.
TEST_F(ShimOutside, BareFileNameIsTheShimInTheCurrentFolder) {
    ShimCopy shim;
    // Run from a/b with only the file name, both commands must load the copy found there.
    for (const char* command : {"describe aaxshim.so", "params aaxshim.so"}) {
        SCOPED_TRACE(command);
        int exitCode = -1;
        const std::string output = shim.Run(command, &exitCode, "a/b");
        EXPECT_EQ(exitCode, 0) << output;
        // A "cannot load" line would mean the bare name was not resolved against the current
        // folder.
        EXPECT_EQ(output.find("cannot load"), std::string::npos) << output;
        EXPECT_NE(output.find(" AAXShim_DescribeAlgorithmComponent Obel V2 "), std::string::npos) << output;
    }
}

// Project files: what was saved reads back; a damaged one, a folder or a missing file is an error
// with the path, not a crash.
TEST_F(ShimOutside, ProjectFilesRoundTripAndDamagedOnesAreRefused) {
    // The second chunk holds a zero byte and 0x7f, so the round trip checks raw bytes rather than
    // text.
    const std::vector<Chunk> chunks = {{AAX_FourCC("Prms"), {'a', 'b'}}, {AAX_FourCC("OBV2"), {'\0', '\x7f', 'c'}}};
    const std::string saved = folder / "saved.aaxp";
    std::string error;
    ASSERT_TRUE(WriteProject(saved, chunks, error)) << error;
    std::vector<Chunk> read;
    ASSERT_TRUE(ReadProject(saved, read, error)) << error;
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].id, AAX_FourCC("OBV2"));
    EXPECT_EQ(read[1].data, chunks[1].data);

    // The saved file's bytes are the starting point for the damaged cases.
    const std::string text = readBytes(saved);
    fs::create_directories(folder / "folder.aaxp");
    const struct {
        const char* name;
        std::string contents;  // empty: not written
        const char* error;
    } cases[] = {
        {"folder.aaxp", "", "cannot read"},
        {"missing.aaxp", "", "cannot open"},
        {"other.aaxp", "RIFF" + text.substr(4), "is not a project file"},
        {"cut.aaxp", text.substr(0, text.size() - 1), "is cut short"},
    };
    // A folder fails on reading and a missing file fails on opening. "RIFF" written over the first
    // four bytes leaves a file of the right shape with another tag, and dropping the last byte
    // leaves one cut short.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder / c.name;
        // Empty contents are not written, so missing.aaxp stays absent and folder.aaxp stays the
        // folder made above.
        if (!c.contents.empty()) writeBytes(path, c.contents);
        error.clear();
        EXPECT_FALSE(ReadProject(path, read, error));
        // Every error must name the path, along with the reason the case expects.
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// The temp home holds no instrument, so the parameters object exposes only the master bypass.
TEST_F(ShimOutside, WithoutHostedPluginOnlyTheMasterBypassExists) {
    const Description d = module.Describe();
    Instance instance(d.createParameters(), d, 44100.0f);
    ASSERT_EQ(instance.Initialize(), AAX_SUCCESS);
    AAX_IEffectParameters& parameters = *instance.Parameters();
    int32_t count = 0;
    parameters.GetNumberOfParameters(&count);
    ASSERT_EQ(count, 1);
    std::string id, name;
    int32_t steps = 0;
    AAX_EParameterType type = AAX_eParameterType_Continuous;
    // The id is fetched by index, and name, steps and type are then queried by that id.
    parameters.GetParameterIDFromIndex(0, &id);
    parameters.GetParameterName(id.c_str(), &name);
    parameters.GetParameterNumberOfSteps(id.c_str(), &steps);
    parameters.GetParameterType(id.c_str(), &type);
    EXPECT_EQ(id, "MasterBypassID");
    EXPECT_EQ(name, "Master Bypass");
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(type, AAX_eParameterType_Discrete);
    // the bypass packet follows the parameter
    EXPECT_EQ(instance.HostSetParameter("MasterBypassID", 1.0), AAX_SUCCESS);
    EXPECT_EQ(instance.bypassPacket, 1);
    EXPECT_EQ(instance.HostSetParameter("MasterBypassID", 0.0), AAX_SUCCESS);
    EXPECT_EQ(instance.bypassPacket, 0);
    // 'OBV2' is listed last, and empty
    int32_t chunks = 0;
    AAX_CTypeID last = 0;
    parameters.GetNumberOfChunks(&chunks);
    // Two chunks in all, and the one at index 1 is 'OBV2'.
    ASSERT_EQ(chunks, 2);
    parameters.GetChunkIDFromIndex(1, &last);
    EXPECT_EQ(last, AAX_FourCC("OBV2"));
    // size starts at 99, so a call that left it untouched would not pass as empty.
    uint32_t size = 99;
    parameters.GetChunkSize(last, &size);
    EXPECT_EQ(size, 0u);
}

// Each value names one way an instance is set up before the render in the test below.
enum class RenderSetup {
    Bypassed,
    NoPrivateBlock,
    NoAdapter,
    NullInPrivateBlock,
    BaseChunkRestored,
    BaseThenStateRestored,
};

// Samples of a channel still holding the sentinel.
long Untouched(const float* samples, int frames) { return std::count(samples, samples + frames, kSentinel); }

// For every case, three instances render one 256-frame batch with their outputs pre-filled with
// the sentinel. Each output is then checked as untouched, silent or, for bypass, a copy of the
// input.
TEST_F(ShimOutside, RenderCallbackBypassesMutesOrLeavesOutputs) {
    const Description d = module.Describe();
    ASSERT_NE(d.renderProc, nullptr);
    struct Case {
        const char* name;
        RenderSetup setup;
        int firstZeroed;  // outputs [firstZeroed, lastZeroed) are silent, the rest untouched (bypass aside)
        int lastZeroed;
    } const cases[] = {
        {"bypass copies the inputs", RenderSetup::Bypassed, 0, 0},
        {"no private block", RenderSetup::NoPrivateBlock, 0, 0},
        {"no hosted plug-in", RenderSetup::NoAdapter, 0, 0},
        {"parameter object not yet set", RenderSetup::NullInPrivateBlock, 0, 32},
        // a project without 'OBV2' plays the instrument's state (here: none, outputs as given)
        {"base chunk restored alone", RenderSetup::BaseChunkRestored, 0, 0},
        {"base chunk then 'OBV2' restored", RenderSetup::BaseThenStateRestored, 0, 0},
    };
    // At 44100 Hz a 441 Hz input tone has a period of exactly 100 frames, so 256 frames carry 2.56
    // periods.
    constexpr int kFrames = 256;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<Instance>> instances;
        std::vector<Instance*> batch;
        for (int i = 0; i < 3; ++i) {
            // The last argument decides whether the instance gets a private block; it is false
            // only in the NoPrivateBlock case.
            instances.push_back(std::make_unique<Instance>(d.createParameters(), d, 44100.0f, EchoMode::Synchronous,
                                                           c.setup != RenderSetup::NoPrivateBlock));
            Instance& instance = *instances.back();
            ASSERT_EQ(instance.Initialize(), AAX_SUCCESS);
            instance.inputToneHz = 441.0;
            std::vector<Chunk> chunks;
            std::string error;
            // The chunks are saved right after Initialize, so they hold the initial state, which
            // the restore cases feed back.
            ASSERT_TRUE(SaveChunks(*instance.Parameters(), chunks, error)) << error;
            if (c.setup == RenderSetup::Bypassed) instance.HostSetParameter("MasterBypassID", 1.0);
            // In this case outputs 0 to 31 must come back silent, while 32 and 33 keep the
            // sentinel.
            if (c.setup == RenderSetup::NullInPrivateBlock) instance.SetPrivateBlockToNull();
            if (c.setup == RenderSetup::BaseChunkRestored) {
                // Following the case names, only the base parameters chunk is restored here, while
                // the empty list in the next case restores the base chunk and then 'OBV2'.
                ASSERT_TRUE(RestoreChunks(*instance.Parameters(), chunks, {kAAX_ParametersChunkID}, error)) << error;
            }
            if (c.setup == RenderSetup::BaseThenStateRestored) {
                ASSERT_TRUE(RestoreChunks(*instance.Parameters(), chunks, {}, error)) << error;
            }
            batch.push_back(&instance);
        }
        // All three are prepared before one RenderBatch, so the callback sees them as a single
        // batch.
        for (Instance* instance : batch) instance->PrepareBlock(kFrames, {}, kSentinel);
        RenderBatch(d.renderProc, batch);
        for (Instance* instance : batch) {
            if (c.setup == RenderSetup::Bypassed) {
                for (int channel = 0; channel < 2; ++channel) {
                    const std::vector<float> in(instance->Input(channel), instance->Input(channel) + kFrames);
                    const std::vector<float> out(instance->Output(channel), instance->Output(channel) + kFrames);
                    ASSERT_TRUE(test::allFinite(out));
                    // A sine of peak 0.5 has an rms of 0.5/√2 ≈ 0.354, about −9 dB; the 0.2 dB
                    // margin covers the partial last period.
                    EXPECT_NEAR(test::toDb(test::rms(out)), test::toDb(0.5 / std::sqrt(2.0)), 0.2);
                    // The outputs must equal the inputs sample for sample, not just match in
                    // level.
                    EXPECT_EQ(in, out);
                }
            }
            // Under bypass, channels 0 and 1 were checked above, so the loop starts at 2.
            for (int channel = c.setup == RenderSetup::Bypassed ? 2 : 0; channel < 34; ++channel) {
                // The range is half-open: with firstZeroed 0 and lastZeroed 32, channel 31 is
                // zeroed and channel 32 is not.
                const bool zeroed = channel >= c.firstZeroed && channel < c.lastZeroed;
                const float* out = instance->Output(channel);
                if (zeroed) {
                    EXPECT_EQ(std::count(out, out + kFrames, 0.0f), kFrames) << channel;
                } else {
                    EXPECT_EQ(Untouched(out, kFrames), kFrames) << channel;
                }
            }
        }
    }
}

// The GUI object of an instance without a hosted plug-in: creation and closing lines, an empty view.
TEST_F(ShimOutside, GuiWithoutHostedPlugin) {
    // aaxhost gui runs on a shim copy whose log.conf beside it sends gui debug lines to a file.
    ShimCopy shim;
    const std::string log = shim.folder / "log.txt";
    writeBytes(shim.folder / "a/b/log.conf", "OutputFile " + log + "\ngui debug\n");
    const std::string output = shim.Run("gui " + Quote(shim.path));
    // The view stays at 11 x 7 before and after the container, and the host never reports resizing
    // the container.
    EXPECT_NE(output.find("size before the container: 11 x 7"), std::string::npos) << output;
    EXPECT_NE(output.find("size with the container: 11 x 7"), std::string::npos) << output;
    EXPECT_EQ(output.find("container sized"), std::string::npos) << output;
    const std::vector<std::string> lines = Lines(readBytes(log));
    // at carries forward, so the six lines must appear in this order, with the constructor first
    // and the destructor last.
    size_t at = 0;
    for (const char* expected :
         {"create gui aax callback", "CWrapperGUI::CTOR", "CWrapperGUI::CreateViewContents",
          "CWrapperGUI::CreateViewContainer", "CWrapperGUI::DeleteViewContainer", "CWrapperGUI::DTOR"}) {
        at = FindLine(lines, std::string("| gui             | debug  | ") + expected, at);
        ASSERT_NE(at, std::string::npos) << expected;
    }
}

// The log.conf beside the shim names the output file and enables info lines in two categories.
TEST_F(ShimOutside, LogConfBesideTheShimChoosesTheOutputFile) {
    ShimCopy shim;
    const std::string log = shim.folder / "out/log.txt";
    fs::create_directories(shim.folder / "out");
    writeBytes(shim.folder / "a/b/log.conf", "OutputFile " + log + "\ndescription info\nparameters info\n");
    // a second configuration in the ProgramData product folder loses
    writeBytes(shim.folder / "pd/Corvane/aaxshim/log.conf", "OutputFile " + (shim.folder / "other.txt") + "\n");
    shim.Run("params " + Quote(shim.path));
    const std::string text = readBytes(log);
    // The engine records the redirect in the file itself.
    EXPECT_NE(text.find("#### Stdout redirected to file " + log), std::string::npos);
    EXPECT_FALSE(fs::exists(shim.folder / "other.txt"));
    // A log line is "[LOG] " followed by four fields joined by " | ", at least 6, 5, 15 and 6
    // characters wide, then the message; "[LOG] ## " lines are headers and are skipped.
    const std::regex format(R"(^\[LOG\] .{6,} \| .{5,} \| .{15,} \| .{6,} \| .*)");
    int logLines = 0;
    for (const std::string& line : Lines(text))
        if (line.rfind("[LOG] ", 0) == 0 && line.rfind("[LOG] ## ", 0) != 0) {
            ++logLines;
            EXPECT_TRUE(std::regex_match(line, format)) << line;
        }
    // More than three lines, so the format check ran on real output.
    EXPECT_GT(logLines, 3);
    EXPECT_NE(text.find("| description     | info   | GetEffectDescriptions"), std::string::npos);
    // This CONF line records which log.conf was chosen, here the one beside the shim.
    EXPECT_NE(text.find("| description     | info   | [CONF] File found on " + shim.folder.path + "/a/b/log.conf"),
              std::string::npos);
}

// Something other than a file named log.conf is passed over, and a pipe does not hold the host.
TEST_F(ShimOutside, OnlyARegularFileIsTheLogConfiguration) {
    // The two runs put a folder, then a FIFO, where log.conf would sit beside the shim; the copy
    // under pd must be used instead.
    for (const bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "pipe" : "folder");
        ShimCopy shim;
        const std::string log = shim.folder / "log.txt";
        const std::string beside = shim.folder / "a/b/log.conf";
        if (pipe) {
            // Opening a FIFO for reading blocks until a writer appears, which the 60-second
            // timeout in Run turns into a failure rather than a stall.
            ASSERT_EQ(mkfifo(beside.c_str(), 0600), 0);
        } else {
            fs::create_directories(beside);
        }
        writeBytes(shim.folder / "pd/Corvane/aaxshim/log.conf", "OutputFile " + log + "\ndescription info\n");
        int exitCode = -1;
        const std::string output = shim.Run("describe " + Quote(shim.path), &exitCode);
        EXPECT_EQ(exitCode, 0) << output;
        // The chosen path must be followed directly by the parsing header, which ties the parse to
        // that file.
        const std::string chosen = "## Config File : " + shim.folder.path + "/pd/Corvane/aaxshim/log.conf\n";
        EXPECT_NE(output.find(chosen + "###################### \n## Log Conf parsing ## \n"), std::string::npos)
            << output;
        EXPECT_NE(readBytes(log).find("#### Stdout redirected to file " + log), std::string::npos) << output;
    }
}

// A bare OutputFile name with no folder is written into the home's Desktop folder with a time
// stamp appended. The pattern takes a 20xx year, a three-letter month, a day padded by a blank or
// an underscore, and hh-mm-ss.
TEST_F(ShimOutside, BareOutputFileNameGoesToTheDesktopWithTheDate) {
    ShimCopy shim;
    fs::create_directories(shim.folder / "Desktop");
    writeBytes(shim.folder / "a/b/log.conf", "OutputFile shim.txt\ndescription info\n");
    shim.Run("describe " + Quote(shim.path));
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(shim.folder / "Desktop"))
        files.push_back(entry.path().filename().string());
    // Exactly one file, so nothing else is written there.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(shim\.txt_20\d\d_[A-Z][a-z][a-z]_[ _\d]\d_\d\d-\d\d-\d\d)")))
        << files[0];
}

// No log.conf lies anywhere the shim's locator looks, so its miss is logged with every candidate.
// Only the configuration in the vendor folder under pd, which each new engine reads, turns the
// description lines on.
TEST_F(ShimOutside, LocatorMissListsEverySearchFolder) {
    ShimCopy shim;
    const std::string log = shim.folder / "log.txt";
    // the default configuration, read by every new engine, enables the locator's lines
    writeBytes(shim.folder / "pd/Corvane/log.conf", "OutputFile " + log + "\ndescription debug\n");
    shim.Run("describe " + Quote(shim.path));
    const std::string text = readBytes(log);
    // The shim's folder with a trailing slash, the prefix of the first three candidates.
    const std::string b = shim.folder.path + "/a/b/";
    // The candidates come in search order, one per line after the first: beside the shim, its
    // resources, the parent's resources, the temp root, the product folder under pd and that
    // folder's resources.
    const std::string expected = "[CONF] File not found on " + b + "log.conf\n" + b + "resources/log.conf\n" + b +
                                 "../resources/log.conf\n" + shim.folder.path + "/log.conf\n" + shim.folder.path +
                                 "/pd/Corvane/aaxshim/log.conf\n" + shim.folder.path +
                                 "/pd/Corvane/aaxshim//resources/log.conf\n";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
}

// kind.so is a shim build set up for a kind this build cannot host, here with the instrument's
// file given a .VST extension beside it. No adapter is created, so only the master bypass is
// listed.
TEST_F(ShimOutside, AKindThisBuildCannotHostGivesNoAdapter) {
    ShimCopy shim;
    fs::copy_file(OBEL_AAXSHIM_KIND_VST_PATH, shim.folder / "a/b/kind.so");
    fs::copy_file(std::string(OBEL_FIXTURE_DIR) + "/fixture_corvane.so", shim.folder / "a/b/Obel V2.VST");
    const std::string log = shim.folder / "log.txt";
    writeBytes(shim.folder / "a/b/log.conf", "OutputFile " + log + "\nfakehost notice\n");
    const std::string output = shim.Run("params " + Quote(shim.folder / "a/b/kind.so"));
    EXPECT_NE(output.find("1 parameters"), std::string::npos) << output;
    const std::string text = readBytes(log);
    // The extension is logged, then rejected with its name and extension echoed on the following
    // lines.
    EXPECT_NE(text.find("## File extension      : VST\n"), std::string::npos) << text;
    EXPECT_NE(text.find("| error  | Extension not well defined \n[LOG] ## VST_PLUGIN_NAME = Obel V2\n"
                        "[LOG] ## file_extension = VST\n"),
              std::string::npos);
    EXPECT_NE(text.find("| error  | Fakehost null.\n"), std::string::npos);
}

// Each case puts a file, a folder, a FIFO or nothing under the instrument's name beside the shim,
// and may install a second fixture in the home's .vst folder. The vendor text in the log tells
// which of the two libraries was loaded.
TEST_F(ShimOutside, HostedFileCandidates) {
    const std::string fixtures = OBEL_FIXTURE_DIR;
    enum class Beside { nothing, file, folder, pipe };
    const struct {
        const char* name;
        Beside besideTheShim;
        bool inDotVst;
        std::vector<std::string> logged;
        // This is the number of "VST file not found on" lines: 0 when the file beside the shim
        // wins, 1 when that candidate is passed over for .vst, 4 when no candidate exists.
        size_t notFoundLines;
        const char* parameters;
    } cases[] = {
        {"the locator's place wins", Beside::file, true, {"## Vendor   : Corvane\n"}, 0, "17 parameters"},
        {"home folder", Beside::nothing, true, {"## Vendor   : CORVANE\n"}, 1, "17 parameters"},
        // something else of that name is not the instrument, and a pipe must not hold the host
        {"a folder beside the shim is passed over",
         Beside::folder,
         true,
         {"## Vendor   : CORVANE\n"},
         1,
         "17 parameters"},
        {"a pipe beside the shim is passed over", Beside::pipe, true, {"## Vendor   : CORVANE\n"}, 1, "17 parameters"},
        {"no file anywhere",
         Beside::nothing,
         false,
         {"| notice | Library not found - Path = \n", "VST Plugin main entry not found ()",
          "| error  | WARNING !!! Plugins not enabled, coming from \n"},
         4,
         "1 parameters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShimCopy shim;
        // The instrument's file name beside the shim, the candidate the locator tries first.
        const std::string beside = shim.folder / "a/b/Obel V2.so";
        if (c.besideTheShim == Beside::file) fs::copy_file(fixtures + "/fixture_corvane.so", beside);
        if (c.besideTheShim == Beside::folder) fs::create_directories(beside);
        if (c.besideTheShim == Beside::pipe) {
            ASSERT_EQ(mkfifo(beside.c_str(), 0600), 0);
        }
        if (c.inDotVst) InstallInstrument(shim.folder, fixtures + "/fixture_upper.so");
        const std::string log = shim.folder / "log.txt";
        writeBytes(shim.folder / "a/b/log.conf",
                   "OutputFile " + log + "\nfakehost notice\nprocess notice\nbundle notice\n");
        // "17 parameters" means a fixture is hosted; "1 parameters" means only the master bypass.
        const std::string output = shim.Run("params " + Quote(shim.path));
        EXPECT_NE(output.find(c.parameters), std::string::npos) << output;
        const std::string text = readBytes(log);
        for (const std::string& expected : c.logged)
            EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
        EXPECT_EQ(Count(text, "VST file not found on "), c.notFoundLines) << text;
    }
}

// The fixture's editor in a real window: a child of the host's window, sized once per open to the
// fixture's rectangle, closed once per close; twenty rounds while audio renders on another thread.
TEST_F(ShimOutside, HostedEditorInAnX11Window) {
    // Runs under a display. OBEL_FIXTURE_RECORD makes the fixture write its dispatcher calls to
    // the record file.
    ShimCopy shim;
    fs::copy_file(std::string(OBEL_FIXTURE_DIR) + "/fixture_corvane.so", shim.folder / "a/b/Obel V2.so");
    const std::string record = shim.folder / "record.txt";
    const std::string environment = HomeEnvironment(shim.folder) + " OBEL_FIXTURE_RECORD=" + Quote(record);
    const std::string command = kAaxHost + " gui " + Quote(shim.path);
    int exitCode = -1;
    const std::string output = RunUnderDisplay(
        environment, command + " --seconds 0.4 --reopen --screenshot " + Quote(shim.folder / "shot.png"), &exitCode);
    EXPECT_EQ(exitCode, 0) << output;
    EXPECT_EQ(Count(output, "size with the container: 320 x 200\n"), 2u) << output;
    EXPECT_EQ(Count(output, "container sized to 320 x 200\n"), 2u) << output;
    EXPECT_EQ(Count(output, "container sized to"), 2u);
    // The editor's window is logged as a child of the host's window, at the fixture's 320x200.
    EXPECT_TRUE(std::regex_search(output, std::regex(R"(child window 0x[0-9a-f]+ 320x200\n)"))) << output;
    // The centre pixel of the screenshot must be the colour the fixture paints, which proves the
    // editor drew into the window.
    EXPECT_NE(output.find("screenshot " + (shim.folder / "shot.png") + ": 320 x 200, centre 0xFF3366CC"),
              std::string::npos)
        << output;
    const std::string calls = readBytes(record);
    EXPECT_EQ(Count(calls, "dispatch 14 "), 2u);
    EXPECT_EQ(Count(calls, "dispatch 15 "), 2u);
    // The fixture is never given a null parent window.
    EXPECT_EQ(Count(calls, "edit window 0x0\n"), 0u);

    // seen by another client of the display while the editor is open
    const std::string tree = RunUnderDisplay(
        environment, command + " --seconds 1.5 & host=\\$!; sleep 1; xwininfo -root -tree; wait \\$host", &exitCode);
    // The host's 320x200 window must have exactly one unnamed child of the same size at 0,0.
    EXPECT_TRUE(std::regex_search(
        tree,
        std::regex(
            R"("aaxhost": \(\) +320x200\+[-0-9+]+ +[-0-9+]+\n +1 child:\n +0x[0-9a-f]+ \(has no name\): \(\) +320x200\+0\+0)")))
        << tree;

    // The record is removed, so the next counts see only the twenty rounds.
    fs::remove(record);
    // Twenty open-and-close rounds with the GUI timer and audio rendering running. Each round
    // sizes the container once and records one of the counted dispatches, and no X error may be
    // printed.
    const std::string rounds = RunUnderDisplay(environment, command + " --rounds 20 --timer 3 --render", &exitCode);
    EXPECT_EQ(exitCode, 0) << rounds;
    EXPECT_EQ(rounds.find("X Error"), std::string::npos) << rounds;
    EXPECT_EQ(Count(rounds, "container sized to 320 x 200\n"), 20u);
    EXPECT_EQ(Count(readBytes(record), "dispatch 15 "), 20u);
}

// A failed editor-rectangle check is fatal when "gui" is configured at error: the host sees the
// thrown logic_error.
TEST_F(ShimOutside, FailedRectangleCheckReachesTheHost) {
    // With "gui error", the failed rectangle check throws and the host exits with 3 after printing
    // the assertion. With "gui assert", the host goes on and reports the 11 x 7 view.
    const struct {
        const char* configuration;
        int exitCode;
        const char* output;
    } cases[] = {
        {"gui error\n", 3, "assertion failed in the shim: eRect != 0\n"},
        {"gui assert\n", 0, "size with the container: 11 x 7\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configuration);
        ShimCopy shim;
        // This fixture's editor supplies no rectangle, which makes the shim's check fail.
        fs::copy_file(std::string(OBEL_FIXTURE_DIR) + "/fixture_no_rectangle.so", shim.folder / "a/b/Obel V2.so");
        const std::string log = shim.folder / "log.txt";
        writeBytes(shim.folder / "a/b/log.conf", "OutputFile " + log + "\n" + c.configuration);
        int exitCode = -1;
        const std::string output = shim.Run("gui " + Quote(shim.path) + " --window 5", &exitCode);
        EXPECT_EQ(exitCode, c.exitCode) << output;
        EXPECT_NE(output.find(c.output), std::string::npos) << output;
        // The assertion line, with its source file, appears in the log only in the fatal case.
        EXPECT_EQ(readBytes(log).find("assert fail  => eRect != 0\nat file : CFakeHostVST2.cpp +") != std::string::npos,
                  c.exitCode != 0);
    }
}

}  // namespace
}  // namespace obel::shimtest

namespace obel::shimtest {
namespace {

// The log's output file named in log.conf is a pipe, the shim itself or the instrument's library:
// the host goes on at once, nothing is overwritten, the log stays on standard output and standard
// error says so once.
TEST(ShimOutsideLogFile, OnlyAPlainFileBecomesTheLog) {
    // Three targets that must not become the log file: a FIFO, the shim copy itself, and the
    // installed instrument under a second name.
    enum class Target { pipe, shim, instrument };
    for (const Target target : {Target::pipe, Target::shim, Target::instrument}) {
        SCOPED_TRACE(static_cast<int>(target));
        ShimCopy shim;
        InstallInstrument(shim.folder, kFixtureDir + "/fixture_corvane.so");
        const std::string instrument = shim.folder / ".vst/Obel V2.so";
        std::string name = shim.folder / "pipe";
        if (target == Target::pipe) {
            ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
        }
        if (target == Target::shim) name = shim.path;
        if (target == Target::instrument) {
            // a name with a blank cannot be configured: the instrument's file under a second name
            name = shim.folder / "instrument.so";
            // A hard link is the same file, so a write through this name would change the
            // instrument's bytes, which the comparison below would catch.
            fs::create_hard_link(instrument, name);
        }
        // Both files are read before the run, to prove afterwards that nothing overwrote them.
        const std::string shimBefore = readBytes(shim.path), instrumentBefore = readBytes(instrument);
        writeBytes(shim.folder / "a/b/log.conf", "OutputFile " + name + "\ndescription info\nfakehost notice\n");
        std::string errors;
        int exitCode = -1;
        const std::string output = shim.RunApart("params " + Quote(shim.path), errors, &exitCode);
        EXPECT_EQ(exitCode, 0) << output << errors;
        // The log falls back to standard output, with a note naming the refused file.
        EXPECT_NE(output.find("#### Output file not open (" + name + ")"), std::string::npos) << output;
        EXPECT_NE(output.find("| description     | info   | GetEffectDescriptions"), std::string::npos) << output;
        // Standard error reports the refusal exactly once.
        EXPECT_EQ(Count(errors, "output file " + name + " refused ("), 1u) << errors;
        EXPECT_EQ(readBytes(shim.path), shimBefore);
        EXPECT_EQ(readBytes(instrument), instrumentBefore);
        // The instrument still loads from .vst after the refusal.
        EXPECT_NE(output.find("17 parameters"), std::string::npos) << output;
    }
}

// Whatever lies before the installed instrument in the search order (a stray file in the host's
// working folder, a damaged library or one of another product beside the shim) is passed over,
// and the instrument sounds.
TEST(ShimOutsideCandidates, UnusableCandidatesFallThroughToTheInstalledInstrument) {
    // Each case places one unusable candidate ahead of the instrument installed in .vst, either in
    // the host's working folder or beside the shim.
    const struct {
        const char* name;
        const char* fixture;  // "" for a text file
        size_t cut;
        bool inWorkingFolder;  // else beside the shim
    } cases[] = {
        {"a text file in the working folder", "", 0, true},
        {"a library cut to 4 KiB in the working folder", "fixture_corvane", 4096, true},
        {"another product in the working folder", "fixture_id_obm2", 0, true},
        {"a library cut in the middle beside the shim", "fixture_corvane", 20000, false},
        {"an effect without its magic beside the shim", "fixture_bad_magic", 0, false},
        {"an effect without processReplacing beside the shim", "fixture_no_process", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShimCopy shim;
        InstallInstrument(shim.folder, kFixtureDir + "/fixture_corvane.so");
        fs::create_directories(shim.folder / "work");
        // Stray files go into work, the host's working folder in this run, or into a/b beside the
        // shim.
        const std::string stray = (c.inWorkingFolder ? shim.folder / "work" : shim.folder / "a/b") + "/Obel V2.so";
        // An empty fixture name stands for a text file.
        if (*c.fixture == '\0')
            writeBytes(stray, "not a library\n");
        else
            CopyLibrary(c.fixture, stray, c.cut);
        std::string errors;
        int exitCode = -1;
        // Renders from the work folder with a half-second tail, so the working-folder candidate is
        // in play.
        const std::string output =
            shim.RunApart("render " + Quote(shim.path) + " out.wav --tail 0.5", errors, &exitCode, "work");
        EXPECT_EQ(exitCode, 0) << output << errors;
        EXPECT_EQ(errors.find("no usable"), std::string::npos) << errors;
        // The rms of channel 0 of instance 1 is parsed from the output; anything above −60 dBFS
        // means the installed fixture played.
        const std::regex level(R"(instance 1 channel +0: rms +(-?[\d.]+) dBFS)");
        std::smatch found;
        ASSERT_TRUE(std::regex_search(output, found, level)) << output;
        // the fixture writes a constant level into its outputs
        EXPECT_GT(std::stod(found[1].str()), -60.0) << output;
        // params, also run from work, must reach the installed instrument with its 17 parameters.
        const std::string params = shim.Run("params " + Quote(shim.path), nullptr, "work");
        EXPECT_NE(params.find("17 parameters"), std::string::npos) << params;
    }
}

// Without a usable instrument, standard error tells once which file was looked for, where, and why
// each candidate was refused, with no log configuration at all.
TEST(ShimOutsideCandidates, AMissingOrRefusedInstrumentIsReportedOnce) {
    // Each case leaves no usable instrument. Without any log.conf, standard error must name every
    // candidate with its reason.
    const struct {
        const char* name;
        const char* fixture;  // "" for nothing installed
        size_t cut;
        const char* reason;
    } cases[] = {
        {"nothing installed", "", 0, ".vst/Obel V2.so: not found\n"},
        {"cut to 4 KiB", "fixture_corvane", 4096, ".vst/Obel V2.so: cut short: segment"},
        {"a wrong magic", "fixture_bad_magic", 0, ".vst/Obel V2.so: its effect does not carry the VST magic"},
        {"another vendor", "fixture_other_word", 0, ".vst/Obel V2.so: its vendor \"Corvane Audio\" is not Corvane"},
        {"another product", "fixture_id_obm2", 0, ".vst/Obel V2.so: its unique id 'OBM2' is not 'OBV2'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShimCopy shim;
        // An empty fixture leaves .vst empty; otherwise a damaged or foreign library is copied
        // there.
        if (*c.fixture != '\0') CopyLibrary(c.fixture, shim.folder / ".vst/Obel V2.so", c.cut);
        std::string errors;
        int exitCode = -1;
        const std::string output =
            shim.RunApart("render " + Quote(shim.path) + " out.wav --tail 0.1 --instances 3", errors, &exitCode);
        EXPECT_EQ(exitCode, 0) << output << errors;
        EXPECT_EQ(Count(errors, "no usable \"Obel V2.so\""), 1u) << errors;
        EXPECT_NE(errors.find(shim.folder.path + "/" + c.reason), std::string::npos) << errors;
        // The candidate beside the shim and the .lxvst one are reported as not found in every
        // case.
        EXPECT_NE(errors.find(shim.folder.path + "/a/b/Obel V2.so: not found\n"), std::string::npos) << errors;
        EXPECT_NE(errors.find(shim.folder.path + "/.lxvst/Obel V2.so: not found\n"), std::string::npos) << errors;
        // The parameter listing still shows the master bypass.
        EXPECT_NE(errors.find("\"Master Bypass\""), std::string::npos) << errors;
    }
}

// restore reads only a regular file, as the other commands do: a pipe does not hold the host.
TEST(ShimOutsideProject, RestoreRefusesAPipe) {
    ShimCopy shim;
    const std::string pipe = shim.folder / "project.aaxp";
    // A FIFO named like a project file; opening it for reading would block the host.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Both the restore command and params with --restore must refuse it with exit code 1 and name
    // the path.
    for (const std::string& arguments :
         {"restore " + Quote(shim.path) + " " + pipe, "params " + Quote(shim.path) + " --restore " + pipe}) {
        SCOPED_TRACE(arguments);
        int exitCode = -1;
        const std::string output = shim.Run(arguments, &exitCode);
        EXPECT_EQ(exitCode, 1) << output;
        EXPECT_NE(output.find("cannot read " + pipe + ": not a regular file"), std::string::npos) << output;
    }
}

}  // namespace
}  // namespace obel::shimtest
