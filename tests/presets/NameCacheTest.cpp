// Name cache "ambt.dat" and the instance markers: when the cache is trusted, refused and rebuilt.
#include "presets/CJuceFileIO.h"
#include "presets/PresetDatabase.h"
#include "presets/PresetPaths.h"
#include "tests/support/presets/PresetLibraryFixture.h"

#include <gtest/gtest.h>

namespace obel {
namespace {

using test::chunk;
using test::readBytes;
using test::writeBytes;

struct CountingListener : PresetTreeListener {
    void bankListChanged() override { calls += "B"; }
    void subBankListChanged() override { calls += "S"; }
    void presetListChanged() override { calls += "P"; }
    std::string calls;
};

class NameCacheTest : public ::testing::Test {
protected:
    NameCacheTest() { test::writeFixtureLibrary(folder); }

    std::string bankList(const PresetDatabase& db) const {
        std::string text;
        for (int b = 0; b < db.storedBankCount(); ++b) text += std::string(b > 0 ? "," : "") + db.bankName(b);
        return text;
    }

    void addRunningMarkers(int first, int last) const {
        for (int i = first; i <= last; ++i) writeBytes(folder.path("Obel V2/running" + std::to_string(i)), "");
    }

    test::TempDataFolder folder;
    PathSettings settings;
    // A cache that disagrees with the folders, so it shows whether it was used.
    const std::string otherCache = test::sealedCache(
        chunk("OBEL", "1234") + chunk("NBBK", "01") + chunk("BANK", "Cached") + chunk("TYPE", "USER") +
        chunk("NBSB", "01") + chunk("SBNK", "S") + chunk("NBPR", "01") + chunk("PRST", "P"));
};

TEST_F(NameCacheTest, SessionMarkerDecidesWhetherTheCacheIsTrusted) {
    writeBytes(folder.path("ambt.dat"), otherCache);
    writeBytes(folder.path("session.dat"), "");
    {
        PresetDatabase db(settings);
        EXPECT_EQ(bankList(db), "Cached");
        EXPECT_FALSE(std::filesystem::exists(folder.path("session.dat")));
    }
    // The code bytes read from the header go back out in the rewritten cache.
    EXPECT_EQ(readBytes(folder.path("ambt.dat")).substr(0, 10), chunk("OBEL", "1234"));

    writeBytes(folder.path("ambt.dat"), otherCache);
    PresetDatabase db(settings);  // no session marker: the cache is deleted and rebuilt
    EXPECT_EQ(bankList(db), "Strings,Mine");
    EXPECT_EQ(readBytes(folder.path("ambt.dat")), test::fixtureCacheBytes());
}

TEST_F(NameCacheTest, UnreadableCachesAreRebuiltFromTheFolders) {
    const std::string header = chunk("OBEL", "0000");
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"no banks", header + chunk("NBBK", "00")},
        {"bank without sub-banks",
         header + chunk("NBBK", "01") + chunk("BANK", "B") + chunk("TYPE", "USER") + chunk("NBSB", "00")},
        {"sub-bank without presets", header + chunk("NBBK", "01") + chunk("BANK", "B") + chunk("TYPE", "USER") +
                                         chunk("NBSB", "01") + chunk("SBNK", "S") + chunk("NBPR", "00")},
        {"truncated", otherCache.substr(0, otherCache.size() - 3)},
        {"count larger than the file", header + chunk("NBBK", "99") + chunk("BANK", "B")},
        {"chunk claiming 600 bytes", header + "NBBK\x02\x58" + std::string(600, '9')},
        {"garbage", std::string("\x7F\x45\x4C\x46\x02\x01\x01\x00garbage", 15)},
    };
    for (const auto& c : cases) {
        writeBytes(folder.path("ambt.dat"), c.bytes);
        writeBytes(folder.path("session.dat"), "");
        PresetDatabase db(settings);
        EXPECT_EQ(bankList(db), "Strings,Mine") << c.what;
        EXPECT_EQ(readBytes(folder.path("ambt.dat")), test::fixtureCacheBytes()) << c.what;
    }
}

TEST_F(NameCacheTest, TagsAreNotCheckedOnlyTheOrder) {
    std::string renamed = otherCache;
    for (const char* tag : {"NBBK", "BANK", "TYPE", "NBSB", "SBNK", "NBPR", "PRST"})
        renamed.replace(renamed.find(tag), 4, "XXXX");
    writeBytes(folder.path("ambt.dat"), renamed);
    writeBytes(folder.path("session.dat"), "");
    PresetDatabase db(settings);
    EXPECT_EQ(bankList(db), "Cached");
}

