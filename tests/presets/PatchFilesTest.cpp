// Patch files on disk: round trip, defaults for unnamed values, locale, tolerant reading, safe saving.
#include "parameters/ParameterIds.h"
#include "presets/CJuceFileIO.h"
#include "presets/PatchFiles.h"
#include "presets/PresetDatabase.h"
#include "presets/PresetPaths.h"
#include "tests/support/presets/FullDiskFileIO.h"
#include "tests/support/presets/PresetLibraryFixture.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <sstream>

namespace obel {
namespace {

using test::readBytes;
using test::writeBytes;

// Passed to PatchIdentifiers as its word lookup; it forwards to parameterWord, which gives null
// for an id that has no word in the record, as the loops below rely on.
float* lookupWord(ProgramRecord& record, int id) { return parameterWord(record, id); }

// Counts '\n' characters, so a last line without a line end is not counted.
int lineCount(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

class PatchFilesTest : public ::testing::Test {
protected:
    // Every test of this class works in its own temporary data folder, into which the fixture
    // library is written.
    PatchFilesTest() { test::writeFixtureLibrary(folder); }

    // Every word a file names gets a distinct value that "%e" carries exactly (multiples of 1/64).
    ProgramRecord distinctProgram() const {
        ProgramRecord record = makeDefaultProgramRecord();
        // n grows only for ids that have a word, so the first word gets 1/64 and the 499th gets
        // 499/64 = 7.796875; the 500th wraps back to 0.
        int n = 1;
        for (int id = 0; id <= 2108; ++id)
            if (float* word = parameterWord(record, id)) *word = static_cast<float>(n++ % 500) / 64.0f;
        // Voices 0 to 7 play patches 0, 5, 0, 5, 2, 2, 0 and 7, so patches 0, 2, 5 and 7 are
        // played and get files Patch1, Patch3, Patch6 and Patch8.
        const float patches[kProgramVoiceCount] = {0, 5, 0, 5, 2, 2, 0, 7};
        std::copy(std::begin(patches), std::end(patches), record.NUM_PATCH_VOIE);
        record.patches[3].lines[0].OSC_WIDTH = 1.0f / 3.0f;  // packed: carried bit for bit
        return record;
    }

    // Reads one file of the preset folder that the location {db, 0, 0, 0} used by save and load
    // writes to and reads from.
    std::string presetFile(const std::string& name) const { return readBytes(folder.path("save/P0/B0/I0/" + name)); }

    // The identifiers bind to the copy, so the caller's program stays const; listen is what the
    // file carries as PARAM_FREQ_ECOUT, and the result is 0 on success and 1 on a failed save.
    int save(const ProgramRecord& source, int listen = 0, const Preset* attributes = nullptr) {
        ProgramRecord record = source;
        PatchIdentifiers identifiers(record, listen, lookupWord);
        return PatchFileWriter(identifiers, {db, 0, 0, 0}).writeProgram("Strings", "Pads", "Warm", attributes);
    }

    // The record starts from defaults, so every value the files leave out keeps its default;
    // PARAM_FREQ_ECOUT goes to the fixture's listenFrequency, and a missing Parametres gives a
    // result of -1.
    ProgramRecord load(Preset* attributes = nullptr, PatchVoiceLists* lists = nullptr, int* result = nullptr) {
        ProgramRecord record = makeDefaultProgramRecord();
        PatchIdentifiers identifiers(record, listenFrequency, lookupWord);
        PatchVoiceLists ownLists;
        const int r = PatchFileReader(identifiers, {db, 0, 0, 0}).readProgram(attributes, lists ? *lists : ownLists);
        if (result != nullptr) *result = r;
        return record;
    }

    // Words are compared bit for bit with memcmp, so 0.0 against -0.0 counts as a difference.
    static void expectSameWords(const ProgramRecord& a, const ProgramRecord& b) {
        for (int id = 0; id <= 2108; ++id) {
            if (id == 546 || id == 548 || (id >= 2093 && id <= 2095) || (id >= 2097 && id <= 2105) || id >= 2107)
                continue;  // pitch bend, expression, positions, tuning and preference words are not in the files
            const float* wa = parameterWord(a, id);
            // Ids below 496 sit in blocks of 62 per patch, for example id 130 is in patch 2; ids
            // 1000 to 1351 sit in blocks of 44, for example 1081 is in patch 1; every other id
            // gets -1 and is always compared.
            const int patch = id < 496 ? id / 62 : (id >= 1000 && id < 1352) ? (id - 1000) / 44 : -1;
            // A block counts as played when its patch number appears among the NUM_PATCH_VOIE
            // values of the first record, compared as floats.
            const bool patchPlayed = std::find(std::begin(a.NUM_PATCH_VOIE), std::end(a.NUM_PATCH_VOIE),
                                               static_cast<float>(patch)) != std::end(a.NUM_PATCH_VOIE);
            if (wa == nullptr || (patch >= 0 && !patchPlayed)) continue;  // blocks no voice plays have no file
            EXPECT_EQ(std::memcmp(wa, parameterWord(b, id), 4), 0) << "id " << id;
        }
    }

    test::TempDataFolder folder;
    PathSettings settings;
    PresetDatabase db{settings};
    int listenFrequency = 0;
};

TEST_F(PatchFilesTest, ProgramComesBackFromItsFiles) {
    const ProgramRecord program = distinctProgram();
    Preset attributes;
    attributes.parseAttribute("author=me");
    attributes.parseAttribute("type=pad");
    // A listen frequency of 440 is written as 4.400000e+02, as checked below.
    ASSERT_EQ(save(program, 440, &attributes), 0);

    EXPECT_EQ(test::listTree(folder.path("save/P0/B0/I0")),
              (std::vector<std::string>{"NomInstrument", "Parametres", "Patch1", "Patch3", "Patch6", "Patch8"}));
    const auto parametres = presetFile("Parametres");
    // Three Nom lines and one @ATTR line per attribute come before the value lines.
    EXPECT_EQ(lineCount(parametres), 3 + 2 + 51 + 95);
    const std::string header =
        "Nom du fichier      : Strings\nNom de la banque    : Pads\n"
        "Nom de l'instrument : Warm\n@ATTR author=me\n@ATTR type=pad\nVIB_RATE ";
    EXPECT_EQ(parametres.substr(0, header.size()), header);
    // NUM_PATCH_VOIE8 names the eighth voice, whose patch is 7; the patch number is written as a
    // plain integer, not in the "%e" form.
    EXPECT_NE(parametres.find("\nNUM_PATCH_VOIE8 7\n"), std::string::npos);
    EXPECT_NE(parametres.find("\nPARAM_FREQ_ECOUT 4.400000e+02\n"), std::string::npos);
    EXPECT_EQ(lineCount(presetFile("Patch1")), 151);

    Preset readAttributes;
    PatchVoiceLists lists;
    const ProgramRecord loaded = load(&readAttributes, &lists);
    expectSameWords(program, loaded);
    EXPECT_EQ(listenFrequency, 440);
    EXPECT_EQ(readAttributes.attributeCount(), 2);
    // Voices 0, 2 and 6 play patch 0, so its list is {0, 2, 6}; only voice 7 plays patch 7.
    EXPECT_EQ(lists.counts[0], 3);
    EXPECT_EQ((std::vector<int>(lists.voices[0].begin(), lists.voices[0].begin() + 3)), (std::vector<int>{0, 2, 6}));
    EXPECT_EQ(lists.counts[7], 1);

    // Saving a program that uses only patch 0 leaves only Patch1.
    ProgramRecord single = program;
    // With every voice on patch 0, the Patch3, Patch6 and Patch8 of the first save must be gone
    // after this one.
    std::fill(std::begin(single.NUM_PATCH_VOIE), std::end(single.NUM_PATCH_VOIE), 0.0f);
    ASSERT_EQ(save(single), 0);
    EXPECT_EQ(test::listTree(folder.path("save/P0/B0/I0")),
              (std::vector<std::string>{"NomInstrument", "Parametres", "Patch1"}));
}

// A name may hold a line end or a NUL (a bank file or a name file made elsewhere gives one): the header
// keeps its three lines, and the values read back as written. So does the header a new preset gets.
TEST_F(PatchFilesTest, ANameWithALineEndSplitsNoLineOfTheHeader) {
    const ProgramRecord program = distinctProgram();
    ProgramRecord record = program;
    int listen = 0;
    PatchIdentifiers identifiers(record, listen, lookupWord);
    // Each of '\n', '\r' and NUL becomes one space, so "Pads\r\nOne" turns into "Pads  One" with
    // two spaces; the length 8 keeps the NUL inside the string.
    ASSERT_EQ(PatchFileWriter(identifiers, {db, 0, 0, 0})
                  .writeProgram("My\nBank", "Pads\r\nOne", std::string("Lead\0A\rB", 8), nullptr),
              0);
    const auto parametres = presetFile("Parametres");
    const std::string header =
        "Nom du fichier      : My Bank\nNom de la banque    : Pads  One\nNom de l'instrument : Lead A B\nVIB_RATE ";
    EXPECT_EQ(parametres.substr(0, header.size()), header);
    // No attributes are passed, so the header has exactly its three Nom lines.
    EXPECT_EQ(lineCount(parametres), 3 + 51 + 95);
    expectSameWords(program, load());
    // The one-line header of a new preset replaces "\r\n" with two spaces in the same way.
    EXPECT_EQ(placeholderParametres("Lead\r\nB"), "Nom de l'instrument : Lead  B\n");
}

TEST_F(PatchFilesTest, ValuesTheFilesDoNotNameKeepTheirDefaults) {
    // Only VOLUME and the patch of voice 1 are named; voice 1 playing patch 0 makes Patch1 the
    // file that is read.
    writeBytes(folder.path("save/P0/B0/I0/Parametres"), "VOLUME 2.500000e-01\nNUM_PATCH_VOIE1 0\n");
    writeBytes(folder.path("save/P0/B0/I0/Patch1"), "CUTOFF_LOW1 1.250000e-01\nOSC1_WIDTH 0.25\nMIXE 7.5e-01\n");
    ProgramRecord expected = makeDefaultProgramRecord();
    expected.VOLUME = 0.25f;
    expected.patches[0].lines[0].CUTOFF_LOW = 0.125f;
    expected.patches[0].lines[0].OSC_WIDTH = 0.25f;  // a packed value written as a plain float
    expected.patches[0].MIXE = 0.75f;
    const ProgramRecord loaded = load();
    // The whole record is compared byte for byte, so any word that is not named must still hold
    // its default.
    EXPECT_EQ(std::memcmp(&loaded, &expected, sizeof expected), 0);

    writeBytes(folder.path("save/P0/B0/I0/Parametres"), "");
    const ProgramRecord defaults = makeDefaultProgramRecord();
    const ProgramRecord empty = load();
    EXPECT_EQ(std::memcmp(&empty, &defaults, sizeof defaults), 0);

    // Without Parametres the read fails with -1.
    std::filesystem::remove(folder.path("save/P0/B0/I0/Parametres"));
    int result = 0;
    load(nullptr, nullptr, &result);
    EXPECT_EQ(result, -1);
}

TEST_F(PatchFilesTest, NumbersIgnoreTheNumericLocale) {
    // Several spellings are tried because the installed name of a comma locale varies between
    // systems.
    const char* commaLocales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.utf8", "fr_FR.utf8"};
    const char* chosen = nullptr;
    for (const char* name : commaLocales)
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            chosen = name;
            break;
        }
    if (chosen == nullptr) GTEST_SKIP() << "no comma locale installed";
    // Confirms that under this locale the C library's own formatting would use a comma.
    ASSERT_EQ(std::localeconv()->decimal_point[0], ',');

    const ProgramRecord program = distinctProgram();
    ASSERT_EQ(save(program), 0);
    EXPECT_NE(presetFile("Parametres").find("VOLUME "), std::string::npos);
    // A comma anywhere in Parametres would mean a number was written through the locale.
    EXPECT_EQ(presetFile("Parametres").find(','), std::string::npos);
    const ProgramRecord loaded = load();
    std::setlocale(LC_NUMERIC, "C");
    expectSameWords(program, loaded);
}

TEST_F(PatchFilesTest, ReaderCases) {
    const std::string cleanPatch = "CUTOFF_LOW1 1.250000e-01\n";
    struct Case {
        const char* what;
        std::string parametres;
        std::string patch8;
        float volume;   // expected VOLUME afterwards
        float cutoff7;  // expected CUTOFF_LOW1 of block 7
        int voiceOf7;   // first engine voice listed for patch 7, -1 for none
    };
    // Expectations are taken from a fresh default record, so they follow makeDefaultProgramRecord.
    const float defaultVolume = makeDefaultProgramRecord().VOLUME;
    const float defaultCutoff = makeDefaultProgramRecord().patches[7].lines[0].CUTOFF_LOW;
    const Case cases[] = {
        {"patch number 9 means 7", "NUM_PATCH_VOIE3 9\nVOLUME 0.5\n", cleanPatch, 0.5f, 0.125f, 2},
        {"comments and Nom lines before the values", "# comment line\nNom du fichier : X Y\nVOLUME 0.5\n", "", 0.5f,
         defaultCutoff, -1},
        {"a comment after the first value is read as words", "VOLUME 0.5\n# x VOLUME 0.75\n", "", 0.75f, defaultCutoff,
         -1},
        {"an unknown identifier is skipped", "BOGUS 3\nVOLUME 0.5\n", "", 0.5f, defaultCutoff, -1},
        {"a value that is no number keeps the default", "VOLUME abc\nNUM_PATCH_VOIE1 7\n", cleanPatch, defaultVolume,
         0.125f, 0},
        {"non-finite values are refused", "VOLUME nan\nNUM_PATCH_VOIE2 7\n", "CUTOFF_LOW1 inf\n", defaultVolume,
         defaultCutoff, 1},
        {"a packed value cut short stops the reading", "NUM_PATCH_VOIE1 7\nVOLUME 0.5\n",
         "CUTOFF_LOW1 1.250000e-01\nOSC1_WIDTH 101\nOSC1_WIDTH 257\n", defaultVolume, 0.125f, 0},
        {"garbage bytes", std::string("\x01\xFF\x00zz\x80", 6), std::string("\xFE\xFE", 2), defaultVolume,
         defaultCutoff, -1},
        {"a last value without line end", "VOLUME 0.5", "", defaultVolume, defaultCutoff, -1},
    };
    // load starts from defaults each time and the lists are fresh, so no case sees the values of
    // the one before; an empty patch8 string still leaves Patch8 on disk, but empty.
    for (const auto& c : cases) {
        writeBytes(folder.path("save/P0/B0/I0/Parametres"), c.parametres);
        writeBytes(folder.path("save/P0/B0/I0/Patch8"), c.patch8);
        PatchVoiceLists lists;
        const ProgramRecord loaded = load(nullptr, &lists);
        EXPECT_EQ(loaded.VOLUME, c.volume) << c.what;
        EXPECT_EQ(loaded.patches[7].lines[0].CUTOFF_LOW, c.cutoff7) << c.what;
        // -1 stands for an empty voice list of patch 7.
        EXPECT_EQ(lists.counts[7] > 0 ? lists.voices[7][0] : -1, c.voiceOf7) << c.what;
    }
}

TEST_F(PatchFilesTest, HeaderAttributesFirstOneWinsAndBlanksEndThem) {
    // mood appears twice and only the first, "dark", is kept; the value of note ends at the blank,
    // giving "two".
    writeBytes(folder.path("save/P0/B0/I0/Parametres"),
               "Nom du fichier      : Strings\n@ATTR mood=dark\n@ATTR mood=bright\n@ATTR note=two words\n"
               "VOLUME 0.5\n");
    Preset attributes;
    const ProgramRecord loaded = load(&attributes);
    ASSERT_EQ(attributes.attributeCount(), 2);
    EXPECT_EQ(attributes.attributeAt(0)->getValue(), "dark");
    EXPECT_EQ(attributes.attributeAt(1)->getValue(), "two");
    // "words" became an identifier that swallowed "VOLUME" as its value; "0.5" then has no value.
    EXPECT_EQ(loaded.VOLUME, makeDefaultProgramRecord().VOLUME);
}

TEST_F(PatchFilesTest, AFailedSaveLeavesThePreviousPresetIntact) {
    ASSERT_EQ(save(distinctProgram()), 0);
    const auto tree = test::listTree(folder.path("save/P0/B0/I0"));
    std::vector<std::string> contents;
    for (const auto& name : tree) contents.push_back(presetFile(name));

    ProgramRecord other = makeDefaultProgramRecord();
    // Every voice playing patch 1 would make this save write Patch2 and remove the files of the
    // first save.
    std::fill(std::begin(other.NUM_PATCH_VOIE), std::end(other.NUM_PATCH_VOIE), 1.0f);
    // Each byte budget goes to FullDiskFileIO through remaining; for each of the three, the save
    // returns 1 and every name and byte in the folder stays as the first save left it.
    for (const std::size_t budget : {std::size_t(0), std::size_t(900), std::size_t(5000)}) {
        std::size_t remaining = budget;
        setFileIOFactory(
            [&remaining](const PathSettings& s) { return std::make_unique<test::FullDiskFileIO>(s, remaining); });
        EXPECT_EQ(save(other), 1) << budget;
        // The factory is reset before the checks and before the next budget is installed.
        setFileIOFactory(nullptr);
        EXPECT_EQ(test::listTree(folder.path("save/P0/B0/I0")), tree) << budget;
        for (std::size_t i = 0; i < tree.size(); ++i)
            EXPECT_EQ(presetFile(tree[i]), contents[i]) << tree[i] << " after a budget of " << budget;
    }
}

}  // namespace
}  // namespace obel
