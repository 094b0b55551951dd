// Shims of kind vst3 from outside, through the AAX test host's command line: finding the bundle,
// parameters, MIDI and audio through render, state through save and restore; our fixture module
// (its journal in a file) and the JUCE-built instrument.
#include "tests/aaxshim/ShimTestSupport.h"
#include "tests/aaxshim/vst3/Vst3TestSupport.h"
#include "tools/aaxhost/AaxHost.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <regex>

namespace {

using obel::shimtest::Quote;
using obel::test::readBytes;
using obel::shimtest::Run;
using obel::test::TempFolder;
using obel::test::writeBytes;
namespace fs = std::filesystem;

const std::string kJuceBundle = OBEL_VST3_JUCE_BUNDLE;

// The path to a built shim library of the given name, in the build's shim folder.
std::string ShimPath(const std::string& name) { return std::string(OBEL_VST3_SHIM_DIR) + "/" + name + ".so"; }

// A home folder with bundles linked into .vst3, a log configuration in the data folder, and the
// environment for the host's child process.
struct HostHome {
    // Each bundle is linked under its own file name. log.conf first names log.txt as the
    // OutputFile, then appends the given category lines; with the default empty string only the
    // output file is configured.
    explicit HostHome(const std::vector<std::string>& bundles, const std::string& categories = "") {
        fs::create_directories(folder / ".vst3");
        for (const std::string& bundle : bundles)
            fs::create_directory_symlink(bundle, folder / (".vst3/" + fs::path(bundle).filename().string()));
        writeBytes(folder / "pd/Corvane/log.conf", "OutputFile " + (folder / "log.txt") + "\n" + categories);
    }
    // The child is started without DISPLAY, with HOME and XDG_DATA_DIRS in the temporary folder,
    // and with the fixture's journal directed to journal.txt; each value is quoted.
    std::string Environment() const {
        return "-u DISPLAY HOME=" + Quote(folder.path) + " XDG_DATA_DIRS=" + Quote(folder / "pd") +
               " OBEL_VST3_FIXTURE_JOURNAL=" + Quote(folder / "journal.txt");
    }
    // exitCode is optional; pass a pointer to receive the host's exit status.
    std::string Host(const std::string& arguments, int* exitCode = nullptr) const {
        return Run(Environment(), Quote(OBEL_AAXHOST_PATH) + " " + arguments, exitCode);
    }
    std::string Journal() const { return readBytes(folder / "journal.txt"); }
    void ClearJournal() const { fs::remove(folder / "journal.txt"); }
    std::string Log() const { return readBytes(folder / "log.txt"); }
    TempFolder folder;
};

// A standard MIDI file of one track, 480 ticks per quarter at 120 bpm (one tick = 1/960 s).
void WriteMidiFile(const std::string& path, const std::vector<std::pair<int, std::vector<uint8_t>>>& events) {
    std::vector<uint8_t> track;
    int last = 0;
    for (const auto& [tick, bytes] : events) {
        // Events must come in non-decreasing tick order, because the delta is taken from the
        // previous event's tick.
        uint32_t delta = static_cast<uint32_t>(tick - last);
        last = tick;
        uint8_t groups[4];
        int count = 0;
        // The delta is written as a variable-length quantity, in 7-bit groups with the most
        // significant first and the top bit set on all but the last. For example, 200 = 1 * 128 +
        // 72 is written as 0x81 0x48.
        do {
            groups[count++] = delta & 0x7F;
            delta >>= 7;
        } while (delta != 0);
        for (int i = count - 1; i >= 0; --i) track.push_back(static_cast<uint8_t>(groups[i] | (i > 0 ? 0x80 : 0)));
        track.insert(track.end(), bytes.begin(), bytes.end());
    }
    // End-of-track meta event, at zero delta after the last event.
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    const uint32_t size = static_cast<uint32_t>(track.size());
    // The track length follows "MTrk" as four big-endian bytes.
    file.insert(file.end(), {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                             static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)});
    file.insert(file.end(), track.begin(), track.end());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

struct ChannelLevel {
    double rmsDb;
    long untouched;
    long count;
};

// "instance 1 channel  N: rms X dBFS  peak Y dBFS  untouched U of C" lines of render.
std::map<int, ChannelLevel> Levels(const std::string& output) {
    std::map<int, ChannelLevel> levels;
    const std::regex line(
        R"(instance 1 channel +(\d+): rms +(-?[\d.]+) dBFS +peak +-?[\d.]+ dBFS +untouched (\d+) of (\d+))");
    for (std::sregex_iterator it(output.begin(), output.end(), line), end; it != end; ++it)
        levels[std::stoi((*it)[1])] = {std::stod((*it)[2]), std::stol((*it)[3]), std::stol((*it)[4])};
    return levels;
}

// Returns the byte count of the first OBV2 chunk line, as text, or an empty string when there is
// none.
std::string ChunkLine(const std::string& output) {
    std::smatch found;
    static const std::regex line(R"(chunk 'OBV2' \(\d+\): (\d+) bytes)");
    return std::regex_search(output, found, line) ? found[1].str() : "";
}

}  // namespace

