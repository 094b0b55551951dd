// The built plug-in in a world it cannot trust: a data folder that a user, a crash or another
// program damaged (a table of cases, one fault each: creation returns within a second, the instance
// plays, and the damaged thing is left as it was), and a host process it must not disturb.
#include "platform/RegularFile.h"
#include "tests/support/AudioMeasurements.h"
#include "tests/support/presets/PresetLibraryFixture.h"
#include "tests/support/TempDataFolder.h"
#include "tools/vsthost/PluginHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <pthread.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace obel {
namespace {

namespace fs = std::filesystem;
using vsthost::MidiEvent;
using vsthost::PluginHost;

const std::string kStereoPath = OBEL_STEREO_PLUGIN_PATH;

std::string nested(int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "<a>";
    for (int i = 0; i < levels; ++i) text += "</a>";
    return text;
}

std::string randomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    uint32_t seed = 0x9E3779B9u;
    for (char& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<char>(seed >> 24);
    }
    return bytes;
}

// What a path holds, to compare before and after: its kind, and the bytes of every file below it.
std::map<std::string, std::string> snapshot(const fs::path& path) {
    std::map<std::string, std::string> seen;
    const auto note = [&seen, &path](const fs::path& item) {
        const std::string name = fs::relative(item, path.parent_path()).string();
        switch (fs::symlink_status(item).type()) {
            case fs::file_type::regular: seen[name] = "file:" + test::readBytes(item); break;
            case fs::file_type::directory: seen[name] = "folder"; break;
            case fs::file_type::fifo: seen[name] = "pipe"; break;
            default: seen[name] = "other"; break;
        }
    };
    if (!fs::exists(fs::symlink_status(path))) return {{path.filename().string(), "missing"}};
    note(path);
    if (fs::is_directory(path))
        for (const auto& entry : fs::recursive_directory_iterator(path)) note(entry.path());
    return seen;
}

