// The file interface on the system's files, with paths confined to the user data folder and kept as
// the bytes they are; JUCE buffers the reading.
#include "presets/CJuceFileIO.h"

#include "presets/PathSettings.h"
#include "presets/NameWords.h"
#include "platform/BytePaths.h"
#include "platform/RankedMutex.h"
#include "platform/RegularFile.h"
#include "platform/UserDataFolder.h"

#include <juce_core/juce_core.h>

#include <algorithm>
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

// Resolves a path given relative to the data folder into its full path. Refuses paths that climb out
// of the folder, absolute paths outside it, and everything when there is no data folder. Only the
// separators are looked at: a folder or name of any bytes (a home named under a Latin-1 locale) is
// the one the system has.
bool resolveInDataFolder(const PathSettings& settings, const char* relativePath, bool allowDataFolderItself,
                         std::string& result) {
    if (relativePath == nullptr) return false;
    const std::string dataFolder = withoutExtraSeparators(settings.dataFolder(false));
    if (dataFolder.empty()) return false;

    std::string text(relativePath);
    std::replace(text.begin(), text.end(), '\\', '/');
    const bool absolute = !text.empty() && text.front() == '/';
    std::string candidate = absolute ? std::string() : dataFolder;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        const std::string part = text.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return false;
        candidate += '/' + part;
    }
    if (candidate == dataFolder) {
        if (!allowDataFolderItself) return false;
    } else if (candidate.size() <= dataFolder.size() || candidate.compare(0, dataFolder.size(), dataFolder) != 0 ||
               candidate[dataFolder.size()] != '/') {
        return false;
    }
    result = candidate;
    return true;
}

