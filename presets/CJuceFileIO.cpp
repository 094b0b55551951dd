// JUCE implementation of the file interface, with paths confined to the user data folder.
#include "presets/CJuceFileIO.h"

#include "presets/PathSettings.h"
#include "presets/NameWords.h"
#include "platform/RankedMutex.h"
#include "platform/RegularFile.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace obel {

namespace {
constexpr int kReadBufferBytes = 4096;  // the text readers consume one byte at a time

bool isWordByte(unsigned char c) { return isNameWordByte(c); }

bool isSingleName(const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return std::strpbrk(name, "/\\") == nullptr;
}

// Resolves a path given relative to the data folder. Refuses paths that climb out of the
// folder, absolute paths outside it, and everything when there is no data folder.
bool resolveInDataFolder(const PathSettings& settings, const char* relativePath, bool allowDataFolderItself,
                         juce::File& result) {
    if (relativePath == nullptr) return false;
    const auto dataFolderText = settings.dataFolder(false);
    if (dataFolderText.empty()) return false;
    const juce::File dataFolder(juce::String::fromUTF8(dataFolderText.c_str()));

    auto text = juce::String::fromUTF8(relativePath).replaceCharacter('\\', '/');
    juce::File candidate;
    if (text.startsWithChar('/')) {
        candidate = juce::File(text);
    } else {
        juce::StringArray parts;
        parts.addTokens(text, "/", "");
        candidate = dataFolder;
        for (const auto& part : parts) {
            if (part.isEmpty() || part == ".") continue;
            if (part == "..") return false;
            candidate = candidate.getChildFile(part);
        }
    }
    if (candidate == dataFolder) {
        if (!allowDataFolderItself) return false;
    } else if (!candidate.isAChildOf(dataFolder)) {
        return false;
    }
    result = candidate;
    return true;
}

// atoi-like: optional blanks, optional sign, leading digits; 0 when there are none.
int parseLeadingInt(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > std::numeric_limits<int>::max())
            return negative ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    }
    return static_cast<int>(negative ? -value : value);
}

// A regular file read through its descriptor. The file was opened without blocking and checked to
// be regular, so no read waits; a read that cannot advance ends the stream.
class RegularFileInputStream : public juce::InputStream {
public:
    explicit RegularFileInputStream(int descriptor_) : descriptor(descriptor_) {
        struct stat info {};
        length = ::fstat(descriptor, &info) == 0 ? static_cast<juce::int64>(info.st_size) : 0;
    }
    ~RegularFileInputStream() override { ::close(descriptor); }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return ended || position >= length; }
    juce::int64 getPosition() override { return position; }

    int read(void* destination, int bytes) override {
        int got = 0;
        while (got < bytes && !ended) {
            const ssize_t n =
                ::read(descriptor, static_cast<char*>(destination) + got, static_cast<std::size_t>(bytes - got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                ended = true;  // the end, or an error: either way nothing more comes
            else
                got += static_cast<int>(n);
        }
        position += got;
        return got;
    }

    bool setPosition(juce::int64 newPosition) override {
        if (::lseek(descriptor, static_cast<off_t>(newPosition), SEEK_SET) < 0) return false;
        position = newPosition;
        ended = false;
        return true;
    }

private:
    int descriptor;
    juce::int64 length = 0;
    juce::int64 position = 0;
    bool ended = false;
};

std::string uniqueTemporarySuffix() {
    static std::atomic<unsigned> counter{0};
    return ".part-" + std::to_string(static_cast<long>(::getpid())) + "-" + std::to_string(counter++);
}

// The notes of the temporaries of files written for the player: ".outside-<token>.lock" in the data
// folder, held while the temporary "<target>.part-<token>" exists and holding its full path. (The
// name dates from notes for targets outside the data folder only; it stays, so that a note left by
// a writer of that version is found too.)
constexpr const char* kWriteNotePrefix = ".outside-";
constexpr const char* kWriteNoteSuffix = ".lock";

std::string writeNotePath(const std::string& dataFolder, const std::string& token) {
    return dataFolder + "/" + kWriteNotePrefix + token + kWriteNoteSuffix;
}
}  // namespace

