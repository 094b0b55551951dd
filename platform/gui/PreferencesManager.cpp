// The preferences store: loading, the delayed save and the shared instance.
#include "platform/gui/PreferencesManager.h"

#include "platform/gui/MessageThread.h"
#include "platform/BytePaths.h"
#include "platform/FileReplacement.h"
#include "platform/LockFile.h"
#include "platform/RegularFile.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace obel {

namespace {
constexpr std::size_t kMaxFileBytes = 64u << 20;  // far beyond any real preferences file
constexpr const char* kSaveFailedMessage = "Cannot save preferences file";

std::mutex sharedMutex;  // guards the pointer, not the store
std::unique_ptr<jucePreferencesManagerImplementation> sharedPreferences;

// A save's temporary: ".<file name>-<token>.tmp" beside the file, never a name the store reads.
std::string temporaryPrefixFor(const std::string& file) { return "." + lastName(file) + "-"; }

// The lock that the processes saving the file take in turn: ".<file name>.lock" beside it.
std::string saveLockPathFor(const std::string& file) { return parentPath(file) + "/." + lastName(file) + ".lock"; }

// An empty file at `path`, with its folders, when nothing is there; a failure is left to the save.
void createEmptyFile(const std::string& path) {
    if (!makeFolders(parentPath(path))) return;
    const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (made >= 0) ::close(made);
}

// What a file holds: its pairs in the order of their keys' first lines, a key repeated (in any case)
// keeping its first spelling and taking its last value; and the lines that are not well-formed UTF-8
// text, as they are (raw bytes become text only once known to be well-formed).
struct FileContent {
    std::vector<std::pair<juce::String, juce::String>> pairs;
    std::vector<std::string> damagedLines;
};

// Lines end in LF, CR or CR LF; each is split at its first ':' and nothing is trimmed. A line with an
// empty key is skipped.
FileContent contentOf(const std::string& text) {
    FileContent content;
    std::unordered_map<juce::String, std::size_t> pairOfKey;  // lower-case key -> index in pairs
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const char* line = text.data() + start;
        const std::size_t length = end - start;
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);

        const auto colon = static_cast<const char*>(std::memchr(line, ':', length));
        const std::size_t keyLength = colon != nullptr ? static_cast<std::size_t>(colon - line) : length;
        if (keyLength == 0) continue;
        if (!isWellFormedUtf8(line, length)) {
            content.damagedLines.emplace_back(line, length);
            continue;
        }
        const juce::String key = juce::String::fromUTF8(line, static_cast<int>(keyLength));
        const juce::String value = colon != nullptr
                                       ? juce::String::fromUTF8(colon + 1, static_cast<int>(length - keyLength - 1))
                                       : juce::String();
        const auto [known, added] = pairOfKey.emplace(key.toLowerCase(), content.pairs.size());
        if (added)
            content.pairs.emplace_back(key, value);
        else
            content.pairs[known->second].second = value;
    }
    return content;
}

void writeLine(juce::MemoryOutputStream& output, const juce::String& key, const juce::String& value) {
    output.writeText(key + ":" + value + "\n", false, false, "\r\n");
}

std::string bytesOf(const juce::MemoryOutputStream& output) {
    return std::string(static_cast<const char*>(output.getData()), output.getDataSize());
}
}  // namespace

jucePreferencesManagerImplementation::jucePreferencesManagerImplementation() : juce::PropertySet(true) {}

jucePreferencesManagerImplementation::~jucePreferencesManagerImplementation() {
    stopTimer();
    try {
        if (saveNow(SaveKind::last) != SaveEnd::saved) juce::Logger::writeToLog(kSaveFailedMessage);
    } catch (...) {
        // A destructor must not throw; the earlier file stays in place.
    }
}

void jucePreferencesManagerImplementation::load(const std::string& preferencesPath) {
    const juce::ScopedLock lock(getLock());
    file = withoutExtraSeparators(preferencesPath);
    // What a save killed before its rename left beside the file.
    removeDeadTemporaries(parentPath(file), temporaryPrefixFor(file));
    // A folder, a pipe or a device in the file's place is neither read nor replaced.
    std::string text;
    const FileReadStatus status = readRegularFile(file, text, kMaxFileBytes);
    if (status == FileReadStatus::missing) createEmptyFile(file);
    if (status == FileReadStatus::ok) addPairsFromText(text);
    fileRefused = status != FileReadStatus::ok && status != FileReadStatus::missing;
}

