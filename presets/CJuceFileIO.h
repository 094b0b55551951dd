// File interface on the system's files named by their paths' bytes, a JUCE buffered stream (reading)
// and a standard file stream (writing).
#pragma once

#include "presets/CCPFileIO.h"

#include "platform/LockFile.h"

#include <fstream>
#include <memory>
#include <string>

namespace juce {
class InputStream;
}  // namespace juce

namespace obel {

class CJuceFileIO : public CCPFileIO {
public:
    explicit CJuceFileIO(const PathSettings& settings);
    ~CJuceFileIO() override;

    int openImportDialog(void* owner, const char* extension, const char* filterText) override;
    int openExportDialog(const char* suggestedName, const char* extension) override;
    int openInDataFolder(const char* relativePath, const char* mode) override;
    int open(const char* fullPath, const char* mode) override;
    int close() override;
    std::string getTargetPath() const override { return targetPath; }
    std::string getSourcePath() const override { return sourcePath; }
    int write(const void* data, std::size_t elementSize, std::size_t elementCount) override;
    int read(void* buffer, std::size_t elementSize, std::size_t elementCount) override;
    bool isAtEnd() override;
    int deleteFile(const char* relativePath) override;
    int createFolder(const char* relativeParent, const char* folderName) override;
    int deleteFolder(const char* relativePath) override;
    int renameInFolder(const char* relativeFolder, const char* oldName, const char* newName) override;
    int replaceFile(const char* relativeFrom, const char* relativeTo) override;
    int noOperation() override { return 0; }
    int moveFolder(const char*, const char*) override { return 0; }
    int skipLine(int maximumLength, char* buffer) override;
    int readIntLine(int* value) override;
    int readFloat(float* value) override;
    int readLongLine(int* value) override { return readIntLine(value); }
    int readWord(char* buffer) override;
    int getPosition(int* position) override;
    int setPosition(int position) override;
    int getState() override { return state; }
    void flush() override;
    int countFiles(const char* relativeFolder) override;
    int countFolders(const char* relativeFolder) override;
    int listFiles(const char* relativeFolder, int maximumCount, char (*names)[kNameBufferSize]) override;
    int listFolders(const char* relativeFolder, int maximumCount, char (*names)[kNameBufferSize]) override;
    int listEntries(const char* relativeFolder, int maximumCount, char (*names)[kNameBufferSize]) override;
    void getDataFolder(std::string& folder) override;

    const std::string& getLastLine() const { return lastLine; }

protected:
    // A failed write discards the temporary file at close, so the previous file stays.
    void markWriteFailed() { writeFailed = true; }
    // Notes a failure of the file this object opens or writes, as the layer notes its own: one opened by
    // its full path, not through openInDataFolder, is of the player's choosing (FailureOf::chosenFile).
    void noteFailure(const std::string& path, int error) const;

private:
    enum class WordEnd { separator, zeroByte, endOfStream };
    enum class Listing { files, folders, entries };

    static FailureOf failureOf(bool inDataFolder);
    void releaseOutput(bool commit, int& result);
    void releaseInput();
    WordEnd readWordInto(char* buffer, bool& gotWord);
    bool readLine(std::string& line);  // false when the stream was already at its end
    int countEntries(const char* relativeFolder, Listing what);
    int listNames(const char* relativeFolder, int maximumCount, char (*names)[kNameBufferSize], Listing what);

    std::unique_ptr<std::ofstream> output;
    std::unique_ptr<juce::InputStream> input;
    bool writeFlag = false;
    int state = kFileStateClosed;
    std::string lastLine;
    std::string targetPath;            // the file a write replaces at close
    std::string sourcePath;            // the file last opened for reading
    std::string temporaryPath;         // where the write goes meanwhile
    HeldLockFile writeNote;            // names the temporary of a file of the player's choosing
    bool openingInDataFolder = false;  // open() called by openInDataFolder: a file of the library's
    bool targetInDataFolder = false;   // the file a write replaces was opened by openInDataFolder
    bool writeFailed = false;
};

}  // namespace obel
