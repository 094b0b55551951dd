// Utilities of the file interface, its factory and the dialog provider seam.
#include "presets/CCPFileIO.h"

#include "platform/FileSystemFlush.h"
#include "presets/CJuceFileIO.h"
#include "presets/PathSettings.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace obel {

namespace {
std::mutex& factoryMutex() {
    static std::mutex mutex;
    return mutex;
}

FileIOFactory& currentFactory() {
    static FileIOFactory factory;
    return factory;
}
}  // namespace

std::unique_ptr<CCPFileIO> createFileIO(const PathSettings& settings) {
    FileIOFactory factory;
    {
        std::lock_guard<std::mutex> lock(factoryMutex());
        factory = currentFactory();
    }
    if (factory) return factory(settings);
    return std::make_unique<CJuceFileIO>(settings);
}

void setFileIOFactory(FileIOFactory factory) {
    std::lock_guard<std::mutex> lock(factoryMutex());
    currentFactory() = std::move(factory);
}

namespace {
// Plain data: a thread's storage of a plug-in file must hold nothing with a destructor, which would
// keep the file loaded until the thread ends, and little, since the host's threads carry it (it is
// static, in every thread). A path keeps the part it shares with the data folder as its length only,
// so that a file of the library, or one beside it, is named whole at any depth of the data folder.
struct ThreadFailure {
    int error;
    FailureOf of;
    std::uint16_t shared;  // the path's first bytes are the data folder's first `shared` bytes
    char rest[120];        // the path after them; of a longer rest, its end (and nothing shared)
};
thread_local ThreadFailure threadFailure{};
thread_local bool keepFirstFailure = false;
thread_local bool syncDeferred = false;

bool isFailureNoted() { return threadFailure.error != 0 || threadFailure.shared != 0 || threadFailure.rest[0] != '\0'; }

std::string dataFolderOfProcess() { return PathSettings().dataFolder(false); }

int openForFlush(const std::string& fullPath) {
    for (;;) {
        const int descriptor = ::open(fullPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor >= 0 || errno != EINTR) return descriptor;
    }
}
}  // namespace

FileFailure lastFileFailure() {
    std::string path = threadFailure.rest;
    if (threadFailure.shared > 0) path.insert(0, dataFolderOfProcess().substr(0, threadFailure.shared));
    return {path, threadFailure.error, threadFailure.of};
}
void resetFileFailure() { threadFailure = {}; }
void noteFileFailure(const std::string& path, int error, FailureOf of) {
    if (keepFirstFailure && isFailureNoted()) return;
    const int callersErrno = errno;  // the caller may read it still
    const std::string dataFolder = dataFolderOfProcess();
    std::size_t shared = 0;
    const std::size_t most = std::min({path.size(), dataFolder.size(), std::size_t{UINT16_MAX}});
    while (shared < most && path[shared] == dataFolder[shared]) ++shared;
    if (path.size() - shared >= sizeof threadFailure.rest) shared = 0;
    const std::size_t kept = std::min(path.size() - shared, sizeof threadFailure.rest - 1);
    threadFailure.error = error;
    threadFailure.of = of;
    threadFailure.shared = static_cast<std::uint16_t>(shared);
    std::memcpy(threadFailure.rest, path.data() + path.size() - kept, kept);
    threadFailure.rest[kept] = '\0';
    errno = callersErrno;
}
void markFailureAsEarlierChange() {
    if (isFailureNoted()) threadFailure.of = FailureOf::earlierChange;
}

FirstFileFailure::FirstFileFailure() : before(lastFileFailure()), wasKeeping(keepFirstFailure) {
    resetFileFailure();
    keepFirstFailure = true;
}

FirstFileFailure::~FirstFileFailure() {
    // Inside another one, the failure noted first in that one stays first.
    const bool beforeNoted = !before.path.empty() || before.error != 0;
    keepFirstFailure = false;
    if (!isFailureNoted() || (wasKeeping && beforeNoted)) noteFileFailure(before.path, before.error, before.of);
    keepFirstFailure = wasKeeping;
}

DeferredFileSync::DeferredFileSync() : wasActive(syncDeferred) { syncDeferred = true; }
DeferredFileSync::~DeferredFileSync() { syncDeferred = wasActive; }
bool DeferredFileSync::isActive() { return syncDeferred; }

bool DeferredFileSync::sync(const std::string& fullPath, const std::function<bool()>& stop) {
    if (wasActive) return true;  // inside another one, which flushes at its own end
    switch (flushFileSystemApart(fullPath, stop)) {
        case FileSystemFlushEnd::flushed: return true;
        case FileSystemFlushEnd::left: return false;
        case FileSystemFlushEnd::notFlushed: break;  // here, then: a failure is noted as the system tells it
    }
    const int descriptor = openForFlush(fullPath);
    const bool synced = descriptor >= 0 && ::syncfs(descriptor) == 0;
    if (!synced) noteFileFailure(fullPath, errno);
    if (descriptor >= 0) ::close(descriptor);
    return synced;
}