void removeDeadNotedWrites(const std::string& dataFolder) {
    if (dataFolder.empty()) return;
    const juce::File folder(juce::String::fromUTF8(dataFolder.c_str()));
    const auto notes = folder.findChildFiles(juce::File::findFiles, false, juce::String(kWriteNotePrefix) + "*",
                                             juce::File::FollowSymlinks::no);
    for (const auto& note : notes) {
        const std::string name = note.getFileName().toStdString();
        const std::size_t prefix = std::strlen(kWriteNotePrefix), suffix = std::strlen(kWriteNoteSuffix);
        if (name.size() <= prefix + suffix || name.compare(name.size() - suffix, suffix, kWriteNoteSuffix) != 0)
            continue;
        const std::string token = name.substr(prefix, name.size() - prefix - suffix);
        AbandonedLockFile dead(note.getFullPathName().toStdString());
        if (!dead.taken()) continue;  // its writer still runs
        // Only a temporary of that writer is removed, whatever else the note might name.
        const std::string temporary = dead.readText(4096);
        const std::string expected = ".part-" + token;
        if (temporary.size() > expected.size() &&
            temporary.compare(temporary.size() - expected.size(), expected.size(), expected) == 0 &&
            temporary.find('\0') == std::string::npos && isRegularFileOrMissing(temporary))
            ::unlink(temporary.c_str());
        dead.removeFile();
    }
}

namespace {
// The result of a folder or file operation; a failure is noted with the system's reason, read here,
// once the operation has returned.
int failedWith(const juce::File& file, int error) {
    noteFileFailure(file.getFullPathName().toStdString(), error);
    return kFileOperationFailed;
}
int succeeded(bool done, const juce::File& file) { return done ? kFileOk : failedWith(file, errno); }
}  // namespace

CJuceFileIO::CJuceFileIO(const PathSettings& settings) : CCPFileIO(settings) {}

CJuceFileIO::~CJuceFileIO() {
    // An object destroyed with a write still open was interrupted: keep the previous file.
    int ignored = 0;
    releaseOutput(false, ignored);
    releaseInput();
}

void CJuceFileIO::releaseOutput(bool commit, int& result) {
    if (output == nullptr) return;
    errno = 0;
    output->flush();
    const bool streamGood = output->good();
    output->close();
    const bool closedGood = !output->fail();
    if (commit && !writeFailed && !(streamGood && closedGood)) noteFailure(targetPath, errno);
    output.reset();

    const juce::File temporary(juce::String::fromUTF8(temporaryPath.c_str()));
    // The new file reaches the disk before it takes the old one's place: a power cut never leaves an
    // empty or partly written file under the target's name.
    bool committed = commit && streamGood && closedGood && !writeFailed &&
                     (DeferredFileSync::isActive() || flushToDisk(temporaryPath, failureOf(targetInDataFolder)));
    // rename() replaces the target in one step, so readers see the old or the new file.
    if (committed && std::rename(temporaryPath.c_str(), targetPath.c_str()) != 0) {
        noteFailure(targetPath, errno);
        committed = false;
    }
    if (!committed) {
        temporary.deleteFile();
        if (commit) result = kFileWriteFailed;
    }
    writeNote = HeldLockFile();
    temporaryPath.clear();
    targetPath.clear();
    targetInDataFolder = false;
    writeFailed = false;
}

void CJuceFileIO::releaseInput() { input.reset(); }

FailureOf CJuceFileIO::failureOf(bool inDataFolder) { return inDataFolder ? FailureOf::file : FailureOf::chosenFile; }

void CJuceFileIO::noteFailure(const std::string& path, int error) const {
    noteFileFailure(path, error, failureOf(targetPath.empty() ? openingInDataFolder : targetInDataFolder));
}

