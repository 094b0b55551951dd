// The preferences store: loading, the delayed save and the shared instance.
#include "plugin/PreferencesManager.h"

#include "plugin/MessageThread.h"

#include <memory>
#include <mutex>

namespace obel
{

namespace
{
constexpr int kReadBufferBytes = 2048;
constexpr int kWriteBufferBytes = 32768;
constexpr const char* kSaveFailedMessage = "Cannot save preferences file";

std::mutex sharedMutex; // guards the pointer, not the store
std::unique_ptr<jucePreferencesManagerImplementation> sharedPreferences;
} // namespace

jucePreferencesManagerImplementation::jucePreferencesManagerImplementation() : juce::PropertySet (true) {}

jucePreferencesManagerImplementation::~jucePreferencesManagerImplementation()
{
    stopTimer();
    try
    {
        if (! saveNow (false))
            juce::Logger::writeToLog (kSaveFailedMessage);
    }
    catch (...)
    {
        // A destructor must not throw; the earlier file stays in place.
    }
}

void jucePreferencesManagerImplementation::load (const juce::File& preferencesFile)
{
    const juce::ScopedLock lock (getLock());
    file = preferencesFile;
    if (! file.existsAsFile())
        file.create(); // with its folders; a failure leaves the store as it is

    juce::FileInputStream source (file);
    if (! source.openedOk())
        return;
    juce::BufferedInputStream input (source, kReadBufferBytes);
    while (! input.isExhausted())
    {
        // Split at the first ':' only; nothing is trimmed.
        const juce::String line = input.readNextLine();
        const juce::String key = line.upToFirstOccurrenceOf (":", false, false);
        if (key.isEmpty())
            continue;
        // Stored directly: loading is not a change to be written back.
        getAllProperties().set (key, line.fromFirstOccurrenceOf (":", false, false));
    }
}

void jucePreferencesManagerImplementation::propertyChanged()
{
    sendChangeMessage();
    dirty = true;
    startTimer (kSaveDelayMs); // restarts: a burst of changes is written once
}

void jucePreferencesManagerImplementation::timerCallback()
{
    if (! save())
        juce::Logger::writeToLog (kSaveFailedMessage);
}

bool jucePreferencesManagerImplementation::saveNow (bool retryOnFailure)
{
    const juce::ScopedLock lock (getLock());
    if (! dirty)
        return true;
    stopTimer();

    // Write beside the file and move it over only once complete, so a failed write never
    // leaves a truncated preferences file.
    const juce::File target = file.existsAsFile() ? file.getNonexistentSibling (true) : file;
    bool written = file != juce::File() && writePairs (target);
    if (written && target != file)
        written = target.moveFileTo (file);
    if (! written)
    {
        if (target != juce::File())
            target.deleteFile();
        // Still dirty: the change is written by the retry, the next change or the destructor.
        if (retryOnFailure)
            startTimer (kRetryDelayMs);
        return false;
    }
    dirty = false;
    return true;
}

bool jucePreferencesManagerImplementation::writePairs (const juce::File& target)
{
    juce::FileOutputStream output (target, kWriteBufferBytes);
    if (! output.openedOk())
        return false;
    const juce::StringPairArray& pairs = getAllProperties();
    for (int i = 0; i < pairs.size(); ++i)
        output.writeText (pairs.getAllKeys()[i] + ":" + pairs.getAllValues()[i] + "\n", false, false, "\r\n");
    output.flush();
    return output.getStatus().wasOk();
}

bool jucePreferencesManagerImplementation::hasUnsavedChanges() const
{
    const juce::ScopedLock lock (getLock());
    return dirty;
}

juce::File jucePreferencesManagerImplementation::getFile() const
{
    const juce::ScopedLock lock (getLock());
    return file;
}

int jucePreferencesManagerImplementation::getIntValueStoringDefault (const juce::String& key, int defaultValue)
{
    const juce::ScopedLock lock (getLock());
    if (! containsKey (key))
        setValue (key, defaultValue);
    return getIntValue (key, defaultValue);
}

jucePreferencesManagerImplementation* getPreferences()
{
    std::lock_guard<std::mutex> lock (sharedMutex);
    if (sharedPreferences == nullptr)
        sharedPreferences = std::make_unique<jucePreferencesManagerImplementation>();
    return sharedPreferences.get();
}

jucePreferencesManagerImplementation* getPreferencesIfCreated()
{
    std::lock_guard<std::mutex> lock (sharedMutex);
    return sharedPreferences.get();
}

void setPreference (const juce::String& key, const juce::var& value)
{
    getPreferences()->setValue (key, value);
}

void releasePreferences()
{
    std::unique_ptr<jucePreferencesManagerImplementation> released;
    {
        std::lock_guard<std::mutex> lock (sharedMutex);
        released = std::move (sharedPreferences);
    }
    if (released == nullptr)
        return;
    if (! MessageThread::callAndWait ([&released] { released.reset(); }))
        released.reset();
}

void releasePreferencesOnThisThread()
{
    std::unique_ptr<jucePreferencesManagerImplementation> released;
    {
        std::lock_guard<std::mutex> lock (sharedMutex);
        released = std::move (sharedPreferences);
    }
}

} // namespace obel