using obel::vst3test::Changes;
using obel::vst3test::ControllerSets;
using obel::vst3test::CountLines;
using obel::vst3test::FixtureBundle;

// Only a linked bundle makes the shim show the module's 49 parameters. Without a library it falls
// back to 1 parameter and logs where it looked.
TEST(Vst3ShimOutside, TheBundleIsFoundInTheHomeVst3FolderWhenItsLibraryOpens) {
    struct Case {
        const char* name;
        bool linkBundle;
        bool emptyBundle;  // a folder of that name without its library
        const char* expected;
    };
    const Case cases[] = {
        {"bundle in ~/.vst3", true, false, "49 parameters"},
        {"folder without library", false, true, "1 parameters"},
        {"nothing there", false, false, "1 parameters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostHome home(
            c.linkBundle ? std::vector<std::string>{FixtureBundle("vst3fix_main")} : std::vector<std::string>{},
            "fakehost notice\n");
        // This creates the bundle's folder layout with no library file in it.
        if (c.emptyBundle) fs::create_directories(home.folder / ".vst3/vst3fix_main.vst3/Contents/x86_64-linux");
        const std::string output = home.Host("params " + Quote(ShimPath("aaxshim_vst3fix_main")));
        EXPECT_NE(output.find(c.expected), std::string::npos) << output;
        const std::string log = home.Log();
        EXPECT_NE(log.find("## File extension      : vst3"), std::string::npos) << log;
        if (c.linkBundle) {
            EXPECT_NE(log.find("## Vendor   : Corvane"), std::string::npos) << log;
            EXPECT_NE(log.find("## Version  : 1.2.3"), std::string::npos) << log;
            EXPECT_NE(log.find("## Unique ID: 0"), std::string::npos) << log;
        } else
            EXPECT_NE(log.find("VST file not found on " + (home.folder / ".vst3/vst3fix_main.vst3")), std::string::npos)
                << log;
    }
}

// A bundle is a folder: beside the shim it is found as in the home's .vst3 folder. A bundle whose
// library is cut short is refused before loading and the next place is tried.
TEST(Vst3ShimOutside, BundlesBesideTheShimAndDamagedOnes) {
    struct Case {
        const char* name;
        bool besideTheShim;
        size_t cutBeside;  // the bundle beside the shim has its library cut to this many bytes (0: whole)
        bool inHome;
        const char* expected;
        const char* reported;  // on standard error, or ""
    };
    const Case cases[] = {
        {"beside the shim", true, 0, false, "49 parameters", ""},
        {"cut beside the shim, sound in the home", true, 4096, true, "49 parameters", ""},
        {"cut beside the shim, nothing else", true, 4096, false, "1 parameters",
         "a/vst3fix_main.vst3: cut short: segment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostHome home(c.inHome ? std::vector<std::string>{FixtureBundle("vst3fix_main")} : std::vector<std::string>{},
                      "fakehost notice\n");
        fs::create_directories(home.folder / "a");
        // The shim is copied into its own folder "a", so a bundle placed beside it can be tested
        // apart from the home folder.
        const std::string shim = home.folder / "a/aaxshim_vst3fix_main.so";
        fs::copy_file(ShimPath("aaxshim_vst3fix_main"), shim);
        if (c.besideTheShim) {
            const std::string bundle = home.folder / "a/vst3fix_main.vst3";
            fs::copy(FixtureBundle("vst3fix_main"), bundle, fs::copy_options::recursive);
            // The library is cut to 4096 bytes. The cases expect it to be refused, with the search
            // going on to the home folder.
            if (c.cutBeside != 0) fs::resize_file(bundle + "/Contents/x86_64-linux/vst3fix_main.so", c.cutBeside);
        }
        int exitCode = -1;
        const std::string errors = home.folder / "stderr.txt";
        // The command goes through sh -c so that the host's standard error lands in a file that
        // can be checked.
        const std::string command = std::string(OBEL_AAXHOST_PATH) + " params " + shim + " 2>" + errors;
        const std::string output = obel::shimtest::Run(home.Environment(), "sh -c " + Quote(command), &exitCode);
        // The host must exit with 0 even when it falls back to 1 parameter.
        EXPECT_EQ(exitCode, 0) << output;
        EXPECT_NE(output.find(c.expected), std::string::npos) << output;
        const std::string reported = readBytes(errors);
        if (*c.reported == '\0')
            EXPECT_EQ(reported, "");
        else
            EXPECT_NE(reported.find(home.folder / c.reported), std::string::npos) << reported;
    }
}