// A damaged line is kept aside, once, not decoded.
void jucePreferencesManagerImplementation::addPairsFromText(const std::string& text) {
    FileContent content = contentOf(text);
    for (std::string& line : content.damagedLines)
        if (knownUnreadLines.insert(line).second) unreadLines.push_back(std::move(line));
    const auto& pairs = content.pairs;

    // Stored directly, not through the setter: loading is not a change to be written back.
    rememberNewKeys();
    std::map<juce::String, juce::String> batch;
    for (const auto& [key, value] : pairs) {
        if (orderedKeys.insert(key.toLowerCase()).second) keyOrder.push_back(key.toLowerCase());
        batch.emplace(key, value);
        savedValues[key.toLowerCase()] = value;
    }
    getAllProperties().addMap(batch);
}

// Keys the setter stored since the last look join the order in the order the set holds them, which
// for them is the order in which they were stored.
void jucePreferencesManagerImplementation::rememberNewKeys() {
    const juce::StringArray& keys = getAllProperties().getAllKeys();
    for (const juce::String& key : keys)
        if (orderedKeys.insert(key.toLowerCase()).second) keyOrder.push_back(key.toLowerCase());
}

void jucePreferencesManagerImplementation::propertyChanged() {
    sendChangeMessage();
    dirty = true;
    startTimer(kSaveDelayMs);  // restarts: a burst of changes is written once
}

void jucePreferencesManagerImplementation::timerCallback() {
    if (saveNow(SaveKind::whenFree) == SaveEnd::failed) juce::Logger::writeToLog(kSaveFailedMessage);
}

