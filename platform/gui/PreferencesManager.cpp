// The preferences store: loading, the delayed save and the shared instance.
#include "platform/gui/PreferencesManager.h"

#include "platform/gui/MessageThread.h"
#include "platform/FileReplacement.h"
#include "platform/RegularFile.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace obel {

namespace {
constexpr std::size_t kMaxFileBytes = 64u << 20;  // far beyond any real preferences file
constexpr const char* kSaveFailedMessage = "Cannot save preferences file";

std::mutex sharedMutex;  // guards the pointer, not the store
std::unique_ptr<jucePreferencesManagerImplementation> sharedPreferences;

// A save's temporary: ".<file name>-<token>.tmp" beside the file, never a name the store reads.
std::string temporaryPrefixFor(const juce::File& file) { return "." + file.getFileName().toStdString() + "-"; }
}  // namespace

jucePreferencesManagerImplementation::jucePreferencesManagerImplementation() : juce::PropertySet(true) {}

jucePreferencesManagerImplementation::~jucePreferencesManagerImplementation() {
    stopTimer();
    try {
        if (!saveNow(false)) juce::Logger::writeToLog(kSaveFailedMessage);
    } catch (...) {
        // A destructor must not throw; the earlier file stays in place.
    }
}

void jucePreferencesManagerImplementation::load(const juce::File& preferencesFile) {
    const juce::ScopedLock lock(getLock());
    file = preferencesFile;
    // What a save killed before its rename left beside the file.
    removeDeadTemporaries(file.getParentDirectory().getFullPathName().toStdString(), temporaryPrefixFor(file));
    // A folder, a pipe or a device in the file's place is neither read nor replaced.
    std::string text;
    const FileReadStatus status = readRegularFile(file.getFullPathName().toStdString(), text, kMaxFileBytes);
    if (status == FileReadStatus::missing) file.create();  // with its folders; a failure leaves the store as it is
    if (status == FileReadStatus::ok) addPairsFromText(text);
    fileRefused = status != FileReadStatus::ok && status != FileReadStatus::missing;
}

// Lines end in LF, CR or CR LF; each is split at its first ':' and nothing is trimmed. Raw bytes
// become text only once known to be well-formed UTF-8: a damaged line is kept aside, not decoded.
void jucePreferencesManagerImplementation::addPairsFromText(const std::string& text) {
    std::vector<std::pair<juce::String, juce::String>> pairs;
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
            if (knownUnreadLines.emplace(line, length).second) unreadLines.emplace_back(line, length);
            continue;
        }
        const juce::String key = juce::String::fromUTF8(line, static_cast<int>(keyLength));
        const juce::String value = colon != nullptr
                                       ? juce::String::fromUTF8(colon + 1, static_cast<int>(length - keyLength - 1))
                                       : juce::String();
        // A repeated key (in any case) keeps its first spelling and takes the last value.
        const auto [known, added] = pairOfKey.emplace(key.toLowerCase(), pairs.size());
        if (added)
            pairs.emplace_back(key, value);
        else
            pairs[known->second].second = value;
    }

    // Stored directly, not through the setter: loading is not a change to be written back.
    rememberNewKeys();
    std::map<juce::String, juce::String> batch;
    for (const auto& [key, value] : pairs) {
        if (orderedKeys.insert(key.toLowerCase()).second) keyOrder.push_back(key.toLowerCase());
        batch.emplace(key, value);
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
    if (!save()) juce::Logger::writeToLog(kSaveFailedMessage);
}

bool jucePreferencesManagerImplementation::saveNow(bool retryOnFailure) {
    const juce::ScopedLock lock(getLock());
    if (!dirty) return true;
    stopTimer();

    // The whole new file replaces the old one in one rename, once it is on the disk: a kill or a
    // failure at any moment leaves the old file or the new one. A folder, a pipe or a device the
    // user put in its place stays.
    const std::string path = file.getFullPathName().toStdString();
    const bool replaceable = file != juce::File() && !fileRefused && isRegularFileOrMissing(path);
    if (!replaceable || !replaceFileWith(path, pairsText(), temporaryPrefixFor(file))) {
        // Still dirty: the change is written by the retry, the next change or the destructor.
        if (retryOnFailure) startTimer(kRetryDelayMs);
        return false;
    }
    dirty = false;
    return true;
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
        output.writeText(pairs.getAllKeys()[i] + ":" + pairs.getAllValues()[i] + "\n", false, false, "\r\n");
    }
    for (const std::string& line : unreadLines) {
        output.write(line.data(), line.size());
        output.write("\r\n", 2);
    }
    return std::string(static_cast<const char*>(output.getData()), output.getDataSize());
}

bool jucePreferencesManagerImplementation::hasUnsavedChanges() const {
    const juce::ScopedLock lock(getLock());
    return dirty;
}

juce::File jucePreferencesManagerImplementation::getFile() const {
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