// The shim for another vendor is given the main fixture's bundle. It must log the warning and load
// the module (one ModuleEntry and one ModuleExit) without ever creating an instance.
TEST(Vst3ShimOutside, AModuleOfAnotherVendorIsUnloadedWithoutBeingStarted) {
    HostHome home({FixtureBundle("vst3fix_main")}, "fakehost notice\n");
    const std::string output = home.Host("params " + Quote(ShimPath("aaxshim_vst3fix_othermaker")));
    EXPECT_NE(output.find("1 parameters"), std::string::npos) << output;
    EXPECT_NE(home.Log().find("WARNING !!! Plugins not enabled, coming from Corvane"), std::string::npos) << home.Log();
    const std::string journal = home.Journal();
    EXPECT_EQ(journal.find("factory createInstance"), std::string::npos) << journal;
    EXPECT_EQ(CountLines(journal, "ModuleEntry"), 1) << journal;
    EXPECT_EQ(CountLines(journal, "ModuleExit"), 1) << journal;
}

TEST(Vst3ShimOutside, ParamsListTheControllersParametersWithItsValues) {
    HostHome home({FixtureBundle("vst3fix_main")});
    const std::string output = home.Host("params " + Quote(ShimPath("aaxshim_vst3fix_main")));
    // The first column is the AAX index and the quoted second column the module's id. Index 0 is
    // the bypass, and every other index here is one above its id (13 for "12", 45 for "44").
    const std::vector<std::string> expected = {
        R"(   0  "MasterBypassID"  "Master Bypass"  steps 2  discrete  default 0  value 0  "bypass")",
        R"(   1  "0"  "Volume"  steps 50  continuous  default 0.5  value 0.5  "0.50")",
        R"(   3  "2"  "Hidden"  steps 50  continuous  default 0.0425531901  value 0.0425531901  "0.04")",
        R"(   5  "4"  "Program"  steps 50  continuous  default 0  value 0  "0.00")",
        R"(  13  "12"  "Cutoff"  steps 50  continuous  default 0.300000012  value 0.300000012  "0.30")",
        R"(  45  "44"  "Pitch Bend"  steps 50  continuous  default 0.5  value 0.5  "0.50")",
    };
    for (const std::string& line : expected)
        EXPECT_NE(output.find(line + "\n"), std::string::npos) << line << "\n" << output;
    // Start, set-up at the host's rate (activating afterwards), then teardown in order.
    const std::string journal = home.Journal();
    const std::vector<std::string> order = {"ModuleEntry",
                                            "processor initialize",
                                            "controller initialize",
                                            "processor setupProcessing mode=0 size=0 max=256 rate=44100",
                                            "processor setActive 1",
                                            "processor setActive 0",
                                            "controller terminate",
                                            "processor terminate",
                                            "ModuleExit"};
    // Each search starts where the previous line was found, so the lines must appear in this
    // order; other lines may fall between them.
    size_t at = 0;
    for (const std::string& line : order) {
        at = journal.find(line + "\n", at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << journal;
    }
}

// A tick is 1/960 s, which is 50 frames at 48000 Hz, so ticks 1 to 6 become frames 50 to 300 of
// the first 512-frame block. Tick 12 is frame 600, and tick 20 is frame 1000. --immediate shows as
// flags=1 on the notes.
TEST(Vst3ShimOutside, RenderCarriesMidiRateAndAudioBetweenAaxAndTheModule) {
    HostHome home({FixtureBundle("vst3fix_main"), FixtureBundle("vst3fix_combined")}, "midi debug\n");
    const std::string midi = home.folder / "table.mid";
    // One tick is 50 frames at 48000 Hz; blocks of 512 frames.
    WriteMidiFile(midi, {{1, {0x93, 60, 127}},
                         {2, {0xB0, 1, 64}},
                         {3, {0xB0, 1, 127}},
                         {4, {0xE0, 0x7F, 0x7F}},
                         {5, {0xC0, 5}},
                         {6, {0xB0, 7, 100}},
                         {12, {0xE0, 0x00, 0x40}},
                         {20, {0x83, 60, 0}}});
    const std::string output =
        home.Host("render " + Quote(ShimPath("aaxshim_vst3fix_main")) + " " + Quote(home.folder / "out.wav") +
                  " --midi " + Quote(midi) + " --rate 48000 --block 512 --tail 0.1 --immediate");
    const std::string journal = home.Journal();
    EXPECT_EQ(CountLines(journal, "processor setupProcessing mode=0 size=0 max=256 rate=48000"), 1) << journal;
    EXPECT_EQ(CountLines(journal, "processor activateBus audio out 1 0 -> 0"), 1) << journal;
    EXPECT_EQ(
        CountLines(journal, "  event noteOn bus=0 ch=3 pitch=60 velocity=1 length=0 id=-1 tuning=0 flags=1 offset=50"),
        1)
        << journal;
    // The blocks of 512 run in pieces of 256: frame 600 is frame 88 of the third piece.
    EXPECT_EQ(CountLines(journal, "  event noteOff bus=0 ch=3 pitch=60 velocity=0 id=-1 flags=1 offset=232"), 1)
        << journal;
    // The same single-precision reciprocal as in the MIDI unit test, so the values compare
    // exactly.
    const double inverse127 = static_cast<double>(1.0f / 127.0f);
    struct Point {
        unsigned id;
        int offset;
        double value;
    };
    // Ticks 2 to 5 give offsets 100 to 250 in the first piece. The last pitch bend, at frame 600,
    // is 2 * 256 + 88, so offset 88. Controller 7 at tick 6 is unmapped and yields no point, only
    // the warning checked below.
    const std::vector<Point> points = {{42, 100, 64 * inverse127},
                                       {42, 150, 127 * inverse127},
                                       {44, 200, 1.0},
                                       {4, 250, 0.5},
                                       {44, 88, 8192.0 / 16383.0}};
    const auto changes = Changes(journal);
    ASSERT_EQ(changes.size(), points.size()) << journal;
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(changes[i].id, points[i].id) << i;
        EXPECT_EQ(changes[i].offset, points[i].offset) << i;
        EXPECT_EQ(changes[i].value, points[i].value) << i;
    }
    const auto sets = ControllerSets(journal);
    // Only the first controller set is checked.
    ASSERT_GE(sets.size(), 2u) << journal;
    EXPECT_EQ(sets[0].id, 42u);
    EXPECT_EQ(sets[0].value, 64 * inverse127);
    EXPECT_NE(home.Log().find("| warning | CHandleMidi::PushInputMidiEvents Param not define"), std::string::npos);
    // The note sounds on the main bus, outputs 0 and 1; nothing else is written.
    const auto levels = Levels(output);
    // All 34 output channels must be reported. Channels 0 and 1 must carry sound with every sample
    // written, and channels 2 to 33 must have every sample untouched.
    ASSERT_EQ(levels.size(), 34u) << output;
    for (int channel = 0; channel < 2; ++channel) {
        EXPECT_GT(levels.at(channel).rmsDb, -40.0) << channel;
        EXPECT_EQ(levels.at(channel).untouched, 0) << channel;
    }
    for (int channel = 2; channel < 34; ++channel)
        EXPECT_EQ(levels.at(channel).untouched, levels.at(channel).count) << channel;

    // Without MIDI mapping, and a program list of three steps.
    home.ClearJournal();
    home.Host("render " + Quote(ShimPath("aaxshim_vst3fix_combined")) + " " + Quote(home.folder / "out2.wav") +
              " --midi " + Quote(midi) + " --rate 48000 --block 512 --tail 0.1");
    EXPECT_TRUE(Changes(home.Journal()).empty()) << home.Journal();
    EXPECT_NE(home.Log().find("| error  | CHandleMidi::PushInputMidiEvents Input Controller Event - channel empty"),
              std::string::npos);
}