bool DeferredFileSync::sync(const std::string& fullPath) {
    return sync(fullPath, [] { return false; });
}

void DeferredFileSync::start(const std::string& fullPath, const std::string& markWhenFlushed) {
    if (wasActive) return;
    // A mark asked for is reached where no process apart can run as well, on a thread of ours.
    if (flushFileSystemApart(
            fullPath, [] { return true; }, markWhenFlushed) == FileSystemFlushEnd::notFlushed &&
        !markWhenFlushed.empty())
        flushFileSystemOnThread(fullPath, markWhenFlushed);
}

bool flushToDisk(const std::string& fullPath, FailureOf of) {
    const int descriptor = openForFlush(fullPath);
    const bool flushed = descriptor >= 0 && ::fsync(descriptor) == 0;
    if (!flushed) noteFileFailure(fullPath, errno, of);
    if (descriptor >= 0) ::close(descriptor);
    return flushed;
}

bool CCPFileIO::fileExists(const char* relativePath) {
    // A question, not a failure: what an earlier failure noted stays.
    const ThreadFailure noted = threadFailure;
    const bool opened = openInDataFolder(relativePath, "r") == kFileOk;
    threadFailure = noted;
    if (!opened) return false;
    close();
    return true;
}

bool CCPFileIO::hasFolderNamed(const char* relativeFolder, const char* name) {
    if (name == nullptr) return false;
    for (const auto& folder : folderNames(relativeFolder))
        if (folder == name) return true;
    return false;
}

namespace {
template <typename Count, typename List>
std::vector<std::string> collectNames(Count count, List list) {
    std::vector<std::string> result;
    // The folder may change between counting and listing: list again until the buffers sufficed.
    for (int capacity = count(); capacity >= 0;) {
        std::unique_ptr<NameBuffer[]> names(new NameBuffer[static_cast<std::size_t>(capacity) + 1]);
        const int found = list(capacity + 1, names.get());
        if (found < 0) return {};
        if (found <= capacity + 1) {
            for (int i = 0; i < found; ++i) result.emplace_back(names[i]);
            return result;
        }
        capacity = found;
    }
    return result;
}
}  // namespace

std::vector<std::string> CCPFileIO::fileNames(const char* relativeFolder) {
    return collectNames([&] { return countFiles(relativeFolder); },
                        [&](int maximum, NameBuffer* names) { return listFiles(relativeFolder, maximum, names); });
}

std::vector<std::string> CCPFileIO::folderNames(const char* relativeFolder) {
    return collectNames([&] { return countFolders(relativeFolder); },
                        [&](int maximum, NameBuffer* names) { return listFolders(relativeFolder, maximum, names); });
}

int CCPFileIO::readInt32BE(int* value) {
    unsigned char bytes[4];
    const int result = read(bytes, 1, 4);
    if (result < 0) return result;
    if (value != nullptr)
        *value = static_cast<int>((static_cast<unsigned>(bytes[0]) << 24) | (static_cast<unsigned>(bytes[1]) << 16) |
                                  (static_cast<unsigned>(bytes[2]) << 8) | bytes[3]);
    return result;
}

int CCPFileIO::readInt16BE(short* value) {
    unsigned char bytes[2];
    const int result = read(bytes, 1, 2);
    if (result < 0) return result;
    if (value != nullptr) *value = static_cast<short>((bytes[0] << 8) | bytes[1]);
    return result;
}

int CCPFileIO::readString(std::string& text) {
    int length = 0;
    const int result = readInt32BE(&length);
    if (result < 0) return result;
    if (length < 0 || length > 255) return kFileStringTooLong;
    std::string bytes(static_cast<std::size_t>(length), '\0');
    if (length > 0) {
        const int got = read(bytes.data(), 1, static_cast<std::size_t>(length));
        if (got < 0) return got;
    }
    text = bytes;
    return kFileOk;
}

int CCPFileIO::writeInt32BE(int value) {
    const auto bits = static_cast<unsigned>(value);
    const unsigned char bytes[4] = {static_cast<unsigned char>(bits >> 24), static_cast<unsigned char>(bits >> 16),
                                    static_cast<unsigned char>(bits >> 8), static_cast<unsigned char>(bits)};
    return write(bytes, 1, 4);
}

int CCPFileIO::writeInt16BE(short value) {
    const auto bits = static_cast<unsigned short>(value);
    const unsigned char bytes[2] = {static_cast<unsigned char>(bits >> 8), static_cast<unsigned char>(bits)};
    return write(bytes, 1, 2);
}

int CCPFileIO::writeString(const std::string& text) {
    const int result = writeInt32BE(static_cast<int>(text.size()));
    if (result != kFileOk) return result;
    return write(text.data(), 1, text.size());
}

}  // namespace obel