void makePipe(const fs::path& path) {
    fs::create_directories(path.parent_path());
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

// The lines of a text, split at LF, CR and CR LF, without the empty ones and those with an empty key.
std::set<std::string> keyedLines(const std::string& text) {
    std::set<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        if (end > start && text[start] != ':') lines.insert(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

struct Case {
    const char* fault;
    const char* path;  // relative to the data folder: what is damaged and must stay as it was
    std::function<void(const fs::path&)> make;
    // The preferences are the instance's own file and gain its tuning keys: there every line of
    // the damaged file must stay, byte for byte. Anything else stays exactly as it was.
    bool keepsLines = false;
};

class HostileDataFolder : public testing::Test {
protected:
    void SetUp() override { unsetenv("DISPLAY"); }
};

TEST_F(HostileDataFolder, DamagedFilesNeitherStopCreationNorChange) {
    const auto bytes = [](std::string content) {
        return [content](const fs::path& path) { test::writeBytes(path, content); };
    };
    const Case cases[] = {
        {"a folder named like the preferences", "Obel V2.prefs",
         [](const fs::path& path) { test::writeBytes(path / "inside", "x"); }},
        {"a pipe as the preferences", "Obel V2.prefs", makePipe},
        {"an invalid byte in the preferences", "Obel V2.prefs", bytes("\xFF:"), true},
        {"random bytes as the preferences", "Obel V2.prefs", bytes(randomBytes(4096)), true},
        {"a pipe as a patch file of the first preset", "save/P0/B0/I0/Patch1", makePipe},
        {"a pipe as the first preset's values", "save/P0/B0/I0/Parametres", makePipe},
        {"a pipe as a preset name file", "save/P0/B0/I1/NomInstrument", makePipe},
        {"a pipe as the name cache", "ambt.dat", makePipe},
        {"a pipe as a bank file to import", "autoload/Pipe.kvt2", makePipe},
        {"a pipe as a control file", "control/Pipe.xml", makePipe},
        {"a control file nested 10,000 levels deep", "control/Deep.xml", bytes("<map>" + nested(10000) + "</map>")},
        {"configurations nested 10,000 levels deep", "control/configurations.props",
         bytes("<PROPERTIES>" + nested(10000) + "</PROPERTIES>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        test::TempDataFolder folder;
        test::writeFixtureLibrary(folder);
        fs::create_directories(folder.path("control"));
        c.make(folder.path(c.path));
        const auto before = snapshot(folder.path(c.path));

        PluginHost plugin;
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(plugin.load(kStereoPath, error)) << error;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        plugin.start(44100.0, 512);
        const auto out = plugin.render({MidiEvent{0, {0x90, 60, 100}}}, 22050, 512);
        ASSERT_TRUE(test::allFinite(out[0]));
        EXPECT_GT(test::toDb(test::maxAbs(out[0])), -40.0) << "the instance plays";
        plugin.unload();

        if (c.keepsLines) {
            const std::set<std::string> lines = keyedLines(test::readBytes(folder.path(c.path)));
            for (const std::string& line : keyedLines(before.begin()->second.substr(5))) {
                // a readable line without ':' is a key with an empty value, written with its ':' when
                // the store writes the file again (it need not: nothing was changed)
                const bool keyOnly = isWellFormedUtf8(line.data(), line.size()) && line.find(':') == std::string::npos;
                EXPECT_EQ(lines.count(line) + (keyOnly ? lines.count(line + ':') : 0), 1u)
                    << testing::PrintToString(line);
            }
        } else {
            EXPECT_EQ(snapshot(folder.path(c.path)), before);
        }
    }
}

// The user's own files among the presets, and a stray "running1" that makes the instance run the
// repair check of the library: after an instance every one of them is still there, byte for byte.
TEST_F(HostileDataFolder, UserFilesAmongThePresetsSurviveAnInstance) {
    test::TempDataFolder folder;
    test::writeFixtureLibrary(folder);
    const std::string nul(1, '\0');
    const std::map<std::string, std::string> userFiles = {
        {"save/README.txt", "read me"},
        {"save/Backup/P0/NomPreset", "Old"},
        {"save/Backup/P0/B0/I0/Parametres", "VOLUME 1\n"},
        {"save/P0 copy/NomPreset", "Strings FACTORY" + nul},
        {"save/P0/notes.txt", "bank notes"},
        {"save/P0/B0/I0/Notes.txt", "preset notes"},
        {"save/P0/B0/I0/old/Patch1", "an older patch"},
    };
    for (const auto& [path, content] : userFiles) test::writeBytes(folder.path(path), content);
    test::writeBytes(folder.path("Obel V2/running1"), "");

    PluginHost plugin;
    std::string error;
    ASSERT_TRUE(plugin.load(kStereoPath, error)) << error;
    plugin.unload();
    for (const auto& [path, content] : userFiles) EXPECT_EQ(test::readBytes(folder.path(path)), content) << path;
    EXPECT_EQ(test::readBytes(folder.path("save/P0/B0/I0/NomInstrument")), "Warm");
}

std::atomic<int> forks{0};

// A plug-in starts no process inside its host: creating, playing and closing an instance (with and
// without a display name set) forks nothing, so no desktop tool runs and writes files of its own.
TEST(PluginInHost, AnInstanceStartsNoProcess) {
    static const int registered = pthread_atfork([] { ++forks; }, nullptr, nullptr);
    ASSERT_EQ(registered, 0);
    test::TempDataFolder folder;
    for (const char* display : {static_cast<const char*>(nullptr), ":99"}) {
        SCOPED_TRACE(display != nullptr ? display : "no display");
        if (display != nullptr)
            setenv("DISPLAY", display, 1);
        else
            unsetenv("DISPLAY");
        forks = 0;
        PluginHost plugin;
        std::string error;
        ASSERT_TRUE(plugin.load(kStereoPath, error)) << error;
        plugin.start(44100.0, 512);
        plugin.render({MidiEvent{0, {0x90, 60, 100}}}, 4410, 512);
        plugin.unload();
        EXPECT_EQ(forks.load(), 0);
    }
    unsetenv("DISPLAY");
    EXPECT_FALSE(fs::exists(folder.root / "home" / ".cache" / "dconf"));
}

}  // namespace
}  // namespace obel