int CJuceFileIO::open(const char* fullPath, const char* mode) {
    if (fullPath == nullptr || mode == nullptr || fullPath[0] == '\0') return kFileOpenFailed;

    const bool forWriting = std::strchr(mode, 'w') != nullptr;
    writeFlag = forWriting;
    if (forWriting) {
        int ignored = 0;
        releaseOutput(false, ignored);
        const std::string target(fullPath);
        // Never replace a folder, a named pipe or a device that stands where the file would go.
        if (!isRegularFileOrMissing(target)) {
            noteFailure(target, EISDIR);
            return kFileOpenFailed;
        }
        std::string temporary = target + uniqueTemporarySuffix();
        const std::string dataFolder = pathSettings->dataFolder(false);
        if (!dataFolder.empty() && !openingInDataFolder) {
            // A file of the player's choosing (an exported bank), wherever it lies: nothing of the
            // library's looks for leftovers beside it, so the temporary is named in the data folder
            // while it exists.
            const std::string token = uniqueToken();
            temporary = target + ".part-" + token;
            HeldLockFile note(writeNotePath(dataFolder, token));
            if (note.holds() && note.writeText(temporary)) writeNote = std::move(note);
        }
        // Binary and text mode are the same on this system (no line-end translation).
        errno = 0;
        auto stream = std::make_unique<std::ofstream>(temporary, std::ios::out | std::ios::binary | std::ios::trunc);
        if (!stream->is_open() || !stream->good()) {
            noteFailure(target, errno);
            writeNote = HeldLockFile();
            return kFileOpenFailed;
        }
        output = std::move(stream);
        targetPath = target;
        targetInDataFolder = openingInDataFolder;
        temporaryPath = temporary;
        writeFailed = false;
        state = kFileStateOpen;
        return kFileOk;
    }

    // Only a regular file: a folder or a named pipe in its place must not block or spin the reader.
    FileReadStatus status = FileReadStatus::failed;
    errno = 0;
    const int descriptor = openRegularFileForReading(fullPath, status);
    if (descriptor < 0) {
        noteFileFailure(fullPath, status == FileReadStatus::notRegular ? EISDIR : errno,
                        failureOf(openingInDataFolder));
        return kFileOpenFailed;
    }
    auto fileStream = std::make_unique<RegularFileInputStream>(descriptor);
    releaseInput();
    input = std::make_unique<juce::BufferedInputStream>(fileStream.release(), kReadBufferBytes, true);
    sourcePath = fullPath;
    state = kFileStateOpen;
    return kFileOk;
}

int CJuceFileIO::openInDataFolder(const char* relativePath, const char* mode) {
    juce::File file;
    if (!resolveInDataFolder(*pathSettings, relativePath, false, file)) {
        noteFileFailure(relativePath != nullptr ? relativePath : "", 0);
        return kFileOpenFailed;
    }
    // A file of the library's own: its temporary is found by the library's work that writes it (a
    // change's record, an import's staging folder, the library's lock for its own files).
    openingInDataFolder = true;
    const int result = open(file.getFullPathName().toRawUTF8(), mode);
    openingInDataFolder = false;
    return result;
}

int CJuceFileIO::close() {
    int result = kFileOk;
    if (output != nullptr)
        releaseOutput(true, result);
    else if (input != nullptr)
        releaseInput();
    else
        return kFileNothingOpen;
    state = kFileStateClosed;
    return result;
}

int CJuceFileIO::write(const void* data, std::size_t elementSize, std::size_t elementCount) {
    if (output == nullptr) return kFileOperationFailed;
    const std::size_t bytes = elementSize * elementCount;
    if (bytes > 0) {
        if (data == nullptr) return kFileOperationFailed;
        output->write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
    }
    if (!output->good()) {
        if (!writeFailed) noteFailure(targetPath, errno);
        writeFailed = true;
        return kFileWriteFailed;
    }
    return kFileOk;
}

