// The process-wide preset library: banks, sub-banks and presets mirrored as a folder tree.
#pragma once

#include "platform/RankedMutex.h"
#include "presets/Bank.h"
#include "presets/ChunkFile.h"
#include "presets/PathSettings.h"
#include "presets/PresetTreeListener.h"

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace obel {

class CCPFileIO;

enum PresetDatabaseError : int {
    kPresetOk = 0,
    kPresetNotFound = -1,
    kPresetInvalidName = -2,  // a name that would not come back from its name file, or would name a path
    kCacheUnreadable = -5,
};

// Work runs on the caller's thread; creation and release take the creation mutex, whole operations
// on the tree (loads, saves, imports, exports, changes) the access mutex.
class PresetDatabase {
public:
    // Longest name accepted from callers; generated suffixes may add digits.
    static constexpr std::size_t kMaxNameLength = 127;

    explicit PresetDatabase(const PathSettings& settings);
    ~PresetDatabase();  // writes the name cache and the clean-shutdown marker
    PresetDatabase(const PresetDatabase&) = delete;
    PresetDatabase& operator=(const PresetDatabase&) = delete;

    // Process-wide instance. Take creationMutex() around createIfMissing and release, inside
    // accessMutex() and with nothing else under it: it is a leaf lock (platform/LockOrder.h).
    static PresetDatabase* instance();
    static std::mutex& creationMutex();
    // Serialises whole operations on the tree and its files between the threads of the process:
    // a load, a save, an import or export, a change of the tree. Taken by those operations before
    // anything else (before the plug-in's engine token), never on the audio thread. Recursive: a
    // save may load, an import rebuilds "All". LockRank::PresetLibrary: after an instance's UI
    // operations and program loads.
    static RankedRecursiveMutex& accessMutex();
    static PresetDatabase& createIfMissing(const PathSettings& settings);
    // Forgets the listeners and destroys the database; under accessMutex() too.
    static void release();

    // Queries; bank index storedBankCount() is "All".
    Bank* getBank(int b) const;
    int storedBankCount() const { return static_cast<int>(banks.size()); }
    int bankCount() const { return storedBankCount() + 1; }
    int subBankCount(int b) const;
    int presetCount(int b, int s) const;
    const char* bankName(int b) const;
    const char* subBankName(int b, int s) const;
    const char* presetName(int b, int s, int p) const;
    bool isUserBank(int b) const;
    int findBank(const std::string& name) const;
    Preset* getPreset(int b, int s, int p) const;

    // Tree operations on stored banks. Names are in/out: they come back as finally given.
    int createBank(std::string& bankName, std::string& subBankName, std::string& presetName);
    int createSubBank(std::string& subBankName, std::string& presetName, int b);
    int createPreset(std::string& presetName, int b, int s);
    int deleteBank(int b);
    int deleteSubBank(int b, int s);
    int deletePreset(int b, int s, int p);
    int renameBank(const std::string& name, int b);
    int renameSubBank(const std::string& name, int b, int s);
    int renamePreset(const std::string& name, int b, int s, int p);
    int addBank(std::unique_ptr<Bank> bank, bool createFolder);
    int sortBanks();
    int renumberBankFolders();
    void rebuildAllBank();

    // The listeners are added, removed and called under accessMutex() (taken here): a notification
    // is called on the changing thread with the lock held, and takes no lock ranked before it.
    void addListener(PresetTreeListener* listener);
    void removeListener(PresetTreeListener* listener);
    void notifyBankListChanged();
    void notifySubBankListChanged();
    void notifyPresetListChanged();

    // Folder tree on disk.
    std::string bankFolderPath(int b) const;
    std::unique_ptr<CCPFileIO> openParametres(int b, int s, int p, bool write) const;
    std::unique_ptr<CCPFileIO> openPatchFile(int b, int s, int p, int n, bool write) const;
    int createBankFolder(const std::string& name, int b);
    int writeBankNameFile(const std::string& name, int b);
    int writeSubBankNameFile(const std::string& name, int b, int s);
    int writePresetNameFile(const std::string& name, int b, int s, int p);
    int deleteBankFolders(int b);
    void checkSaveFolder();

    // Name cache and instance markers.
    int loadCache();
    int rebuildCache(bool buildTree);
    int readCache(CCPFileIO& file);
    int writeCache(CCPFileIO& file, bool buildTree);
    int countRunningInstances();
    void checkSessionMarker();
    void writeSessionMarker();
    int notifyOtherInstances();
    // Reads the tree again when another process marked this one; the tree is replaced and the
    // listeners told under accessMutex().
    int syncWithOtherInstances();
    int getOwnInstanceNumber() const { return ownInstanceNumber; }

    const PathSettings& getPathSettings() const { return pathSettings; }
    static bool isStorableName(const std::string& name);

private:
    std::string uniqueName(const std::string& requested, const std::vector<std::string>& siblings) const;
    std::vector<std::string> bankNames() const;
    bool canOpen(const std::string& relativePath) const;
    int countChildren(const std::string& folder, const char* prefix, const char* nameFile) const;
    void checkFolderLevel(const std::string& folder, int level);
    void checkPresetFolder(const std::string& folder);

    std::vector<std::unique_ptr<Bank>> banks;
    std::vector<PresetTreeListener*> listeners;  // not owned
    std::unique_ptr<Bank> allBank;
    int ownInstanceNumber = 1;
    std::array<char, 4> codeBytes{'0', '0', '0', '0'};
    ChunkFile chunks;
    bool rebuildFlag = false;
    bool syncGuard = false;
    PathSettings pathSettings;  // own copy
};

}  // namespace obel