// save reports the OBV2 chunk size, and restore must hand the module's bytes back to the processor
// and the controller exactly once each. The 32 bytes between 90 and 58 match the 20 processor and
// 12 controller bytes of the main fixture, the order fixture's state being empty.
TEST(Vst3ShimOutside, StateChunksCarryTheModulesBytesThroughSaveAndRestore) {
    struct Case {
        const char* fixture;
        const char* size;
        const char* componentLine;
        const char* controllerLine;
    };
    const Case cases[] = {
        {"vst3fix_main", "90", "processor setState size=20 bytes=101112131415161718191a1b1c1d1e1f20212223",
         "controller setState size=12 bytes=808182838485868788898a8b"},
        {"vst3fix_order", "58", "processor setState size=0 bytes=", "controller setState size=0 bytes="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        HostHome home({FixtureBundle(c.fixture)});
        const std::string shim = Quote(ShimPath(std::string("aaxshim_") + c.fixture));
        const std::string project = Quote(home.folder / "project.aaxp");
        EXPECT_EQ(ChunkLine(home.Host("save " + shim + " " + project)), c.size);
        home.ClearJournal();
        home.Host("restore " + shim + " " + project + " --chunks OBV2");
        const std::string journal = home.Journal();
        EXPECT_EQ(CountLines(journal, c.componentLine), 1) << journal;
        EXPECT_EQ(CountLines(journal, c.controllerLine), 1) << journal;
    }
}

TEST(Vst3ShimOutside, JuceBuiltInstrumentRendersNamesItsParametersAndKeepsItsState) {
    HostHome home({kJuceBundle});
    const std::string shim = Quote(ShimPath("aaxshim_vst3_testsynth"));
    // Several block sizes check that rendering holds up at each of them, with the same level rules
    // as for the fixture.
    for (int block : {128, 512, 1024}) {
        SCOPED_TRACE(block);
        const std::string output = home.Host("render " + shim + " " + Quote(home.folder / "juce.wav") + " --block " +
                                             std::to_string(block) + " --tail 0.2");
        const auto levels = Levels(output);
        ASSERT_EQ(levels.size(), 34u) << output;
        for (int channel = 0; channel < 2; ++channel) {
            EXPECT_GT(levels.at(channel).rmsDb, -30.0) << channel;
            EXPECT_EQ(levels.at(channel).untouched, 0) << channel;
        }
        for (int channel = 2; channel < 34; ++channel)
            EXPECT_EQ(levels.at(channel).untouched, levels.at(channel).count) << channel;
    }

    const std::string params = home.Host("params " + shim);
    const std::vector<std::string> names = {R"(   1  "0"  "Level")", R"(   2  "1"  "Attack")",
                                            R"(   3  "2"  "Detune")"};
    // Searching from the last match requires the three names in this order.
    size_t at = 0;
    for (const std::string& name : names) {
        at = params.find(name, at);
        ASSERT_NE(at, std::string::npos) << name << "\n" << params;
    }

    const std::string plain = home.folder / "plain.aaxp", set = home.folder / "set.aaxp",
                      again = home.folder / "again.aaxp";
    const std::string plainOutput = home.Host("save " + shim + " " + Quote(plain));
    home.Host("save " + shim + " " + Quote(set) + " --set 0=0.25");
    EXPECT_FALSE(ChunkLine(plainOutput).empty()) << plainOutput;
    // Setting a value must change the saved file. Saving again after restoring that file must
    // reproduce it byte for byte.
    EXPECT_NE(readBytes(plain), readBytes(set));
    home.Host("save " + shim + " " + Quote(again) + " --restore " + Quote(set));
    EXPECT_EQ(readBytes(again), readBytes(set));
    const std::string restored = home.Host("restore " + shim + " " + Quote(set));
    EXPECT_NE(restored.find(R"(   1  "0"  "Level"  steps 50  continuous  default 0.5  value 0.25)"), std::string::npos)
        << restored;
}

// Ten rounds in one process: the shim and the JUCE-built module loaded, started, rendered with a
// note, saved and restored, and unloaded again.
TEST(Vst3ShimOutside, TenLoadToUnloadRoundsOfTheJuceBuiltInstrument) {
    using namespace obel::aaxhost;
    // This repeats the lifecycle rounds in one process, with the JUCE-built bundle as the only one
    // linked into the home folder.
    TempFolder folder;
    fs::create_directories(folder / ".vst3");
    fs::create_directory_symlink(kJuceBundle, folder / (".vst3/" + fs::path(kJuceBundle).filename().string()));
    setenv("HOME", folder.path.c_str(), 1);
    setenv("XDG_DATA_DIRS", (folder / "pd").c_str(), 1);
    obel::shimtest::CapturedCout captured;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        ShimModule module;
        std::string error;
        ASSERT_TRUE(module.Load(ShimPath("aaxshim_vst3_testsynth"), error)) << error;
        const Description d = module.Describe();
        ASSERT_EQ(d.result, AAX_SUCCESS);
        {
            Instance instance(d.createParameters(), d, 48000.0f);
            ASSERT_EQ(instance.Initialize(), AAX_SUCCESS);
            AAX_CMidiPacket note;
            note.mLength = 3;
            note.mData[0] = 0x90;
            note.mData[1] = 69;
            note.mData[2] = 100;
            // Energy is the sum of squares over 4 blocks of 512 frames of output 0. Every sample
            // must be finite, and the note must push the total above 1.0.
            double energy = 0;
            for (int block = 0; block < 4; ++block) {
                instance.PrepareBlock(
                    512, block == 0 ? std::vector<AAX_CMidiPacket>{note} : std::vector<AAX_CMidiPacket>{}, 0.0f);
                RenderBatch(d.renderProc, {&instance});
                for (int frame = 0; frame < 512; ++frame) {
                    const float sample = instance.Output(0)[frame];
                    ASSERT_TRUE(std::isfinite(sample));
                    energy += static_cast<double>(sample) * sample;
                }
            }
            EXPECT_GT(energy, 1.0);
            std::vector<Chunk> chunks;
            ASSERT_TRUE(SaveChunks(*instance.Parameters(), chunks, error)) << error;
            ASSERT_TRUE(RestoreChunks(*instance.Parameters(), chunks, {}, error)) << error;
        }
        EXPECT_EQ(module.CanUnloadNow(), 0);
    }
}