namespace {
// Takes the savers' turn if it is free (without a lock file, it goes on alone). The last save tries for
// a short while and then goes on without its turn: the merge is made onto the file as it is then, and
// the rename keeps the file whole; only a save that the holder ends meanwhile, from what it read
// before, can drop a key of the other's. A holder that stays stopped would otherwise cost the change.
bool takeSaversTurn(InterProcessLock& savers, bool last) {
    const auto giveUp = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(jucePreferencesManagerImplementation::kLastSaveTurnWaitMs);
    for (;;) {
        if (savers.tryLock() != InterProcessLock::Attempt::busy) return true;
        if (!last) return false;
        if (std::chrono::steady_clock::now() >= giveUp) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
}  // namespace

jucePreferencesManagerImplementation::SaveEnd jucePreferencesManagerImplementation::saveNow(SaveKind kind) {
    const juce::ScopedLock lock(getLock());
    if (!dirty) return SaveEnd::saved;
    stopTimer();

    // The whole new file replaces the old one in one rename, once it is on the disk: a kill or a
    // failure at any moment leaves the old file or the new one. A folder, a pipe or a device the
    // user put in its place stays. Another process may save the file too, with keys of its own: the
    // processes take turns, and each writes the keys it set or removed onto the file as it is then.
    // No thread waits for another process's turn (a process stopped while saving would hold it for
    // good): while it is taken the change stays pending for a later save.
    const std::string& path = file;
    const bool replaceable = !file.empty() && !fileRefused && isRegularFileOrMissing(path);
    InterProcessLock savers(replaceable ? saveLockPathFor(file) : std::string());
    if (!takeSaversTurn(savers, kind == SaveKind::last)) {
        startTimer(kBusyRetryDelayMs);
        return SaveEnd::busy;
    }
    std::string current;
    const FileReadStatus status = replaceable ? readRegularFile(path, current, kMaxFileBytes) : FileReadStatus::failed;
    if ((status != FileReadStatus::ok && status != FileReadStatus::missing) ||
        !replaceFileWith(path, status == FileReadStatus::ok ? textWithOwnChanges(current) : pairsText(),
                         temporaryPrefixFor(file))) {
        // Still dirty: the change is written by the retry, the next change or the destructor.
        if (kind != SaveKind::last) startTimer(kRetryDelayMs);
        return SaveEnd::failed;
    }
    rememberAsSaved();
    dirty = false;
    return SaveEnd::saved;
}

std::string jucePreferencesManagerImplementation::pairsText() {
    juce::MemoryOutputStream output;
    rememberNewKeys();
    const juce::StringPairArray& pairs = getAllProperties();
    std::unordered_map<juce::String, int> pairOfKey;
    for (int i = 0; i < pairs.size(); ++i) pairOfKey.emplace(pairs.getAllKeys()[i].toLowerCase(), i);
    for (const juce::String& key : keyOrder) {
        const auto held = pairOfKey.find(key);
        if (held == pairOfKey.end()) continue;  // removed since
        const int i = held->second;
        writeLine(output, pairs.getAllKeys()[i], pairs.getAllValues()[i]);
    }
    for (const std::string& line : unreadLines) {
        output.write(line.data(), line.size());
        output.write("\r\n", 2);
    }
    return bytesOf(output);
}

// The keys this process set (a value other than the one it last read or wrote) take their lines, in
// the place of the file's line of that key or after the file's pairs; those it removed lose theirs;
// every other line stays as the file has it, a key another process set or removed included. Damaged
// lines go last, as pairsText writes them.
std::string jucePreferencesManagerImplementation::textWithOwnChanges(const std::string& fileText) {
    rememberNewKeys();
    const juce::StringPairArray& pairs = getAllProperties();
    std::unordered_map<juce::String, int> changed;  // lower-case key -> index in pairs
    std::unordered_set<juce::String> held;
    for (int i = 0; i < pairs.size(); ++i) {
        const juce::String key = pairs.getAllKeys()[i].toLowerCase();
        held.insert(key);
        const auto saved = savedValues.find(key);
        if (saved == savedValues.end() || saved->second != pairs.getAllValues()[i]) changed.emplace(key, i);
    }
    juce::MemoryOutputStream output;
    std::unordered_set<juce::String> written;
    const FileContent content = contentOf(fileText);
    for (const auto& [fileKey, fileValue] : content.pairs) {
        const juce::String key = fileKey.toLowerCase();
        const auto own = changed.find(key);
        if (own != changed.end()) {
            written.insert(key);
            writeLine(output, pairs.getAllKeys()[own->second], pairs.getAllValues()[own->second]);
        } else if (held.count(key) != 0 || savedValues.count(key) == 0) {
            writeLine(output, fileKey, fileValue);
        }  // else removed here
    }
    for (const juce::String& key : keyOrder) {
        const auto own = changed.find(key);
        if (own != changed.end() && written.insert(key).second)
            writeLine(output, pairs.getAllKeys()[own->second], pairs.getAllValues()[own->second]);
    }
    for (const std::string& line : content.damagedLines) {
        output.write(line.data(), line.size());
        output.write("\r\n", 2);
    }
    return bytesOf(output);
}

void jucePreferencesManagerImplementation::rememberAsSaved() {
    const juce::StringPairArray& pairs = getAllProperties();
    savedValues.clear();
    for (int i = 0; i < pairs.size(); ++i) savedValues[pairs.getAllKeys()[i].toLowerCase()] = pairs.getAllValues()[i];
}

bool jucePreferencesManagerImplementation::hasUnsavedChanges() const {
    const juce::ScopedLock lock(getLock());
    return dirty;
}

std::string jucePreferencesManagerImplementation::getFile() const {
    const juce::ScopedLock lock(getLock());
    return file;
}

int jucePreferencesManagerImplementation::getIntValueStoringDefault(const juce::String& key, int defaultValue) {
    const juce::ScopedLock lock(getLock());
    if (!containsKey(key)) setValue(key, defaultValue);
    return getIntValue(key, defaultValue);
}

jucePreferencesManagerImplementation* getPreferences() {
    std::lock_guard<std::mutex> lock(sharedMutex);
    if (sharedPreferences == nullptr) sharedPreferences = std::make_unique<jucePreferencesManagerImplementation>();
    return sharedPreferences.get();
}

jucePreferencesManagerImplementation* getPreferencesIfCreated() {
    std::lock_guard<std::mutex> lock(sharedMutex);
    return sharedPreferences.get();
}

void setPreference(const juce::String& key, const juce::var& value) { getPreferences()->setValue(key, value); }

void releasePreferences() {
    std::unique_ptr<jucePreferencesManagerImplementation> released;
    {
        std::lock_guard<std::mutex> lock(sharedMutex);
        released = std::move(sharedPreferences);
    }
    if (released == nullptr) return;
    if (!MessageThread::callAndWait([&released] { released.reset(); })) released.reset();
}

void releasePreferencesOnThisThread() {
    std::unique_ptr<jucePreferencesManagerImplementation> released;
    {
        std::lock_guard<std::mutex> lock(sharedMutex);
        released = std::move(sharedPreferences);
    }
}

}  // namespace obel
