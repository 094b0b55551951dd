// Abstract file interface through which every file of the instrument is read and written.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace obel {

class PathSettings;

// Negative results of the file layer.
enum FileIOError : int {
    kFileOk = 0,
    kFileOpenFailed = -1,
    kFileNotOpenForReading = -14,
    kFileStringTooLong = -16,
    kFileNothingOpen = -20,
    kFileOperationFailed = -21,  // not open for writing, null argument, dialog cancelled, ...
    kFileEndOfStream = -27,
    kFileNotANumber = -28,  // a word was read but holds no decimal number
    kFileWriteFailed = -29,
};

// Every name buffer handed to the listing operations and to readWord holds this many bytes;
// a longer word or name is cut to kNameBufferSize - 1 bytes (the rest of the word is consumed).
inline constexpr int kNameBufferSize = 256;

using NameBuffer = char[kNameBufferSize];

// State word of a file object.
inline constexpr int kFileStateOpen = 0;
inline constexpr int kFileStateClosed = 2;

// One object serves one job (open, read or write, close) on one thread and is thrown away.
// Relative paths are relative to the user data folder; they may use '/' or '\\' between
// components, and are refused when they climb out of it ("..") or when there is no data folder.
class CCPFileIO {
public:
    explicit CCPFileIO(const PathSettings& settings) : pathSettings(&settings) {}
    virtual ~CCPFileIO() = default;

    CCPFileIO(const CCPFileIO&) = delete;
    CCPFileIO& operator=(const CCPFileIO&) = delete;

    // UI thread only: modal dialogs.
    virtual int openImportDialog(void* owner, const char* extension, const char* filterText) = 0;
    virtual int openExportDialog(const char* suggestedName, const char* extension) = 0;

    virtual int openInDataFolder(const char* relativePath, const char* mode) = 0;
    virtual int open(const char* fullPath, const char* mode) = 0;
    // Writing goes to a temporary file that replaces the target only here, once flushed to the disk,
    // and only when every write succeeded: an interrupted or failed write leaves the previous file
    // intact. The temporary of a file opened by its full path (a file of the player's choosing, such
    // as an exported bank file, inside the data folder or outside it) is named in the data folder
    // while it exists, so that it goes even when its process dies (removeDeadNotedWrites); those of
    // the library's own files (openInDataFolder) go with the library's work that writes them.
    virtual int close() = 0;
    // While a file is open for writing, the full path of the file that close() replaces; else empty.
    virtual std::string getTargetPath() const { return {}; }
    // The full path of the file last opened for reading (the bank file chosen for an import, say); else
    // empty.
    virtual std::string getSourcePath() const { return {}; }
    virtual int write(const void* data, std::size_t elementSize, std::size_t elementCount) = 0;
    virtual int read(void* buffer, std::size_t elementSize, std::size_t elementCount) = 0;
    virtual bool isAtEnd() = 0;
    virtual int deleteFile(const char* relativePath) = 0;
    virtual int createFolder(const char* relativeParent, const char* folderName) = 0;
    virtual int deleteFolder(const char* relativePath) = 0;
    virtual int renameInFolder(const char* relativeFolder, const char* oldName, const char* newName) = 0;
    // Moves a regular file over the file at `relativeTo` in one step: a reader of `relativeTo` finds
    // the previous file or the moved one, whole, never none. Refuses anything but a regular file or
    // nothing at `relativeTo`.
    virtual int replaceFile(const char* relativeFrom, const char* relativeTo) = 0;
    virtual int noOperation() = 0;
    virtual int moveFolder(const char* fromPath, const char* toPath) = 0;
    virtual int skipLine(int maximumLength, char* buffer) = 0;
    virtual int readIntLine(int* value) = 0;
    virtual int readFloat(float* value) = 0;
    virtual int readLongLine(int* value) = 0;
    virtual int readWord(char* buffer) = 0;  // buffer of kNameBufferSize bytes
    virtual int getPosition(int* position) = 0;
    virtual int setPosition(int position) = 0;
    virtual int getState() = 0;
    virtual void flush() = 0;
    virtual int countFiles(const char* relativeFolder) = 0;
    virtual int countFolders(const char* relativeFolder) = 0;
    virtual int listFiles(const char* relativeFolder, int maximumCount, char (*names)[kNameBufferSize]) = 0;
    virtual int listFolders(const char* relativeFolder, int maximumCount, char (*names)[kNameBufferSize]) = 0;
    virtual int listEntries(const char* relativeFolder, int maximumCount, char (*names)[kNameBufferSize]) = 0;
    virtual void getDataFolder(std::string& folder) = 0;

    // Utilities built on the operations above.
    bool fileExists(const char* relativePath);
    bool hasFolderNamed(const char* relativeFolder, const char* name);
    int readInt32BE(int* value);
    int readInt16BE(short* value);
    int readString(std::string& text);
    int writeInt32BE(int value);
    int writeInt16BE(short value);
    int writeString(const std::string& text);

    // Whole listings as strings (the buffers grow with the folder).
    std::vector<std::string> fileNames(const char* relativeFolder);
    std::vector<std::string> folderNames(const char* relativeFolder);

    const PathSettings& getPathSettings() const { return *pathSettings; }

protected:
    const PathSettings* pathSettings;  // not owned; outlives the object
};