// Another process's change reaches this one through the library's lock file, which counts the changes:
// the next look reads the tree again and tells the listeners, and no marker file is written or read.
// Two databases over one data folder stand for two processes.
TEST_F(NameCacheTest, ChangesOfAnotherProcessAreReadAtTheNextLook) {
    addRunningMarkers(1, 3);  // markers of other instances change nothing
    PresetDatabase db(settings);
    PresetDatabase other(settings);
    CountingListener listener;
    db.addListener(&listener);

    // A file edited by hand is no counted change: nothing is read again.
    writeBytes(folder.path("save/P0/NomPreset"), std::string("Brass FACTORY") + '\0');
    EXPECT_EQ(db.syncWithOtherInstances(), kPresetOk);
    EXPECT_EQ(bankList(db), "Strings,Mine");
    EXPECT_EQ(listener.calls, "");

    ASSERT_EQ(other.renameBank("Again", 1), kPresetOk);
    EXPECT_EQ(db.syncWithOtherInstances(), kPresetOk);
    EXPECT_EQ(bankList(db), "Brass,Again");
    EXPECT_EQ(listener.calls, "BSP");
    EXPECT_EQ(std::string(db.presetName(2, 0, 0)), "Warm");  // "All" follows the new tree
    EXPECT_EQ(db.syncWithOtherInstances(), kPresetOk);       // nothing new: nothing read
    EXPECT_EQ(listener.calls, "BSP");
    for (const auto& entry : test::listTree(folder.dataFolder()))
        EXPECT_EQ(entry.rfind("modified", 0), std::string::npos) << entry;
    db.removeListener(&listener);
}

// Counts the name files opened for reading through it.
class NameFileReads : public CJuceFileIO {
public:
    NameFileReads(const PathSettings& settings, int& count) : CJuceFileIO(settings), count(count) {}
    int openInDataFolder(const char* path, const char* mode) override {
        const int opened = CJuceFileIO::openInDataFolder(path, mode);
        const std::string name = std::filesystem::path(path).filename().string();
        if (opened == kFileOk && std::string(mode).find('r') != std::string::npos &&
            (name == kBankNameFile || name == kSubBankNameFile || name == kPresetNameFile))
            ++count;
        return opened;
    }

private:
    int& count;
};

// The close writes the cache that the folders give. A tree this process read from the folders and
// changed itself is what they hold, so it is written with no name file read (thousands of them in a
// large library, and the host's close of its last instance waits); after another process's change,
// the folders are read again.
TEST_F(NameCacheTest, TheCloseWritesTheCacheOfTheFoldersReadingThemOnlyAfterAnotherProcesssChange) {
    for (const bool otherProcessChanged : {false, true}) {
        SCOPED_TRACE(otherProcessChanged ? "another process changed the library" : "only this process changed it");
        std::filesystem::remove_all(folder.dataFolder());
        test::writeFixtureLibrary(folder);
        int reads = 0;
        {
            PresetDatabase db(settings);
            ASSERT_EQ(db.renamePreset("Airy", 1, 0, 0), kPresetOk);
            if (otherProcessChanged) {
                PresetDatabase other(settings);
                ASSERT_EQ(other.renameBank("Again", 1), kPresetOk);
            }
            setFileIOFactory([&reads](const PathSettings& s) { return std::make_unique<NameFileReads>(s, reads); });
        }
        setFileIOFactory(nullptr);
        const std::string closed = readBytes(folder.path("ambt.dat"));
        if (otherProcessChanged)
            EXPECT_GT(reads, 0);
        else
            EXPECT_EQ(reads, 0);
        // A new opening walks the folders (no session marker) and writes their cache.
        { PresetDatabase again(settings); }
        EXPECT_EQ(closed, readBytes(folder.path("ambt.dat")));
        EXPECT_NE(closed.find(otherProcessChanged ? "Again" : "Airy"), std::string::npos);
    }
}

TEST_F(NameCacheTest, LoneInstanceLeavesASessionMarker) {
    addRunningMarkers(1, 1);
    { PresetDatabase db(settings); }
    EXPECT_TRUE(std::filesystem::exists(folder.path("session.dat")));
    EXPECT_EQ(readBytes(folder.path("ambt.dat")), test::fixtureCacheBytes());
}

}  // namespace
}  // namespace obel
