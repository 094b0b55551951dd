// File layer: data folder, readers, writes through a temporary file, listings, path confinement, dialogs.
#include "presets/CJuceFileIO.h"
#include "presets/PathSettings.h"
#include "presets/PresetPaths.h"
#include "tests/support/TempDataFolder.h"
#include "tests/support/presets/FullDiskFileIO.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/stat.h>

namespace obel {
namespace {

// Fixture for the file-layer tests. Members are built in declaration order, so the temporary data
// folder exists before settings is made, and settings is destroyed first. The tests expect
// settings to resolve to folder.dataFolder().
class FileIOTest : public ::testing::Test {
protected:
    test::TempDataFolder folder;
    PathSettings settings;

    // Writes the bytes to a file named "input" in the data folder and opens it in text read mode.
    // A failed open is only an EXPECT, so the caller still gets the object and the rest of the
    // test runs.
    std::unique_ptr<CCPFileIO> openForReading(const std::string& bytes) {
        test::writeBytes(folder.path("input"), bytes);
        auto io = createFileIO(settings);
        EXPECT_EQ(io->openInDataFolder("input", "r"), kFileOk);
        return io;
    }
};

// The fixture's data folder comes first. With XDG_DATA_HOME unset, the folder is built under
// folder.root/"home"/.local/share instead, and both ways of asking for it agree.
TEST_F(FileIOTest, DataFolderFollowsXdgThenHome) {
    std::string dataFolder;
    createFileIO(settings)->getDataFolder(dataFolder);
    EXPECT_EQ(dataFolder, folder.dataFolder().string());

    ::unsetenv("XDG_DATA_HOME");
    // dataFolder(false) must still give the HOME-based path here, even though the fixture pointed
    // the data folder elsewhere.
    EXPECT_EQ(settings.dataFolder(false), (folder.root / "home" / ".local" / "share" / "Corvane" / "Obel V2").string());
    EXPECT_EQ(getUserDataFolder("Obel V2", settings.getRegistryKey()), settings.dataFolder(false));
    // The directory is expected to exist once it has been resolved, although nothing was written
    // into it.
    EXPECT_TRUE(std::filesystem::is_directory(folder.root / "home" / ".local" / "share" / "Corvane" / "Obel V2"));

    // These fixed names come from PathSettings itself, not from the environment.
    EXPECT_EQ(settings.getSaveFolder(), "save");
    EXPECT_EQ(settings.getBankExtension(), ".kvt2");
    EXPECT_EQ(settings.getProductWord(), "OBEL");
}

// For "ab{cd", readWord returns "ab" and then "cd", so '{' ends a word just as a space does. At
// the end of the file it returns kFileEndOfStream and leaves the buffer empty rather than holding
// the last word.
TEST_F(FileIOTest, WordsAreRunsOfPrintableBytes) {
    char word[kNameBufferSize];
    {
        auto io = openForReading("ab{cd");
        EXPECT_EQ(io->readWord(word), kFileOk);
        EXPECT_STREQ(word, "ab");
        EXPECT_EQ(io->readWord(word), kFileOk);
        EXPECT_STREQ(word, "cd");
        EXPECT_EQ(io->readWord(word), kFileEndOfStream);
        EXPECT_STREQ(word, "");
    }
    {
        // A leading zero byte gives kFileOk with an empty word; the "ab" after it is not returned
        // by this read.
        auto io = openForReading(std::string("\0ab", 3));
        EXPECT_EQ(io->readWord(word), kFileOk);
        EXPECT_STREQ(word, "");
    }
    {
        // Leading spaces are skipped before the word starts.
        auto io = openForReading("  x");
        EXPECT_EQ(io->readWord(word), kFileOk);
        EXPECT_STREQ(word, "x");
    }
    {
        // A word longer than the buffer is cut and its rest consumed, never written past the buffer.
        auto io = openForReading(std::string(600, 'w') + " next");
        // With 600 'w' bytes the buffer receives kNameBufferSize - 1 of them plus the terminator.
        // The remaining w's are swallowed, so the next read starts at "next".
        EXPECT_EQ(io->readWord(word), kFileOk);
        EXPECT_EQ(std::strlen(word), static_cast<std::size_t>(kNameBufferSize - 1));
        EXPECT_EQ(io->readWord(word), kFileOk);
        EXPECT_STREQ(word, "next");
    }
}

// readFloat needs a line end. "1.5" with no newline returns kFileEndOfStream and leaves value at
// -7. Text that is not a number returns kFileNotANumber and also leaves value untouched, so it
// stays 0.5 from the case before.
TEST_F(FileIOTest, FloatsAndIntegerLines) {
    float value = -7.0f;
    EXPECT_EQ(openForReading("1.5")->readFloat(&value), kFileEndOfStream);
    EXPECT_EQ(value, -7.0f);
    EXPECT_EQ(openForReading("1.5\n")->readFloat(&value), kFileOk);
    EXPECT_EQ(value, 1.5f);
    EXPECT_EQ(openForReading("5.000000e-01\n")->readFloat(&value), kFileOk);
    EXPECT_EQ(value, 0.5f);
    EXPECT_EQ(openForReading("garbage\n")->readFloat(&value), kFileNotANumber);
    EXPECT_EQ(value, 0.5f);

    // Each readIntLine case gives the input text, the expected result and the expected number.
    // Every case starts from the sentinel 99, which shows whether the number was written.
    struct Case {
        const char* text;
        int result;
        int value;
    };
    // Leading digits are taken, so "12abc" gives 12, and "abc" gives 0 with kFileOk, unlike
    // readFloat's kFileNotANumber. A "\r\n" ending is accepted. A bare newline and an empty file
    // both return end-of-stream without touching 99.
    const Case cases[] = {{"\n", kFileEndOfStream, 99},
                          {"12abc\n", kFileOk, 12},
                          {"abc\n", kFileOk, 0},
                          {"-34\r\n", kFileOk, -34},
                          {"", kFileEndOfStream, 99}};
    for (const auto& c : cases) {
        int number = 99;
        // The text is streamed into the message so a failure names its case.
        EXPECT_EQ(openForReading(c.text)->readIntLine(&number), c.result) << c.text;
        EXPECT_EQ(number, c.value) << c.text;
    }
}

// close with nothing open reports kFileNothingOpen. Opening for write under missing parents fails
// and leaves the object closed, so openInDataFolder creates no folders.
TEST_F(FileIOTest, OpenCloseAndWriteResults) {
    auto io = createFileIO(settings);
    EXPECT_EQ(io->close(), kFileNothingOpen);
    EXPECT_EQ(io->openInDataFolder("missing/parent/file", "w"), kFileOpenFailed);
    EXPECT_EQ(io->getState(), kFileStateClosed);

    test::writeBytes(folder.path("f"), "old contents");
    ASSERT_EQ(io->openInDataFolder("f", "w"), kFileOk);
    EXPECT_EQ(io->getState(), kFileStateOpen);
    // write takes an element size and a count and returns kFileOk, not a count; read, by contrast,
    // returns how many items it read.
    EXPECT_EQ(io->write("new", 1, 3), kFileOk);
    EXPECT_EQ(io->close(), kFileOk);
    // Mode "w" replaces "old contents" whole, with no trailing bytes left over.
    EXPECT_EQ(test::readBytes(folder.path("f")), "new");
    // Once closed, write returns kFileOperationFailed and a second close again reports nothing
    // open.
    EXPECT_EQ(io->write("x", 1, 1), kFileOperationFailed);
    EXPECT_EQ(io->close(), kFileNothingOpen);
    EXPECT_EQ(test::listTree(folder.dataFolder()), std::vector<std::string>{"f"});  // no temporary left
}

// A file written outside the data folder (an exported bank) goes through a temporary beside it that a
// note in the data folder names while it exists: a writer that dies leaves both, and the next look at
// the data folder removes them, never a live writer's.
TEST_F(FileIOTest, TemporariesOutsideTheDataFolderGoWithTheirDeadWriter) {
    const auto outside = folder.root / "exports";
    std::filesystem::create_directories(outside);
    const std::string target = (outside / "bank.kvt2").string();
    // Lists the notes: files in the data folder whose name starts with ".outside-" (rfind at 0 is
    // a prefix test). They are returned as full paths so their contents can be read.
    const auto notes = [&] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder.dataFolder()))
            if (entry.path().filename().string().rfind(".outside-", 0) == 0) found.push_back(entry.path().string());
        return found;
    };
    {
        auto io = createFileIO(settings);
        // Opening a full path outside the data folder makes exactly one note and one file in
        // exports. That file is the temporary, not bank.kvt2, and the note's contents are its full
        // path.
        ASSERT_EQ(io->open(target.c_str(), "wb"), kFileOk);
        ASSERT_EQ(notes().size(), 1u);
        const auto temporaries = test::listTree(outside);
        ASSERT_EQ(temporaries.size(), 1u);
        EXPECT_EQ(test::readBytes(notes().front()), (outside / temporaries.front()).string());
        removeDeadNotedWrites(folder.dataFolder().string());  // a live writer's temporary stays
        EXPECT_EQ(test::listTree(outside), temporaries);
        // The bytes go to the temporary; close then moves it onto bank.kvt2 and removes the note.
        io->write("bank", 1, 4);
        EXPECT_EQ(io->close(), kFileOk);
    }
    EXPECT_EQ(test::listTree(outside), std::vector<std::string>{"bank.kvt2"});
    EXPECT_TRUE(notes().empty());

    // What a killed writer leaves: its note, free, and the temporary it names.
    const std::string token = "0123456789abcdef";
    // The temporary is named after the target plus ".part-" and the token, and the note is
    // ".outside-" plus the same token plus ".lock". That pairing is what ties a note to its
    // writer's temporary.
    test::writeBytes(outside / ("bank.kvt2.part-" + token), "half");
    test::writeBytes(folder.path(".outside-" + token + ".lock"), (outside / ("bank.kvt2.part-" + token)).string());
    // A note that names anything but a temporary of its own writer removes nothing but itself.
    test::writeBytes(folder.path(".outside-fedcba9876543210.lock"), target);
    // The first note removes its half-written temporary. The second names the finished bank, whose
    // name carries no matching token, so bank.kvt2 keeps "bank"; both notes are removed.
    removeDeadNotedWrites(folder.dataFolder().string());
    EXPECT_EQ(test::listTree(outside), std::vector<std::string>{"bank.kvt2"});
    EXPECT_EQ(test::readBytes(target), "bank");
    EXPECT_TRUE(notes().empty());
}