int CJuceFileIO::read(void* buffer, std::size_t elementSize, std::size_t elementCount) {
    if (input == nullptr || buffer == nullptr) return kFileNotOpenForReading;
    const std::size_t bytes = elementSize * elementCount;
    if (bytes > static_cast<std::size_t>(std::numeric_limits<int>::max())) return kFileOperationFailed;
    const int got = input->read(buffer, static_cast<int>(bytes));
    if (got < static_cast<int>(bytes)) return kFileEndOfStream;
    return static_cast<int>(elementCount);
}

bool CJuceFileIO::isAtEnd() { return input == nullptr || input->isExhausted(); }

CJuceFileIO::WordEnd CJuceFileIO::readWordInto(char* buffer, bool& gotWord) {
    int length = 0;
    gotWord = false;
    WordEnd end = WordEnd::endOfStream;
    while (!input->isExhausted()) {
        const auto byte = static_cast<unsigned char>(input->readByte());
        if (byte == 0) {
            end = WordEnd::zeroByte;
            break;
        }
        if (isWordByte(byte)) {
            gotWord = true;
            if (length < kNameBufferSize - 1)  // longer words are cut; their rest is consumed
                buffer[length++] = static_cast<char>(byte);
        } else if (gotWord) {
            end = WordEnd::separator;
            break;
        }
    }
    buffer[length] = '\0';
    return end;
}

int CJuceFileIO::readWord(char* buffer) {
    if (input == nullptr || buffer == nullptr) return kFileOperationFailed;
    bool gotWord = false;
    const auto end = readWordInto(buffer, gotWord);
    if (!gotWord && end == WordEnd::endOfStream) return kFileEndOfStream;
    return kFileOk;
}

int CJuceFileIO::readFloat(float* value) {
    if (input == nullptr || value == nullptr) return kFileOperationFailed;
    char word[kNameBufferSize];
    bool gotWord = false;
    const auto end = readWordInto(word, gotWord);
    if (!gotWord || end != WordEnd::separator) return kFileEndOfStream;

    // from_chars ignores the locale, so a comma locale cannot change what a file means.
    const char* first = word;
    const char* last = word + std::strlen(word);
    if (*first == '+') ++first;
    float parsed = 0.0f;
    const auto [ptr, error] = std::from_chars(first, last, parsed, std::chars_format::general);
    if (error == std::errc::result_out_of_range) return kFileNotANumber;
    if (error != std::errc() || ptr == first) return kFileNotANumber;
    *value = parsed;
    return kFileOk;
}

bool CJuceFileIO::readLine(std::string& line) {
    line.clear();
    if (input->isExhausted()) return false;
    while (!input->isExhausted()) {
        const char c = input->readByte();
        if (c == '\0' || c == '\n') break;
        if (c == '\r') {
            if (!input->isExhausted()) {
                const auto position = input->getPosition();
                if (input->readByte() != '\n') input->setPosition(position);
            }
            break;
        }
        line.push_back(c);
    }
    return true;
}

int CJuceFileIO::skipLine(int /*maximumLength*/, char* buffer) {
    if (input == nullptr || buffer == nullptr) return kFileNotOpenForReading;
    readLine(lastLine);
    return kFileOk;
}

int CJuceFileIO::readIntLine(int* value) {
    if (input == nullptr || value == nullptr) return kFileOperationFailed;
    std::string line;
    if (!readLine(line) || line.empty()) return kFileEndOfStream;
    *value = parseLeadingInt(line);
    return kFileOk;
}

int CJuceFileIO::getPosition(int* position) {
    if (input == nullptr || position == nullptr) return kFileOperationFailed;
    const auto where = input->getPosition();
    if (where < 0 || where > std::numeric_limits<int>::max()) return kFileOperationFailed;
    *position = static_cast<int>(where);
    return kFileOk;
}

