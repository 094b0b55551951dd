// The process-wide preset library: banks, sub-banks and presets mirrored as a folder tree.
#pragma once

#include "platform/RankedMutex.h"
#include "presets/Bank.h"
#include "presets/ChunkFile.h"
#include "presets/ElementIdentity.h"
#include "presets/FolderRemoval.h"
#include "presets/LibraryLockFile.h"
#include "presets/PathSettings.h"
#include "presets/PresetTreeListener.h"
#include "presets/TreeChange.h"
#include "presets/TreeIdentities.h"

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace obel {

class CCPFileIO;
struct FolderLevel;

enum PresetDatabaseError : int {
    kPresetOk = 0,
    kPresetNotFound = -1,
    kPresetInvalidName = -2,  // a name that would not come back from its name file, or would name a path
    kPresetCannotTell = -3,   // the current element cannot be told from another that fits what is known of it
    kCacheUnreadable = -5,
};

// Work runs on the caller's thread; creation and release take the creation mutex, whole operations
// on the tree (loads, saves, imports, exports, changes) the access mutex, and changes of the tree the
// library's lock between processes as well (LibraryChange).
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

    // Every change of the tree runs inside one, and so does a reading of the tree again. It holds
    // accessMutex() and, at its outermost level, the library's lock between processes ("library.lock"
    // in the data folder, a lock the system frees when its process dies), so that the changes of two
    // processes (two hosts, or one host that runs each plug-in in a process of its own) never meet.
    // As the outermost one begins, it finishes or undoes what a change cut short left (TreeChange) and
    // reads the tree again when another process changed it since this one read it (the lock file counts
    // the changes). A change is counted before anything of it moves on disk, at its first TreeChange
    // (TreeChangeCounter), so that a process killed at any moment after leaves the count moved; a count
    // that cannot be written fails the change, noting the lock file, and nothing moves. A change that
    // moved nothing there is counted as the scope ends. A tree read again is announced to the
    // listeners, which find their held places again by their identities: an operation given positions
    // from the tree as it was finds its element again by its identity, or refuses (kPresetNotFound) when
    // it is gone (ElementIdentity, confirmFolders).
    // Where the lock file cannot be used (a data folder shared with another user, say), the scope reads
    // the tree but changes nothing: every change in it refuses, noting the lock file as the reason, and
    // no record is acted on; the player is told once (LibraryNotices).
    // A beginning that throws (an allocation, a listener told of the tree read again) leaves the depth
    // of the scopes, the thread's counter of changes and the lock file as they were: each step of it is
    // a member that its own end undoes. A reading of the tree that throws leaves the tree and "All" as
    // they were, and the next scope reads it again; a listener's throw reaches the caller once every
    // listener was told.
    // Never on the audio thread. The lock between processes is part of the library's lock of the
    // order (LockRank::PresetLibrary): taken only inside accessMutex(), at the outermost level.
    class LibraryChange final : private TreeChangeCounter {
    public:
        explicit LibraryChange(PresetDatabase& database);
        ~LibraryChange();
        LibraryChange(const LibraryChange&) = delete;
        LibraryChange& operator=(const LibraryChange&) = delete;

        // The tree was read again as this scope began: positions from before name other elements.
        bool reloaded() const { return reloadedTree; }

    private:
        int countTreeChange() override;

        // One level more of the database's scopes while it lives.
        class Depth {
        public:
            explicit Depth(int& depth) : depth(depth), outermost(depth++ == 0) {}
            ~Depth() { --depth; }
            Depth(const Depth&) = delete;
            Depth& operator=(const Depth&) = delete;

            int& depth;
            const bool outermost;
        };
        // At the outermost level, the scope counts the changes begun on its thread while it lives; the
        // counter before it (another database's scope on the thread) gets them back at its end.
        class Counting {
        public:
            Counting(TreeChangeCounter* counter, bool outermost);
            ~Counting();
            Counting(const Counting&) = delete;
            Counting& operator=(const Counting&) = delete;

        private:
            const bool outermost;
            TreeChangeCounter* outer = nullptr;
        };

        PresetDatabase& database;
        std::lock_guard<RankedRecursiveMutex> access;
        Depth depth;
        Counting counting;
        LibraryLockFile::Hold lockHold;
        bool reloadedTree = false;
    };

    // The names of an element as a caller saw them.
    struct ElementNames {
        std::string bank, subBank, preset;
    };
    // Counts the readings of the tree from the folders: the elements of an earlier reading are gone,
    // and the elements of the tree are the same objects from one change to the next as long as it stays.
    unsigned long long treeReading() const { return treeReadings; }

    // Of the stored element at b, s, p (s < 0: the bank; p < 0: the sub-bank), down to the levels that
    // are there (its depth tells how many). For the "All" bank, of the preset's own place (its origin)
    // when p is given.
    ElementIdentity identityOf(int b, int s = -1, int p = -1) const;
    // Where the element stands in the stored tree now, found by its deepest level whose token an element of
    // the tree keeps: b, s and p down to that level, and the count of levels found (the element is there
    // when that is its depth).
    int locate(const ElementIdentity& element, int& b, int& s, int& p) const;
    // Whether `token` was an element's until copies of its folder made by hand, which nothing told apart,
    // took its place: each is a new element now.
    bool wasCopied(const ElementToken& token) const { return identities.wasCopied(token); }
    // Whether another process changed the library since this one last read or changed it: a glance at the
    // lock file's count, which waits for nothing.
    bool changedElsewhere() { return lockFile.countMoved(); }
    // Under a LibraryChange: whether the folders of the banks and, when given, of bank b's sub-banks and
    // of its sub-bank s's presets still keep the tokens of the elements the tree holds at their numbers,
    // whatever another process or program did (a change never counted, a sync that wrote another
    // element's files into a folder, a folder made anew under a freed number), and, when p is given, whether
    // that preset still holds what its token named (TreeIdentities::holdsWhatItNames: one that does not is
    // given a token of its own). When they do not, the tree is read again from the folders, the listeners
    // find their places again in it, and false comes back.
    bool confirmFolders(int b = -1, int s = -1, int p = -1);
    // Whether the stored preset at b, s, p still holds what its token named; nothing is written (a session's
    // token found outside a change).
    bool believes(int b, int s, int p) { return identities.holdsWhatItNames(b, s, p, false); }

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
    // The same of the stored element `seen` names (a bank, sub-bank or preset by its depth), found by its
    // identity wherever it stands now (ElementChange): kPresetNotFound when it is gone.
    int deleteElement(const ElementIdentity& seen);
    int renameElement(const std::string& name, const ElementIdentity& seen);
    // All of a preset's files but its name file ("Parametres", the Patch files it uses): name and bytes.
    using PresetFiles = std::vector<std::pair<std::string, std::string>>;
    // Makes them once the names of the save are final (the header of "Parametres" names them).
    using PresetFilesMaker = std::function<PresetFiles(const ElementNames& names)>;
    // A save in one change: the preset at b, s, p takes the names `names` (a bank, sub-bank or preset whose
    // name differs is renamed) and the files `makeFiles` makes, in its own folder: each file is written
    // beside the old one under a private name and takes its place, and a Patch file it no longer uses
    // goes, so the preset's folder, and with it its identity, stays. A level given as -1 is new with the
    // levels below it, named as the create operations name it (the names asked for made unique;
    // empty: "Default" and a number), and its names come back in `names`. The positions name the
    // elements of the tree as the caller saw it: they are found again by their identities when the tree
    // was read again or its folders no longer hold them (kPresetNotFound when gone), and come back as
    // the places of the preset saved. Killed or failing at any step, the library holds the preset under
    // its old names with its old files, or under its new names with its new files; a renamed level then
    // takes its sorted place in a change of its own. 0, kPresetNotFound, kPresetInvalidName or the file
    // layer's error, its failure noted (lastFileFailure) as about a file of the preset
    // (FailureOf::presetFile), never one of the library's own files, or as the library's lock or an
    // earlier change where one of those failed.
    int savePreset(int& b, int& s, int& p, ElementNames& names, const PresetFilesMaker& makeFiles);
    int addBank(std::unique_ptr<Bank> bank, bool createFolder);
    // Puts a bank whose folder was written under a name of its own in the save folder (a bank import's
    // staging folder, holding its name file) into the library, sorted among the others, in one change.
    int addStagedBank(std::unique_ptr<Bank> bank, const std::string& stagingName);
    // The name addStagedBank gives a bank read as `name`, among the banks as they are now: that name, else
    // that name followed by 0, 1, 2 ...
    std::string stagedBankName(const std::string& name) const;
    int sortBanks();
    // Plans the moves that give each bank's folder the number of its position.
    int renumberBankFolders(TreeChange& change, const std::string& newFolderName = {});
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
    // Make a new bank's folder `stagedName` in the save folder (a private name of a change) with its
    // name file and, unless their names are empty, one sub-bank holding one preset; and a new sub-bank's
    // folder `stagedName` in `bankFolder` with its name file and one preset. 0 or the first error.
    int createBankFolder(const std::string& name, const std::string& stagedName, const std::string& subBankName,
                         const std::string& presetName);
    int createSubBankFolder(const std::string& bankFolder, const std::string& stagedName,
                            const std::string& subBankName, const std::string& presetName);
    int writeBankNameFile(const std::string& name, int b);
    int writeSubBankNameFile(const std::string& name, int b, int s);
    int writePresetNameFile(const std::string& name, int b, int s, int p);
    void checkSaveFolder();

    // Name cache and instance markers.
    int loadCache();
    int rebuildCache(bool buildTree);
    int readCache(CCPFileIO& file);
    int writeCache(CCPFileIO& file, bool buildTree);
    // Writes the name cache from the tree in memory, with no walk of the folders: the same chunks as
    // writeCache writes when the tree is the folders' (a library of thousands of presets is thousands
    // of name files to read). 0 or the file layer's error.
    int writeCacheFromTree();
    // Whether a level of the folders holds an element after the tree's last of that level (a bank,
    // sub-bank or preset a gap hid, which a change that closed the gap brought back): one look a level.
    bool foldersHoldMoreThanTree() const;
    int countRunningInstances();
    void checkSessionMarker();
    void writeSessionMarker();
    // Counts a change of the tree for the other processes (LibraryChange).
    int notifyOtherInstances();
    // Reads the tree again when another process changed it since this one read it; the tree is
    // replaced and the listeners told under accessMutex().
    int syncWithOtherInstances();
    int getOwnInstanceNumber() const { return ownInstanceNumber; }
    // The version of the library that the tree in memory shows, as every process names it: a token
    // noted in the lock file with its count of changes. Equal texts, in this process or another, at
    // any time, name one library whose elements were neither added, deleted, renamed nor moved
    // between: a change that only writes a sound over its preset keeps the version. Empty when this
    // process cannot tell (no lock file). Under accessMutex().
    const std::string& libraryVersion() const { return lockFile.version(); }

    const PathSettings& getPathSettings() const { return pathSettings; }
    static bool isStorableName(const std::string& name);

private:
    // Under the library's lock between processes: puts right what changes cut short left, then reads
    // the tree again when another process changed it since. True when it was read again. A record that
    // cannot be used is left alone and told to the player once (LibraryNotices).
    bool catchUp();
    // The name cache's first chunk (the product word and the code), on `file`.
    void writeCacheHeader(CCPFileIO& file);
    // Reads the tree from the folders again and tells the listeners: readTreeAgain, then
    // settleTreeReadAgain.
    void reloadTree();
    // Reads the tree from the folders aside, writing the name cache from them, and swaps it in whole with
    // "All": a reading that throws leaves the tree, "All" and the count of readings as they were.
    void readTreeAgain();
    // The levels of the tree read again that its whole names put out of order take their sorted places,
    // and every listener is told of every level.
    void settleTreeReadAgain();
    // Calls each of `calls` on every listener, under accessMutex(): every one is told even when one
    // throws, and the first throw goes on once all were told.
    void tellListeners(std::initializer_list<void (PresetTreeListener::*)()> calls);
    // As the outermost scope ends: a change that moved nothing on disk yet is counted, and a counted
    // change ends (LibraryLockFile::endChange).
    void endChange();
    static constexpr std::uint64_t kUnknownShape = 0;
    std::uint64_t treeShape() const;
    // Makes a change planned on the tree in memory (unless `result`, the outcome of making its new
    // content, is already a failure): 0 once the change is made (the tree in memory is the tree after
    // it, whatever is left to settle), or on failure the error, once the change is undone and the
    // tree read again from the folders, which show what really is on disk; a sort passes `restore`
    // instead, which puts the level back in memory (the folders may show it only once the next
    // opening has undone the change).
    int finishChange(TreeChange& change, int result, const std::function<void()>& restore = {});
    void sortBankList();
    // A level of the tree read from the folders that its whole names put out of order takes its sorted
    // place; true when one did.
    bool sortLevelsByWholeNames();
    // At the library's opening: the staging folders of bank imports whose process died, each set aside
    // in one rename and removed on the removal thread with what earlier removals left, and the
    // temporaries of writers that died (what the file layer writes beside a file of the player's
    // choosing, such as an exported bank, and the files the library writes under its lock).
    void setAsideDeadImportStaging();
    void removeDeadWritersLeftovers();
    // The stored element of `seen`, which a caller named by its positions in the tree as it saw it (b, s
    // and p, the levels given), at its positions in the tree now: found again by its identity when the
    // scope read the tree again, or when the folders no longer hold what the tree holds there. False
    // when it is gone.
    bool findTarget(const LibraryChange& scope, const ElementIdentity& seen, bool positioned, int& b, int& s, int& p);
    // A change of the stored element of `depth` levels (TreeElement's: 1 a bank, 2 a sub-bank, 3 a preset)
    // that a caller named by its positions in the tree as it saw it (b, s and p; -1 below its level): its
    // identity is taken before the change scope begins, which may read the tree again, and find() finds
    // it again at its positions now (findTarget). Given its identity alone, find() finds it by it.
    class ElementChange {
    public:
        ElementChange(PresetDatabase& database, int depth, int b, int s = -1, int p = -1);
        ElementChange(PresetDatabase& database, const ElementIdentity& seen);
        ElementChange(const ElementChange&) = delete;
        ElementChange& operator=(const ElementChange&) = delete;

        // Whether the element is still there: its positions now in b, s and p, and its nodes down to its
        // level in bank, subBank and preset.
        bool find();
        // Of the element found.
        const std::string& name() const;
        void setName(const std::string& name);

        const int depth;
        int b, s, p;
        Bank* bank = nullptr;
        SubBank* subBank = nullptr;
        Preset* preset = nullptr;

    private:
        PresetDatabase& database;
        const ElementIdentity seen;  // before the scope: of the tree the caller saw
        const bool positioned;       // b, s and p given by the caller
        const LibraryChange scope;
    };
    // The deletion and the rename of the element a change names (ElementChange).
    int deleteTarget(ElementChange& target);
    int renameTarget(const std::string& name, ElementChange& target);
    // Sorts the level of the element again in a change of its own, its folders renumbered: 0, or the
    // refusal of the change or its failure (the level is then put back in its order).
    int sortLevelOf(const ElementChange& target);
    int sortBankLevel();
    // Learns the tokens of the tree's elements that have none (TreeIdentities::learn); gives them only
    // under the library's lock, where the folders hold what the tree holds.
    void learnIdentities();
    std::vector<std::string> bankNames() const;
    bool canOpen(const std::string& relativePath) const;
    int countChildren(const std::string& folder, const FolderLevel& level) const;
    // The walk of the folders that writes the name cache on `file` (writeCache), and the tree it reads
    // into `tree` when given, numbered as read; and the same into the cache file (rebuildCache).
    int walkFolders(CCPFileIO& file, std::vector<std::unique_ptr<Bank>>* tree);
    int rebuildCacheReading(std::vector<std::unique_ptr<Bank>>* tree);
    // The tree read by a walk of the folders takes the place of the tree (the old one goes); `walked`,
    // the walk's result, tells whether it read every folder.
    void takeTree(std::vector<std::unique_ptr<Bank>>& tree, int walked);
    // The folder at `number` of a level in `levelFolder`, where the level's next element goes, when it holds
    // no element: nothing, or only the identity files a mirror that leaves hidden files out kept there when
    // it removed the rest. Removed, under the library's lock, so that the next element takes that number.
    void clearFreeNumber(const std::string& levelFolder, const FolderLevel& level, int number);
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
    TreeIdentities identities{banks, pathSettings};
    // The removals of what the library set aside run while it is open, and stop at its end.
    FolderRemovalHold removals;
    // The library's lock between processes and its count of changes; the depth and the marks of the
    // change scopes (LibraryChange), under accessMutex().
    LibraryLockFile lockFile;
    int changeDepth = 0;
    bool changeMade = false;
    bool treeLoaded = false;
    unsigned long long treeReadings = 0;
    bool treeReadFromFolders = false;                 // the tree was built by a walk of the folders, not from the cache
    bool readingThrew = false;                        // a reading of the tree threw: the next scope reads it again
    std::set<std::string> toldRecords;                // full paths of the unusable records told to the player
    std::uint64_t shapeBeforeChange = kUnknownShape;  // of the outermost change scope
};

}  // namespace obel