// What a failure is of, as the code that notes it knows it: what the player is told follows from it,
// never from comparing paths.
enum class FailureOf : unsigned char {
    file,           // the file or folder the operation was about
    chosenFile,     // a file opened by its full path: one of the player's choosing, such as an exported bank
    presetFile,     // a file of the preset a save writes, as the player knows it
    libraryLock,    // the library's lock file between processes, which counts its changes
    earlierChange,  // an earlier change, cut short, whose settling still fails at the path: no change
                    // begins before it is settled (treeChangeRefusal)
};

// Why the last operation of the file layer that failed on the calling thread failed: the full path it
// was about, the system's error number (0 when the layer refused by itself) and what it is of. Set by
// each failure and left as it is by successes: a caller that will tell the player why its work failed
// resets it before that work.
struct FileFailure {
    // Whole however deep the data folder lies: the thread keeps what the path shares with the data folder
    // as a length. A path far from it, whose rest is longer than 119 bytes, keeps that rest's end.
    std::string path;
    int error = 0;
    FailureOf of = FailureOf::file;
};
FileFailure lastFileFailure();
void resetFileFailure();
void noteFileFailure(const std::string& path, int error, FailureOf of = FailureOf::file);
// Marks the failure noted last on the thread as an earlier change's (FailureOf::earlierChange).
void markFailureAsEarlierChange();

// While one lives on a thread, the first failure noted there stays the thread's noted failure: what a
// caller tells the player is the failure that stopped its work, not a later one of undoing it or of
// the library's own files written afterwards. It begins with none noted; when none was noted while it
// lived, or it lived inside another one that had noted one, the one noted before it is the thread's again.
class FirstFileFailure {
public:
    FirstFileFailure();
    ~FirstFileFailure();
    FirstFileFailure(const FirstFileFailure&) = delete;
    FirstFileFailure& operator=(const FirstFileFailure&) = delete;

private:
    FileFailure before;
    bool wasKeeping;
};

// A file written through the layer reaches the disk before it takes the place of its target. While a
// DeferredFileSync lives on a thread, the writes of that thread skip that flush, and sync() flushes
// the whole file system of a folder once: for thousands of new files that nothing reads before they
// are synced (a bank import's staging folder), which one by one would take minutes.
class DeferredFileSync {
public:
    DeferredFileSync();
    ~DeferredFileSync();
    DeferredFileSync(const DeferredFileSync&) = delete;
    DeferredFileSync& operator=(const DeferredFileSync&) = delete;

    static bool isActive();
    // Flushes the file system that holds `fullPath`; false (with the failure noted) when it failed.
    // Inside another one, nothing: the outer one flushes at its own sync. The write-back of a whole
    // file system takes the time of every program's pending writes, and runs in a process of its own
    // (platform/FileSystemFlush.h): once `stop` answers true the call returns false at once, noting
    // nothing, and leaves that flush to end on its own; what was written is then not known to be on
    // the disk. Only where that process cannot run (or its end is not known) is the flush made on this
    // thread, which cannot be stopped.
    bool sync(const std::string& fullPath, const std::function<bool()>& stop);
    bool sync(const std::string& fullPath);  // never stopped
    // Only starts that flush in its process and returns at once, noting nothing: nobody waits for it,
    // and what was written reaches the disk as the system writes it back (also where that process
    // cannot run: this thread never flushes). With `markWhenFlushed` (a full path), that process makes
    // the empty file there once the flush has ended well: what was written is then known to be on the
    // disk; where no process apart can run, a thread of ours flushes and marks instead
    // (flushFileSystemOnThread). Inside another one, nothing. For a host's thread.
    void start(const std::string& fullPath, const std::string& markWhenFlushed = {});

private:
    bool wasActive;
};

// Flushes one file or folder (a folder: the names in it) to the disk; false (noted, as of `of`) when it
// failed.
bool flushToDisk(const std::string& fullPath, FailureOf of = FailureOf::file);

// Removes the temporaries that writers which died left beside files opened by their full path (see
// CCPFileIO::close), and their notes: only a temporary that a note whose writer is gone names, and
// only when its name is that writer's.
void removeDeadNotedWrites(const std::string& dataFolder);

// Makes the file object for one job.
std::unique_ptr<CCPFileIO> createFileIO(const PathSettings& settings);

// Test seam: replaces what createFileIO makes (an empty function restores the default).
using FileIOFactory = std::function<std::unique_ptr<CCPFileIO>(const PathSettings&)>;
void setFileIOFactory(FileIOFactory factory);

// The modal choosers behind the import and export dialogs; replaceable so that tests run headless.
// Each waits as an owned dialog (platform/gui/ModalDialogs.h): the close of the window it was opened
// for ends it, and it then answers as a Cancel.
class FileDialogProvider {
public:
    virtual ~FileDialogProvider() = default;
    // Full path of the chosen file, or empty when cancelled. startFolder is a full path.
    virtual std::string chooseFileToOpen(const std::string& title, const std::string& startFolder,
                                         const std::string& pattern) = 0;
    virtual std::string chooseFileToSave(const std::string& title, const std::string& startFolder,
                                         const std::string& pattern) = 0;
    // True when the user agrees to replace an existing file.
    virtual bool confirmReplace(const std::string& title, const std::string& message) = 0;
};

// The provider used by the dialogs (JUCE's native choosers unless a test installed another).
FileDialogProvider& fileDialogProvider();
// Installs a provider (not owned); null restores the JUCE one.
void setFileDialogProvider(FileDialogProvider* provider);

}  // namespace obel