// The fixture's editor through the AAX test host's GUI on its own X server: embedded, sized by its
// resize request, reopened and closed; the screenshot's centre lies in the view (teal).
TEST(Vst3ShimOutside, EditorOpensInTheHostsX11Window) {
    // gui info logging is enabled so the resize request is logged. "-u DISPLAY " (11 characters)
    // is cut from the environment, so the child keeps the display that RunUnderDisplay provides.
    HostHome home({FixtureBundle("vst3fix_main")}, "gui info\n");
    const std::string shot = home.folder / "editor.png";
    std::string environment = home.Environment();
    environment.replace(environment.find("-u DISPLAY "), 11, "");
    const std::string output = obel::shimtest::RunUnderDisplay(
        environment, Quote(OBEL_AAXHOST_PATH) + " gui " + Quote(ShimPath("aaxshim_vst3fix_main")) +
                         " --seconds 0.5 --reopen --screenshot " + Quote(shot));
    // Two sizings, two resizeView calls and two releases are expected, one each for the first
    // opening and for the reopening.
    EXPECT_EQ(obel::shimtest::Count(output, "container sized to 800 x 600"), 2u) << output;
    EXPECT_NE(output.find("800 x 600, centre 0xFF1F6F78"), std::string::npos) << output;
    EXPECT_TRUE(fs::exists(shot));
    const std::string journal = home.Journal();
    EXPECT_EQ(CountLines(journal, "view resizeView 800x600 -> 0"), 2) << journal;
    EXPECT_EQ(CountLines(journal, "view release -> 0"), 2) << journal;
    EXPECT_NE(home.Log().find("Plugin ask to resize width=800 height=600"), std::string::npos) << home.Log();
}
