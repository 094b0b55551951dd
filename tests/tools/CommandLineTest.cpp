// The test hosts' command lines: options with and without values, repeated options, numbers with
// a lower bound, lists, and library paths given as bare file names.
#include "tools/hostfiles/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace obel::vsthost {
namespace {

// The options a parse knows: true means the option takes the next word as its value, false that it
// stands alone; any other word that starts with "--" is refused as unknown.
const std::map<std::string, bool> kKnown = {{"--rate", true}, {"--set", true}, {"--quiet", false}};

// Builds an argv the way main receives one, with "host" first as the program's name; each char*
// points into the local copy `words`, which lives until parseCommandLine returns.
bool parse(std::vector<std::string> words, CommandLine& line, std::string& error) {
    words.insert(words.begin(), "host");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    return parseCommandLine(static_cast<int>(argv.size()), argv.data(), kKnown, line, error);
}

TEST(CommandLine, OptionsAndPositionalWords) {
    CommandLine line;
    std::string error;
    // Options and positional words interleave freely: "1=0.5" and "2=1" are taken as values of
    // --set and "48000" as the value of --rate, so only "render", "x.so" and "out.wav" remain
    // positional.
    ASSERT_TRUE(parse({"render", "--set", "1=0.5", "x.so", "--quiet", "--set", "2=1", "out.wav", "--rate", "48000"},
                      line, error))
        << error;
    EXPECT_EQ(line.positional, (std::vector<std::string>{"render", "x.so", "out.wav"}));
    EXPECT_EQ(line.all("--set"), (std::vector<std::string>{"1=0.5", "2=1"}));
    // all keeps every value of a repeated option in order, while text gives the last one.
    EXPECT_EQ(line.text("--set"), "2=1");
    EXPECT_TRUE(line.has("--quiet"));
    // An option without a value is present with empty text, so the fallback is not used.
    EXPECT_EQ(line.text("--quiet", "absent"), "");
    EXPECT_FALSE(line.has("--midi"));
    EXPECT_EQ(line.text("--midi", "absent"), "absent");
    EXPECT_TRUE(line.all("--midi").empty());
    double rate = 0;
    // 44100 is the value when --rate is absent and 8000 the least value accepted; 48000 passes.
    ASSERT_TRUE(line.number("--rate", 44100.0, 8000.0, rate, error)) << error;
    EXPECT_EQ(rate, 48000.0);
}

TEST(CommandLine, RefusedWords) {
    const struct {
        std::vector<std::string> words;
        const char* error;
    } cases[] = {
        {{"render", "--speed", "2"}, "unknown option --speed"},
        {{"render", "--rate"}, "--rate needs a value"},
        {{"render", "-rate", "5"}, ""},  // one dash: a positional word
    };
    for (const auto& c : cases) {
        CommandLine line;
        std::string error;
        // A case should parse exactly when its expected error is empty; c.words[1] names the case
        // in a failure.
        EXPECT_EQ(parse(c.words, line, error), std::string(c.error).empty()) << c.words[1];
        EXPECT_EQ(error, c.error);
    }
}

TEST(CommandLine, NumbersHaveALowerBound) {
    const struct {
        const char* given;  // nullptr: the option is absent
        bool accepted;
        double value;
    } cases[] = {
        {nullptr, true, 44100.0}, {"96000", true, 96000.0}, {"8000", true, 8000.0}, {"7999", false, 0},
        {"48k", false, 0},        {"", false, 0},           {"nan", false, 0},      {"-1", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given != nullptr ? c.given : "absent");
        CommandLine line;
        std::string error;
        // The value is set in line.options directly, so the text, even "", reaches number
        // unchanged.
        if (c.given != nullptr) line.options["--rate"] = {c.given};
        double value = 0;
        // The bound is inclusive (8000 passes, 7999 fails), and text that is not a plain number,
        // including "nan", is refused with the same message.
        EXPECT_EQ(line.number("--rate", 44100.0, 8000.0, value, error), c.accepted);
        if (c.accepted)
            EXPECT_EQ(value, c.value);
        else
            EXPECT_EQ(error, "--rate needs a number of at least 8000");
    }
}

TEST(CommandLine, ListsAndLibraryPaths) {
    // Empty items are dropped: ",," and a trailing separator yield nothing, so "a,b,,c," gives
    // three items.
    EXPECT_EQ(splitList("a,b,,c,"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(splitList("4/4", '/'), (std::vector<std::string>{"4", "4"}));
    EXPECT_EQ(splitList("4/", '/'), (std::vector<std::string>{"4"}));
    EXPECT_TRUE(splitList("").empty());
    // dlopen searches the library path for a bare name: the hosts mean the file in this folder
    EXPECT_EQ(libraryPathArgument("aaxshim.so"), "./aaxshim.so");
    // Only a bare name gets "./": any path holding a slash, relative or absolute, is returned as
    // given.
    EXPECT_EQ(libraryPathArgument("build/aaxshim.so"), "build/aaxshim.so");
    EXPECT_EQ(libraryPathArgument("/opt/x.so"), "/opt/x.so");
}

}  // namespace
}  // namespace obel::vsthost
