// The process-wide preferences: a key/value store kept in "Obel V2.prefs".
#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace obel {

// One line per pair in the file: key, ':', value, CR LF. Keys compare ignoring case; pairs keep
// the order in which their keys were first stored. A change is written 300 ms after the last of
// a burst; the store is also written when it is destroyed.
// Threads: readers and writers on any thread (the property set's lock guards pairs and saving);
// the save timer fires on the message thread.
class jucePreferencesManagerImplementation : public juce::PropertySet,
                                             public juce::ChangeBroadcaster,
                                             private juce::Timer {
public:
    static constexpr int kSaveDelayMs = 300;
    // After a failed write the change is kept and tried again this much later (or at the next
    // change, or when the store goes).
    static constexpr int kRetryDelayMs = 5000;
    // While another process saves the file the change is kept and tried again this much later (or at
    // the next change, or when the store goes): another process's save of this small file is brief,
    // but a process stopped while saving holds its turn for as long as it stays stopped.
    static constexpr int kBusyRetryDelayMs = 1000;
    // The last save, when the store goes (the last instance's close, the exit), waits at most this
    // long for another process's save; then it writes without its turn rather than lose the change.
    static constexpr int kLastSaveTurnWaitMs = 200;

    jucePreferencesManagerImplementation();
    ~jucePreferencesManagerImplementation() override;

    // Remembers the file (creating it, empty, when missing) and adds its pairs to those held. Only
    // a regular file is read; a line that is not well-formed UTF-8 text is not read as a pair but
    // kept as it is and written back after the pairs, so that saving loses nothing of the file.
    // Removes the temporaries that saves of processes which died left beside the file.
    // The path is the file's bytes as the system names it (any locale's).
    void load(const std::string& preferencesPath);
    // Writes what changed when something changed: a whole new file, flushed to the disk, takes the
    // old one's place in one rename. Other processes may hold the file too: the processes save in
    // turn (a lock file beside it), and each writes the keys it set or removed since it last read or
    // wrote the file onto the file as it is then, so that a key another process set or removed stays
    // so unless this one changed it too (the later save stands). A save never waits for another
    // process's turn: false while another process saves, and false when the file could not be read
    // or written; the change is then still pending and a retry is scheduled.
    bool save() { return saveNow(SaveKind::whenFree) == SaveEnd::saved; }

    bool hasUnsavedChanges() const;
    std::string getFile() const;

    // Conveniences for callers that want them.
    int getIntValueStoringDefault(const juce::String& key, int defaultValue);
    juce::String getStringValue(const juce::String& key) const { return getValue(key); }
    void setStringValue(const juce::String& key, const juce::String& value) { setValue(key, value); }
    void setIntValue(const juce::String& key, int value) { setValue(key, value); }

protected:
    void propertyChanged() override;

private:
    // A save of the running store only takes its turn when it is free; the last save, when the store
    // goes, has no later one to leave the change to.
    enum class SaveKind { whenFree, last };
    enum class SaveEnd { saved, busy, failed };

    void timerCallback() override;
    SaveEnd saveNow(SaveKind kind);
    std::string pairsText();  // the file's bytes, from the pairs held alone
    // The file's bytes with this process's changes made on `fileText`, the file as it is now.
    std::string textWithOwnChanges(const std::string& fileText);
    void addPairsFromText(const std::string& text);
    void rememberNewKeys();
    void rememberAsSaved();

    std::string file;  // full path; empty until loaded
    bool dirty = false;
    bool fileRefused = false;  // unreadable or too large when loaded: never written over
    // The order in which keys were first stored (lower case), for writing: the property set keeps
    // the pairs a load adds in its own order, which lets a load of many keys run in linear time.
    std::vector<juce::String> keyOrder;
    std::unordered_set<juce::String> orderedKeys;
    std::vector<std::string> unreadLines;  // each once, in the order found
    std::unordered_set<std::string> knownUnreadLines;
    // Each key's value (lower-case key) as this process last read it from the file or wrote it: a
    // key whose value differs, or that is not held any more, was changed here.
    std::unordered_map<juce::String, juce::String> savedValues;
};

// The shared store, created on first call. Any thread.
jucePreferencesManagerImplementation* getPreferences();
// The shared store when it exists, else null.
jucePreferencesManagerImplementation* getPreferencesIfCreated();
// Sets a value on the shared store, creating it first when needed.
void setPreference(const juce::String& key, const juce::var& value);
// Destroys the shared store (which saves it); on the message thread when that runs, so that no
// save timer fires meanwhile. Called when the last instance goes.
void releasePreferences();
// The same on the calling thread, for an exit with instances still open: the store is saved while
// the objects JUCE needs for it still exist.
void releasePreferencesOnThisThread();

}  // namespace obel