// Each failure notes the file and the system's reason, for the player's message.
TEST_F(FileIOTest, FailuresNoteTheirFileAndReason) {
    const std::string missingFolder = (folder.root / "gone" / "x.kvt2").string();
    // The failure record is cleared first so the checks below see only this test's failure.
    resetFileFailure();
    EXPECT_EQ(createFileIO(settings)->open(missingFolder.c_str(), "wb"), kFileOpenFailed);
    // The record keeps the full path that was asked for and errno from the failed open.
    EXPECT_EQ(lastFileFailure().path, missingFolder);
    EXPECT_EQ(lastFileFailure().error, ENOENT);
    // A question is not a failure: what was noted stays.
    EXPECT_FALSE(createFileIO(settings)->fileExists("nothing"));
    EXPECT_EQ(lastFileFailure().path, missingFolder);
    std::filesystem::create_directories(folder.path("folder"));
    // Opening an existing directory for writing fails with EISDIR, not a generic error.
    EXPECT_EQ(createFileIO(settings)->openInDataFolder("folder", "w"), kFileOpenFailed);
    EXPECT_EQ(lastFileFailure().error, EISDIR);
}

// A failure names its file whole however deep the data folder lies, a file of the library's and a file
// of the player's choosing beside it alike, and says what it is of: a file opened by its full path is
// the player's (a bank file to export), whatever its path.
TEST_F(FileIOTest, FailuresKeepTheirWholePathAndWhatTheyAreOfAtAnyDepth) {
    // A data-home path over 200 bytes checks that failure paths are kept whole, not cut to a fixed
    // size.
    const std::string deep = (folder.root / std::string(200, 'd')).string();
    ::setenv("XDG_DATA_HOME", deep.c_str(), 1);  // the folder's end of scope restores it
    const std::string dataFolder = settings.dataFolder(true);
    ASSERT_GT(dataFolder.size(), 200u);
    const std::string chosen = deep + "/gone/x.kvt2";
    // Each case gives a label, a call that must fail, the full path expected in the record and
    // whether the failure is of a library file or a chosen file.
    const struct {
        const char* what;
        std::function<int(CCPFileIO&)> fail;
        std::string path;
        FailureOf of;
    } cases[] = {
        {"a library file in a missing folder",
         [](CCPFileIO& io) { return io.openInDataFolder("save/P0/NomPreset", "wb"); },
         dataFolder + "/save/P0/NomPreset", FailureOf::file},
        {"a library file that is missing", [](CCPFileIO& io) { return io.openInDataFolder("ambt.dat", "rb"); },
         dataFolder + "/ambt.dat", FailureOf::file},
        {"a bank file in a missing folder", [&](CCPFileIO& io) { return io.open(chosen.c_str(), "wb"); }, chosen,
         FailureOf::chosenFile},
        {"a bank file that is missing", [&](CCPFileIO& io) { return io.open(chosen.c_str(), "rb"); }, chosen,
         FailureOf::chosenFile},
        {"a bank file inside the data folder",
         [&](CCPFileIO& io) { return io.open((dataFolder + "/gone/x.kvt2").c_str(), "wb"); },
         dataFolder + "/gone/x.kvt2", FailureOf::chosenFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        resetFileFailure();
        // The io is a temporary destroyed at the end of the call, yet the failure is read after
        // it, so the record outlives the object that noted it.
        EXPECT_EQ(c.fail(*createFileIO(settings)), kFileOpenFailed);
        const FileFailure failure = lastFileFailure();
        EXPECT_EQ(failure.path, c.path);
        EXPECT_EQ(failure.error, ENOENT);
        EXPECT_EQ(failure.of, c.of);
    }
}

TEST_F(FileIOTest, InterruptedWriteKeepsPreviousFile) {
    test::writeBytes(folder.path("keep"), "previous");
    {
        // With a budget of 4, the 11-byte write fails with kFileWriteFailed and close reports the
        // same, while "keep" still holds its previous bytes.
        std::size_t budget = 4;
        test::FullDiskFileIO io(settings, budget);
        ASSERT_EQ(io.openInDataFolder("keep", "wb"), kFileOk);
        EXPECT_EQ(io.write("replacement", 1, 11), kFileWriteFailed);
        EXPECT_EQ(io.close(), kFileWriteFailed);
    }
    EXPECT_EQ(test::readBytes(folder.path("keep")), "previous");
    {
        // The object is destroyed without close. The previous contents stay, and the listing shows
        // that no temporary is left beside "keep".
        auto io = createFileIO(settings);  // destroyed in the middle of its write
        ASSERT_EQ(io->openInDataFolder("keep", "wb"), kFileOk);
        io->write("half", 1, 4);
    }
    EXPECT_EQ(test::readBytes(folder.path("keep")), "previous");
    EXPECT_EQ(test::listTree(folder.dataFolder()), std::vector<std::string>{"keep"});
}

// A folder, a named pipe or a device where a file is expected: opening it to read fails at once
// (a pipe would block a plain open until a writer came), and a write never replaces it.
TEST_F(FileIOTest, OnlyRegularFilesOpenAndNothingElseIsReplaced) {
    std::filesystem::create_directories(folder.path("save/folder"));
    // A named pipe with mode 0600; creating it must succeed for the test to mean anything.
    ASSERT_EQ(::mkfifo(folder.path("save/pipe").c_str(), 0600), 0);
    for (const char* path : {"save/folder", "save/pipe"}) {
        SCOPED_TRACE(path);
        const auto type = std::filesystem::status(folder.path(path)).type();
        auto io = createFileIO(settings);
        // The one-second bound catches an open that would block on the pipe waiting for a writer.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(io->openInDataFolder(path, "rb"), kFileOpenFailed);
        EXPECT_FALSE(io->fileExists(path));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        // Opening for write also fails, and the entry keeps its type, so it was not replaced by a
        // regular file.
        EXPECT_EQ(io->openInDataFolder(path, "wb"), kFileOpenFailed);
        EXPECT_EQ(std::filesystem::status(folder.path(path)).type(), type);
    }
    auto io = createFileIO(settings);
    // A device opened by full path is refused, because reading it would never reach an end.
    EXPECT_EQ(io->open("/dev/zero", "rb"), kFileOpenFailed) << "a device never ends";

    // A file that shrinks under an open reader ends where its bytes end.
    test::writeBytes(folder.path("input"), "first second third");
    ASSERT_EQ(io->openInDataFolder("input", "r"), kFileOk);
    // The file is cut to 5 bytes after the open, so the reader gets "first" and then
    // end-of-stream, not the rest it saw when it opened.
    std::filesystem::resize_file(folder.path("input"), 5);
    char word[kNameBufferSize];
    EXPECT_EQ(io->readWord(word), kFileOk);
    EXPECT_STREQ(word, "first");
    EXPECT_EQ(io->readWord(word), kFileEndOfStream);
}

TEST_F(FileIOTest, FolderOperationsAndListings) {
    auto io = createFileIO(settings);
    // Deleting a missing file or folder counts as success, and creating an existing folder is also
    // kFileOk.
    EXPECT_EQ(io->deleteFile("nothing"), kFileOk);
    EXPECT_EQ(io->deleteFolder("nothing"), kFileOk);
    EXPECT_EQ(io->createFolder("save", "P0"), kFileOk);
    EXPECT_EQ(io->createFolder("save", "P0"), kFileOk);
    for (const char* name : {"a", "b", "c", "d", "e"})
        test::writeBytes(folder.path(std::string("save/P0/") + name), name);
    test::writeBytes(folder.path("save/P0/sub/x"), "x");

    NameBuffer names[2] = {};
    // listFiles returns the total number of files, 5, while filling only the 2 slots given. The
    // subfolder "sub" is not counted as a file.
    EXPECT_EQ(io->listFiles("save/P0", 2, names), 5);
    EXPECT_EQ(std::strlen(names[0]), 1u);
    EXPECT_EQ(std::strlen(names[1]), 1u);
    EXPECT_EQ(io->listFiles("save/missing", 2, names), 0);
    // A null buffer returns kFileNotOpenForReading, while a missing folder just returns 0.
    EXPECT_EQ(io->listFiles("save/P0", 2, nullptr), kFileNotOpenForReading);
    // Backslashes are taken as separators, and countFolders finds only "sub".
    EXPECT_EQ(io->countFolders("save\\P0"), 1);
    // With capacity 0, listEntries still returns the count of all entries: 5 files plus "sub"
    // makes 6.
    EXPECT_EQ(io->listEntries("save/P0", 0, names), 6);

    // A rename may replace a file or an empty folder, never a folder with content.
    EXPECT_EQ(io->renameInFolder("save/P0", "a", "b"), kFileOk);
    EXPECT_EQ(test::readBytes(folder.path("save/P0/b")), "a");
    // "sub" holds "x", so moving "c" onto it fails; a missing source fails too.
    EXPECT_EQ(io->renameInFolder("save/P0", "c", "sub"), kFileOperationFailed);
    EXPECT_EQ(io->renameInFolder("save/P0", "gone", "z"), kFileOperationFailed);

    // deleteFolder removes a folder together with its files and subfolders.
    EXPECT_EQ(io->deleteFolder("save/P0"), kFileOk);
    EXPECT_FALSE(std::filesystem::exists(folder.path("save/P0")));
}

// A replace moves a regular file over another, or over nothing; it never replaces a folder, never
// moves one, never moves nothing, and stays inside the data folder.
TEST_F(FileIOTest, AReplaceMovesOneRegularFileOverAnother) {
    auto io = createFileIO(settings);
    test::writeBytes(folder.path("save/new"), "new");
    test::writeBytes(folder.path("save/target"), "old");
    // A backslash in the target is accepted. After the move the source is gone and the target
    // holds its bytes.
    EXPECT_EQ(io->replaceFile("save/new", "save\\target"), kFileOk);
    EXPECT_EQ(test::readBytes(folder.path("save/target")), "new");
    EXPECT_FALSE(std::filesystem::exists(folder.path("save/new")));

    test::writeBytes(folder.path("save/second"), "second");
    // A missing target is simply created from the source.
    EXPECT_EQ(io->replaceFile("save/second", "save/missing"), kFileOk);
    EXPECT_EQ(test::readBytes(folder.path("save/missing")), "second");

    std::filesystem::create_directories(folder.path("save/folder/inner"));
    test::writeBytes(folder.path("save/third"), "third");
    // These failures cover a folder as the target, a folder as the source, a missing source and a
    // target that climbs out of the data folder. None of them may change anything, as the checks
    // after them confirm.
    EXPECT_EQ(io->replaceFile("save/third", "save/folder"), kFileOperationFailed);
    EXPECT_EQ(io->replaceFile("save/folder", "save/fourth"), kFileOperationFailed);
    EXPECT_EQ(io->replaceFile("save/gone", "save/third"), kFileOperationFailed);
    EXPECT_EQ(io->replaceFile("save/third", "../../../outside"), kFileOperationFailed);
    EXPECT_EQ(test::readBytes(folder.path("save/third")), "third");
    EXPECT_TRUE(std::filesystem::is_directory(folder.path("save/folder/inner")));
    EXPECT_FALSE(std::filesystem::exists(folder.path("save/fourth")));
}

TEST_F(FileIOTest, NothingReachesOutsideTheDataFolder) {
    const auto outside = folder.root / "outside";
    test::writeBytes(outside / "victim", "safe");
    auto io = createFileIO(settings);
    const std::string outsideText = outside.string();

    // Each call tries to leave the data folder by "..", by an absolute path or by an empty name,
    // and each must fail without touching "outside".
    EXPECT_EQ(io->openInDataFolder("../../../outside/new", "w"), kFileOpenFailed);
    // This path starts inside "save" but climbs two levels past the data folder.
    EXPECT_EQ(io->openInDataFolder("save/../../x", "w"), kFileOpenFailed);
    // An absolute path given to openInDataFolder is refused; a file chosen by full path goes
    // through open instead.
    EXPECT_EQ(io->openInDataFolder((outsideText + "/new").c_str(), "w"), kFileOpenFailed);
    EXPECT_EQ(io->deleteFile("../../../outside/victim"), kFileOperationFailed);
    EXPECT_EQ(io->deleteFolder((outsideText).c_str()), kFileOperationFailed);
    EXPECT_EQ(io->deleteFolder(""), kFileOperationFailed);  // never the data folder itself
    // A folder name holding ".." is refused, even when the parent is the data folder itself.
    EXPECT_EQ(io->createFolder("", "../escape"), kFileOperationFailed);
    EXPECT_EQ(io->createFolder("", ".."), kFileOperationFailed);
    test::writeBytes(folder.path("a"), "a");
    EXPECT_EQ(io->renameInFolder("", "a", "../../../outside/victim"), kFileOperationFailed);
    // A new name with a separator is refused, so a rename always stays in one folder.
    EXPECT_EQ(io->renameInFolder("", "a", "x/y"), kFileOperationFailed);

    EXPECT_EQ(test::readBytes(outside / "victim"), "safe");
    EXPECT_EQ(test::listTree(outside), std::vector<std::string>{"victim"});
    // The data folder itself still exists after the refused deleteFolder("").
    EXPECT_TRUE(std::filesystem::exists(folder.dataFolder()));

    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    // The io made before both variables were unset still fails, so the data folder is not fixed at
    // the moment the io is made.
    EXPECT_EQ(io->openInDataFolder("a", "w"), kFileOpenFailed);  // no data folder: no relative writes
}

// Dialog provider for the tests. It records the start folder, the pattern and the replace
// question's title, and answers with the preset chosen path and replace flag. replace defaults to
// false, so an existing file is never overwritten unless a test sets it.
class FakeDialogs : public FileDialogProvider {
public:
    std::string chooseFileToOpen(const std::string&, const std::string& start, const std::string& p) override {
        startFolder = start;
        pattern = p;
        return chosen;
    }
    std::string chooseFileToSave(const std::string&, const std::string& start, const std::string& p) override {
        startFolder = start;
        pattern = p;
        return chosen;
    }
    bool confirmReplace(const std::string& t, const std::string&) override {
        title = t;
        return replace;
    }

    std::string chosen, startFolder, pattern, title;
    bool replace = false;
};

TEST_F(FileIOTest, DialogsBuildPatternsAndAskBeforeReplacing) {
    FakeDialogs dialogs;
    setFileDialogProvider(&dialogs);
    auto io = createFileIO(settings);

    // The ".kvt2" extension gives the pattern "*.kvt2;*.kvt", while any other extension gives a
    // single pattern.
    EXPECT_EQ(io->openImportDialog(nullptr, ".kvt2", nullptr), kFileOperationFailed);
    EXPECT_EQ(dialogs.pattern, "*.kvt2;*.kvt");
    io->openImportDialog(nullptr, ".abc", nullptr);
    EXPECT_EQ(dialogs.pattern, "*.abc");

    const auto exported = folder.root / "home" / "x.kvt2";
    // The player picks "x.txt", but the export is written as x.kvt2: the chosen extension is
    // replaced by the one passed in.
    dialogs.chosen = (folder.root / "home" / "x.txt").string();
    ASSERT_EQ(io->openExportDialog("x", ".kvt2"), kFileOk);
    io->write("bank", 1, 4);
    io->close();
    EXPECT_EQ(test::readBytes(exported), "bank");

    // With no extension the same x.kvt2 is targeted. The file exists and FakeDialogs declines the
    // replace, so the export fails and the file keeps "bank".
    EXPECT_EQ(io->openExportDialog("x", nullptr), kFileOperationFailed);
    EXPECT_EQ(dialogs.title, "x.kvt2 already exists. Do you want to replace it?");
    EXPECT_EQ(test::readBytes(exported), "bank");
    // The provider is reset because dialogs is a local that ends with this test.
    setFileDialogProvider(nullptr);
}

// A home or a data folder named under a Latin-1 locale ("jos" and E9; "x", E9, "t", E9, "data") holds
// the library as any other: every path reaches the system as its bytes, names come back as the folder
// holds them, and the choosers start in the home and write where the player chose.
TEST_F(FileIOTest, AHomeOrDataFolderOfAnyBytesIsTheOneTheSystemHas) {
    // Both folder names hold non-ASCII bytes, so every operation below must pass paths through as
    // raw bytes.
    const std::string home = folder.root.string() + "/jos\xe9", dataHome = folder.root.string() + "/x\xe9t\xe9/data";
    std::filesystem::create_directories(home);
    struct Case {
        const char* setBy;
        std::string library;
    };
    // The data folder is reached once through XDG_DATA_HOME and once through HOME with
    // XDG_DATA_HOME unset.
    for (const Case& c :
         {Case{"XDG_DATA_HOME", dataHome + "/Corvane/Obel V2"}, Case{"HOME", home + "/.local/share/Corvane/Obel V2"}}) {
        SCOPED_TRACE(c.setBy);
        ::setenv("HOME", home.c_str(), 1);
        if (c.setBy == std::string("HOME"))
            ::unsetenv("XDG_DATA_HOME");
        else
            ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        EXPECT_EQ(getUserDataFolder("Obel V2", settings.getRegistryKey()), c.library);
        auto io = createFileIO(settings);
        std::string dataFolder;
        io->getDataFolder(dataFolder);
        EXPECT_EQ(dataFolder, c.library);

        // File names with non-ASCII bytes. Each step checks that they are written, listed,
        // renamed, opened, moved and deleted unchanged.
        const std::string name = "Caf\xe9", other = "Na\xefve";
        EXPECT_EQ(io->createFolder("save", "P0"), kFileOk);
        EXPECT_EQ(writeWholeFile(settings, "save/P0/" + name, "sound"), kFileOk);
        EXPECT_EQ(test::readBytes(c.library + "/save/P0/" + name), "sound");
        EXPECT_EQ(io->fileNames("save/P0"), std::vector<std::string>{name});
        // countFiles is given a full path here, while fileNames takes one relative to the data
        // folder.
        EXPECT_EQ(io->countFiles((c.library + "/save/P0").c_str()), 1);
        EXPECT_EQ(io->renameInFolder("save/P0", name.c_str(), other.c_str()), kFileOk);
        EXPECT_EQ(io->openInDataFolder(("save/P0/" + other).c_str(), "r"), kFileOk);
        EXPECT_EQ(io->close(), kFileOk);
        EXPECT_EQ(io->replaceFile(("save/P0/" + other).c_str(), "save/P0/x"), kFileOk);
        EXPECT_EQ(io->folderNames("save"), std::vector<std::string>{"P0"});
        EXPECT_EQ(io->deleteFile("save/P0/x"), kFileOk);
        EXPECT_EQ(io->deleteFolder("save"), kFileOk);
        EXPECT_FALSE(std::filesystem::exists(c.library + "/save"));

        FakeDialogs dialogs;
        setFileDialogProvider(&dialogs);
        // The chosen ".txt" is swapped for ".kvt2", and the save chooser must start in HOME.
        dialogs.chosen = home + "/" + name + ".txt";
        ASSERT_EQ(io->openExportDialog("x", ".kvt2"), kFileOk);
        EXPECT_EQ(dialogs.startFolder, home);
        io->write("bank", 1, 4);
        EXPECT_EQ(io->close(), kFileOk);
        EXPECT_EQ(test::readBytes(home + "/" + name + ".kvt2"), "bank");
        // The file now exists and the replace is declined, so the export fails. The question's
        // title carries the name's raw bytes.
        EXPECT_EQ(io->openExportDialog("x", ".kvt2"), kFileOperationFailed);
        EXPECT_EQ(dialogs.title, name + ".kvt2 already exists. Do you want to replace it?");
        dialogs.chosen = home + "/" + name + ".kvt2";
        ASSERT_EQ(io->openImportDialog(nullptr, ".kvt2", nullptr), kFileOk);
        char bank[5] = {};
        // read returns the number of items read, 4 here, and the zeroed fifth byte ends the
        // string.
        EXPECT_EQ(io->read(bank, 1, 4), 4);
        EXPECT_STREQ(bank, "bank");
        io->close();
        setFileDialogProvider(nullptr);
        // The export is removed so the next case's first export does not meet the replace
        // question.
        std::filesystem::remove(home + "/" + name + ".kvt2");
    }
    // Nothing was made under another reading of those bytes.
    std::set<std::string> made;
    for (const auto& entry : std::filesystem::directory_iterator(folder.root)) made.insert(entry.path().filename());
    // Apart from the fixture's "home" and "xdg", only the two folders made here exist, so no
    // differently encoded copy of a path was created.
    EXPECT_EQ(made, (std::set<std::string>{"home", "jos\xe9", "x\xe9t\xe9", "xdg"}));
}

}  // namespace
}  // namespace obel