int CJuceFileIO::setPosition(int position) {
    if (input == nullptr || position < 0) return kFileOperationFailed;
    return input->setPosition(position) ? kFileOk : kFileOperationFailed;
}

void CJuceFileIO::flush() {
    if (output != nullptr) output->flush();
}

int CJuceFileIO::deleteFile(const char* relativePath) {
    juce::File file;
    if (!resolveInDataFolder(*pathSettings, relativePath, false, file)) return kFileOperationFailed;
    if (!file.exists()) return kFileOk;
    return succeeded(file.deleteFile(), file);
}

int CJuceFileIO::createFolder(const char* relativeParent, const char* folderName) {
    juce::File parent;
    if (!isSingleName(folderName) || !resolveInDataFolder(*pathSettings, relativeParent, true, parent))
        return kFileOperationFailed;
    const auto folder = parent.getChildFile(folderName);
    if (folder.isDirectory()) return kFileOk;
    errno = 0;
    return succeeded(folder.createDirectory().wasOk(), folder);
}

int CJuceFileIO::deleteFolder(const char* relativePath) {
    juce::File folder;
    if (!resolveInDataFolder(*pathSettings, relativePath, false, folder)) return kFileOperationFailed;
    if (!folder.exists()) return kFileOk;
    errno = 0;
    return succeeded(folder.deleteRecursively(false), folder);
}