// The path with the extension of its last name (from its last '.', a leading one included) replaced
// by `extension`, a '.' put before one that has none.
std::string withExtension(const std::string& path, const std::string& extension) {
    std::string name = lastName(path);
    if (const std::size_t dot = name.find_last_of('.'); dot != std::string::npos) name.erase(dot);
    if (!extension.empty() && extension.front() != '.') name += '.';
    const std::string parent = parentPath(path);
    return (parent.empty() || parent == "/" ? parent : parent + "/") + name + extension;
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
    for (const FolderEntry& note : folderEntries(dataFolder)) {
        const std::string& name = note.name;
        const std::size_t prefix = std::strlen(kWriteNotePrefix), suffix = std::strlen(kWriteNoteSuffix);
        if (note.isFolder || name.size() <= prefix + suffix || name.compare(0, prefix, kWriteNotePrefix) != 0 ||
            name.compare(name.size() - suffix, suffix, kWriteNoteSuffix) != 0)
            continue;
        const std::string token = name.substr(prefix, name.size() - prefix - suffix);
        AbandonedLockFile dead(dataFolder + "/" + name);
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
int failedWith(const std::string& path, int error) {
    noteFileFailure(path, error);
    return kFileOperationFailed;
}
int succeeded(bool done, const std::string& path) { return done ? kFileOk : failedWith(path, errno); }

int countOf(const std::vector<FolderEntry>& entries, bool files, bool folders) {
    return static_cast<int>(std::count_if(entries.begin(), entries.end(),
                                          [&](const FolderEntry& entry) { return entry.isFolder ? folders : files; }));
}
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
        ::unlink(temporaryPath.c_str());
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
    std::string file;
    if (!resolveInDataFolder(*pathSettings, relativePath, false, file)) {
        noteFileFailure(relativePath != nullptr ? relativePath : "", 0);
        return kFileOpenFailed;
    }
    // A file of the library's own: its temporary is found by the library's work that writes it (a
    // change's record, an import's staging folder, the library's lock for its own files).
    openingInDataFolder = true;
    const int result = open(file.c_str(), mode);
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
    std::string file;
    if (!resolveInDataFolder(*pathSettings, relativePath, false, file)) return kFileOperationFailed;
    if (!pathExists(file)) return kFileOk;
    return succeeded(removeEntry(file), file);
}

int CJuceFileIO::createFolder(const char* relativeParent, const char* folderName) {
    std::string parent;
    if (!isSingleName(folderName) || !resolveInDataFolder(*pathSettings, relativeParent, true, parent))
        return kFileOperationFailed;
    const std::string folder = parent + "/" + folderName;
    if (isFolderPath(folder)) return kFileOk;
    errno = 0;
    return succeeded(makeFolders(folder), folder);
}

int CJuceFileIO::deleteFolder(const char* relativePath) {
    std::string folder;
    if (!resolveInDataFolder(*pathSettings, relativePath, false, folder)) return kFileOperationFailed;
    if (!pathExists(folder)) return kFileOk;
    errno = 0;
    return succeeded(removeRecursively(folder), folder);
}

int CJuceFileIO::renameInFolder(const char* relativeFolder, const char* oldName, const char* newName) {
    std::string folder;
    if (!isSingleName(oldName) || !isSingleName(newName) ||
        !resolveInDataFolder(*pathSettings, relativeFolder, true, folder))
        return kFileOperationFailed;
    if (std::strcmp(oldName, newName) == 0) return kFileOk;
    const std::string from = folder + "/" + oldName, to = folder + "/" + newName;
    if (!pathExists(from)) return failedWith(from, ENOENT);
    // Only a file or an empty folder may be replaced: never lose a folder with content.
    const bool toIsFolder = isFolderPath(to);
    if (toIsFolder && !folderEntries(to).empty()) return failedWith(to, ENOTEMPTY);
    // A target of the other kind goes first: rename() replaces only one of its own kind.
    if (pathExists(to) && toIsFolder != isFolderPath(from) && !removeEntry(to)) return failedWith(to, errno);
    // The system's rename alone, so that its error is the one noted: a copy as a fallback (as for a move
    // to another disk, which a name in the same folder never is) would put its own error in its place.
    return succeeded(std::rename(from.c_str(), to.c_str()) == 0, to);
}

int CJuceFileIO::replaceFile(const char* relativeFrom, const char* relativeTo) {
    std::string from, to;
    if (!resolveInDataFolder(*pathSettings, relativeFrom, false, from) ||
        !resolveInDataFolder(*pathSettings, relativeTo, false, to))
        return kFileOperationFailed;
    if (!pathExists(from) || isFolderPath(from) || !isRegularFileOrMissing(from) || !isRegularFileOrMissing(to))
        return kFileOperationFailed;
    // rename() replaces the target in one step, where a move that deletes it first would not.
    return succeeded(std::rename(from.c_str(), to.c_str()) == 0, to);
}

int CJuceFileIO::countEntries(const char* relativeFolder, Listing what) {
    std::string folder;
    if (!resolveInDataFolder(*pathSettings, relativeFolder, true, folder) || !isFolderPath(folder)) return 0;
    return countOf(folderEntries(folder), what != Listing::folders, what != Listing::files);
}

int CJuceFileIO::listNames(const char* relativeFolder, int maximumCount, char (*names)[kNameBufferSize], Listing what) {
    if (names == nullptr) return kFileNotOpenForReading;
    std::string folder;
    if (!resolveInDataFolder(*pathSettings, relativeFolder, true, folder) || !isFolderPath(folder)) return 0;
    int found = 0;
    for (const FolderEntry& entry : folderEntries(folder)) {
        if (entry.isFolder ? what == Listing::files : what == Listing::folders) continue;
        if (found < maximumCount) {
            // The name's bytes as the folder holds them, cut to what a buffer keeps.
            std::strncpy(names[found], entry.name.c_str(), kNameBufferSize - 1);
            names[found][kNameBufferSize - 1] = '\0';
        }
        ++found;
    }
    return found;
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

    HeldRankedLocks::checkNoneHeldBeforeModalLoop("CJuceFileIO::openImportDialog");
    const auto chosen = fileDialogProvider().chooseFileToOpen("Please select the file you want to import...",
                                                              userHomeFolderPath(), pattern);
    if (chosen.empty()) return kFileOperationFailed;
    return open(chosen.c_str(), "r");
}

int CJuceFileIO::openExportDialog(const char* /*suggestedName*/, const char* extension) {
    // The chooser and the replace question each run a modal loop.
    HeldRankedLocks::checkNoneHeldBeforeModalLoop("CJuceFileIO::openExportDialog");
    const auto chosen = fileDialogProvider().chooseFileToSave("Please select the file you want to export...",
                                                              userHomeFolderPath(), pathSettings->getBankExtension());
    if (chosen.empty()) return kFileOperationFailed;

    const std::string newExtension = extension != nullptr ? extension : pathSettings->getBankExtension();
    const std::string file = withExtension(withoutExtraSeparators(chosen), newExtension);
    if (pathExists(file)) {
        const auto title = lastName(file) + " already exists. Do you want to replace it?";
        if (!fileDialogProvider().confirmReplace(
                title, "A file or folder with the same name already exists. Replacing it will overwrite its contents."))
            return kFileOperationFailed;
    }
    return open(file.c_str(), "wb");
}

}  // namespace obel