int CJuceFileIO::renameInFolder(const char* relativeFolder, const char* oldName, const char* newName) {
    juce::File folder;
    if (!isSingleName(oldName) || !isSingleName(newName) ||
        !resolveInDataFolder(*pathSettings, relativeFolder, true, folder))
        return kFileOperationFailed;
    if (std::strcmp(oldName, newName) == 0) return kFileOk;
    const auto from = folder.getChildFile(oldName);
    const auto to = folder.getChildFile(newName);
    if (!from.exists()) return failedWith(from, ENOENT);
    // Only a file or an empty folder may be replaced: never lose a folder with content.
    if (to.isDirectory() && to.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*") > 0)
        return failedWith(to, ENOTEMPTY);
    // A target of the other kind goes first: rename() replaces only one of its own kind.
    if (to.exists() && to.isDirectory() != from.isDirectory() && !to.deleteFile()) return failedWith(to, errno);
    // The system's rename alone, so that its error is the one noted: a copy as a fallback (as for a move
    // to another disk, which a name in the same folder never is) would put its own error in its place.
    const std::string fromPath = from.getFullPathName().toStdString(), toPath = to.getFullPathName().toStdString();
    return succeeded(std::rename(fromPath.c_str(), toPath.c_str()) == 0, to);
}

int CJuceFileIO::replaceFile(const char* relativeFrom, const char* relativeTo) {
    juce::File from, to;
    if (!resolveInDataFolder(*pathSettings, relativeFrom, false, from) ||
        !resolveInDataFolder(*pathSettings, relativeTo, false, to))
        return kFileOperationFailed;
    const std::string fromPath = from.getFullPathName().toStdString(), toPath = to.getFullPathName().toStdString();
    if (!from.existsAsFile() || !isRegularFileOrMissing(fromPath) || !isRegularFileOrMissing(toPath))
        return kFileOperationFailed;
    // rename() replaces the target in one step, where moveFileTo deletes it first.
    return succeeded(std::rename(fromPath.c_str(), toPath.c_str()) == 0, to);
}

int CJuceFileIO::countEntries(const char* relativeFolder, Listing what) {
    juce::File folder;
    if (!resolveInDataFolder(*pathSettings, relativeFolder, true, folder) || !folder.isDirectory()) return 0;
    const int kind = what == Listing::files     ? juce::File::findFiles
                     : what == Listing::folders ? juce::File::findDirectories
                                                : juce::File::findFilesAndDirectories;
    return folder.getNumberOfChildFiles(kind, "*");
}

int CJuceFileIO::listNames(const char* relativeFolder, int maximumCount, char (*names)[kNameBufferSize], Listing what) {
    if (names == nullptr) return kFileNotOpenForReading;
    juce::File folder;
    if (!resolveInDataFolder(*pathSettings, relativeFolder, true, folder) || !folder.isDirectory()) return 0;
    const int kind = what == Listing::files     ? juce::File::findFiles
                     : what == Listing::folders ? juce::File::findDirectories
                                                : juce::File::findFilesAndDirectories;
    const auto children = folder.findChildFiles(kind, false, "*", juce::File::FollowSymlinks::no);
    for (int i = 0; i < children.size() && i < maximumCount; ++i) {
        const auto name = children.getReference(i).getFileName();
        const char* utf8 = name.toRawUTF8();
        std::strncpy(names[i], utf8, kNameBufferSize - 1);
        names[i][kNameBufferSize - 1] = '\0';
    }
    return children.size();
}

int CJuceFileIO::countFiles(const char* relativeFolder) { return countEntries(relativeFolder, Listing::files); }
int CJuceFileIO::countFolders(const char* relativeFolder) { return countEntries(relativeFolder, Listing::folders); }

int CJuceFileIO::listFiles(const char* relativeFolder, int maximumCount, char (*names)[kNameBufferSize]) {
    return listNames(relativeFolder, maximumCount, names, Listing::files);
}

int CJuceFileIO::listFolders(const char* relativeFolder, int maximumCount, char (*names)[kNameBufferSize]) {
    return listNames(relativeFolder, maximumCount, names, Listing::folders);
}

int CJuceFileIO::listEntries(const char* relativeFolder, int maximumCount, char (*names)[kNameBufferSize]) {
    return listNames(relativeFolder, maximumCount, names, Listing::entries);
}

void CJuceFileIO::getDataFolder(std::string& folder) { folder = pathSettings->dataFolder(false); }

int CJuceFileIO::openImportDialog(void* /*owner*/, const char* extension, const char* /*filterText*/) {
    std::string pattern = extension != nullptr ? extension : pathSettings->getBankExtension();
    if (!pattern.empty() && pattern.front() == '.') pattern.insert(0, "*");
    if (!pattern.empty() && pattern.back() == '2')
        pattern += ";" + pattern.substr(0, pattern.size() - 1);  // also the previous generation's files

    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName();
    HeldRankedLocks::checkNoneHeldBeforeModalLoop("CJuceFileIO::openImportDialog");
    const auto chosen = fileDialogProvider().chooseFileToOpen("Please select the file you want to import...",
                                                              home.toStdString(), pattern);
    if (chosen.empty()) return kFileOperationFailed;
    return open(chosen.c_str(), "r");
}

int CJuceFileIO::openExportDialog(const char* /*suggestedName*/, const char* extension) {
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName();
    // The chooser and the replace question each run a modal loop.
    HeldRankedLocks::checkNoneHeldBeforeModalLoop("CJuceFileIO::openExportDialog");
    const auto chosen = fileDialogProvider().chooseFileToSave("Please select the file you want to export...",
                                                              home.toStdString(), pathSettings->getBankExtension());
    if (chosen.empty()) return kFileOperationFailed;

    const std::string newExtension = extension != nullptr ? extension : pathSettings->getBankExtension();
    const auto file = juce::File(juce::String::fromUTF8(chosen.c_str()))
                          .withFileExtension(juce::String::fromUTF8(newExtension.c_str()));
    if (file.exists()) {
        const auto title = file.getFileName() + " already exists. Do you want to replace it?";
        if (!fileDialogProvider().confirmReplace(
                title.toStdString(),
                "A file or folder with the same name already exists. Replacing it will overwrite its contents."))
            return kFileOperationFailed;
    }
    return open(file.getFullPathName().toRawUTF8(), "wb");
}

}  // namespace obel
