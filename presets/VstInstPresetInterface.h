// Preset side of a plug-in instance: its path settings, current selection and the shared database.
#pragma once

#include "presets/ElementIdentity.h"
#include "presets/PathSettings.h"
#include "presets/PresetTreeListener.h"
#include "presets/TreeCounts.h"
#include "presets/UserMessages.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace obel {

struct ProgramPlace;
class Bank;
class BankImport;
class CCPFileIO;
class Preset;
class PresetDatabase;
class SubBank;

// The plug-in class derives from this and implements the four selection and save operations.
// Threads: construction and releaseDatabase take the database's creation mutex inside its access
// mutex; the listener list is changed and called under the access mutex, and so are the operations
// that change or read the tree as a whole (import, export, delete, rename, and the plug-in's load
// and save). The audio thread never reaches the database: for a MIDI program change it reads only
// the atomic counts and positions below.
class VstInstPresetInterface : public PresetTreeListener {
public:
    static constexpr std::size_t kNameFieldSize = 1024;
    static constexpr std::size_t kShortNameSize = 32;  // buffers of the name getters

    VstInstPresetInterface();
    ~VstInstPresetInterface() override;
    VstInstPresetInterface(const VstInstPresetInterface&) = delete;
    VstInstPresetInterface& operator=(const VstInstPresetInterface&) = delete;

    void bankListChanged() override;
    void subBankListChanged() override;
    void presetListChanged() override;

    virtual void selectProgram(int bank, int subBank, int preset) = 0;
    virtual void selectPreset(int preset) = 0;
    virtual void selectSubBank(int subBank) = 0;
    virtual int saveProgram() = 0;

    int getCurrentBank() const { return currentBank; }
    int getCurrentSubBank() const { return currentSubBank; }
    int getCurrentPreset() const { return currentPreset; }
    int getBankCount() const;
    // The bank count as last seen by the selection; any thread, never touches the database.
    int getKnownBankCount() const { return bankCount; }
    // The tree's counts as of its last change, for threads that may not take the library's lock (the
    // engine-token holder, which re-applies the selection words); any thread.
    const TreeCounts& getKnownCounts() const { return knownCounts; }
    int getSubBankCount(int bank) const;
    int getPresetCount(int bank, int subBank) const;
    int getCurrentSubBankCount() const { return subBankCount; }
    int getCurrentPresetCount() const { return presetCount; }
    bool isUserBank(int bank) const;

    // Copy at most 31 characters into a 32-byte buffer, the rest NUL; a negative bank or sub-bank
    // stands for the current one.
    void getBankName(char* buffer, int bank) const;
    void getSubBankName(char* buffer, int subBank, int bank) const;
    void getPresetName(char* buffer, int preset, int bank, int subBank) const;
    void getSavedNames(char* bankBuffer, char* subBankBuffer, char* presetBuffer) const;
    // A null name keeps the current name of its level, whole: a save renames only the levels given.
    void setSavedNames(const char* bankName, const char* subBankName, const char* presetName);

    // Pointers into the library's tree, the counts and names above and the tests below read the tree
    // as it stands: a thread that may run beside a change of the library (another instance's save,
    // rename, delete or import, a sync with another process) holds the database's access mutex while
    // it reads them and copies the names before letting it go.
    const char* bankNameAt(int bank) const;
    const char* subBankNameAt(int bank, int subBank) const;
    const char* presetNameAt(int bank, int subBank, int preset) const;
    // What the stored element at that place is (a negative sub-bank or preset: the level above), by its
    // tokens; under the library's lock.
    ElementIdentity identityAt(int bank, int subBank, int preset) const;
    bool hasBankNamed(const char* name) const;
    bool hasSubBankNamed(const char* name, int bank) const;
    bool hasPresetNamed(const char* name, int bank, int subBank) const;

    void locateBank(const char* name);
    void locateSubBank(const char* name);
    void locatePreset(const char* name);

    // The place the player chose is held as those elements of the library, by their tokens
    // (ElementIdentity), never by their names or positions, which another element may take: every change
    // of the tree, by this process or another, and every new reading of it move the current indices (and,
    // through selectionFollowed, the selection words of the levels held) to where the elements are now.
    // In "All" the bank is "All", the sub-bank the listing of the preset's own sub-bank's name (one by
    // construction), the preset its own preset. Under the library's lock.
    // Why the place is not held whole: a level gone (deleted, here or elsewhere); a level that what is known
    // of it fits more than one element of, and nothing tells them apart (alike); a session's chunk whose
    // preset was not in the library when it was restored (absent); a chunk whose names fit one preset whose
    // sound is not the chunk's (changed); or a chunk of an earlier version, which names its preset by a path
    // that fits elements none of which its sound proves to be its own (unproven).
    enum class PlaceDoubt { none, gone, alike, absent, changed, unproven };
    // Holds the elements at the current indices, down to `levels` of them (bank, sub-bank, preset); the
    // levels below are not held, for `doubt`.
    void holdCurrentPlace(int levels = kWholePlace, PlaceDoubt doubt = PlaceDoubt::gone);
    // The levels of the held place in the library now, from the bank (or "All") down: kWholePlace while
    // the whole place is; a lower count names the first level not held, which a save makes anew.
    int heldLevels() const { return held.levels; }
    bool holdsWholePlace() const { return held.levels == kWholePlace; }
    PlaceDoubt heldDoubt() const { return held.doubt; }
    // The held place was found by the path of a session's chunk of an earlier version, which named each level
    // by the first words of its name, and elements it fits are named otherwise in whole: what it fits alike
    // need not share a name.
    bool heldByFirstWords() const { return held.byFirstWords; }
    bool heldInAll() const { return held.inAll; }
    // Under a LibraryChange, before a write to the held place: the folders still hold the held elements
    // where the tree has them, whatever another process did; when they do not, the tree is read again and
    // the place found again by its identities.
    void confirmHeldPlace();
    // Where the held place lives in the stored banks (in "All", the preset's own place; without a preset
    // held there, the place of the preset's own sub-bank, or of one beside the presets it could be, where a
    // new one goes): the stored levels found and their indices (-1 below), and the whole names of the place
    // (for a level made anew, the names the player knows it by).
    struct StoredPlace {
        int bank = -1, subBank = -1, preset = -1;
        int levels = 0;
        std::array<std::string, 3> names;
    };
    StoredPlace heldStoredPlace() const;
    // The place a session's chunk names. A chunk of this version (`place` given) names its preset by its
    // token, wherever the preset stands now and whatever its names; where no element keeps that token, its
    // whole names (its path split by their lengths) name candidates as an earlier version's path does, and
    // they name the levels where a save makes it anew when it is not there. A chunk of an earlier
    // version (`place` null) names it by its path as that version wrote it: each word of the path the first
    // word of a name, or whole names, and a path cut at the record's 97 characters names what it begins;
    // every preset it fits is a candidate, and one is held only where `holdsTheSound` proves it (the
    // chunk's unmarked sound is that preset's stored sound), and only when it proves one alone. Where no
    // preset is held, the levels the candidates share (or, without one, the levels the path's names find
    // each one of) are held, for a save that makes the rest anew. The chunk's positions decide nothing.
    // Moves the current indices of the levels held and holds them; the count of levels held.
    using SoundProof = std::function<bool(int bank, int subBank, int preset)>;
    int locateChunkPlace(const std::string& path, const ProgramPlace* place, const SoundProof& holdsTheSound);
    // A preset a chunk's names fit, by its positions in the tree ("All" included).
    struct ChunkFit {
        int bank, subBank, preset;
    };
    // Whether a chunk of this version whose selection words another writer moved (PlaceSeal::selectionMoved)
    // still names its preset by its token: only where the preset that keeps the token is the one preset its
    // path may name, by its whole names or as an earlier version names one (a version that knows none of the
    // place words moves the selection words alone where it stores into a preset that its path names too).
    bool onlyPresetOfToken(const std::string& path, const ProgramPlace& place) const;
    // What a record names of the held place for a session's chunk: its preset's token (0 unless the whole
    // place is held, by a token its folder keeps), the lengths of the names the record's path joins (the
    // saved names) and whether it is shown through "All". Under the library's lock.
    ProgramPlace heldProgramPlace() const;
    // Counts the changes of the held place (its elements, their positions and names, what is held of them):
    // by this instance, another, or another process once this one read its change. Under the library's lock.
    std::uint64_t heldPlaceChanges() const { return placeChanges; }
    // How many elements the library lists where the held place's first level not held would be (under the
    // levels held), named as the place names it: none where it is no longer in the library.
    int listedAsHeld() const;
    // The stored bank whose folders hold the current preset's files (its own bank through "All"), or in
    // which a save makes it anew; -1 when there is none.
    int bankOfCurrentFiles() const;
    static constexpr int kWholePlace = 3;

    // What keeps the selection words of the instance's record with the current indices: told when a
    // change of the tree moved the indices or their counts, under the library's lock, on the changing
    // thread (it takes no lock ranked before it); it stores the words of the levels held (heldLevels)
    // and keeps the others as they are. Given once the record's owner is made and taken back before it
    // goes; under the library's lock, taken here.
    class SelectionWords {
    public:
        virtual ~SelectionWords() = default;
        virtual void selectionFollowed() = 0;
    };
    void setSelectionWords(SelectionWords* words);

    // The current element when the positions are the current place's: the held one, kPresetNotFound when
    // it is gone and kPresetCannotTell when it is not told from a look-alike; another element by its
    // identity in the tree as the caller saw it.
    int deleteBank(int bank);
    int deleteSubBank(int bank, int subBank);
    int deletePreset(int bank, int subBank, int preset);
    int renameCurrentBank(const char* name, int bank);
    int renameCurrentSubBank(const char* name, int bank, int subBank);
    int renameCurrentPreset(const char* name, int bank, int subBank, int preset);

    // Bank files. The caller opens the file object (the file layer's dialogs) and closes it.
    // Export writes the held bank, sub-bank or preset: 0 on success, 1 on failure (the failure
    // noted, Bank::exportToFile; ENODATA with "All" current, which has no folder of its own; EIDRM
    // when the current element is gone, ENOTUNIQ when it cannot be told from a look-alike) or
    // without a file object. Only after a success does the caller close the file, which commits it:
    // after a failure it destroys the file object unclosed, which keeps the previous file.
    int exportBank(CCPFileIO* file);
    int exportSubBank(CCPFileIO* file);
    int exportPreset(CCPFileIO* file);

    // Reads a bank file into a new user bank under a unique name. Anything but imported leaves the
    // library and its folders as before. Shows nothing: the toolbar tells the player why an import
    // failed once its locks are let go (importFailureMessage); the auto-loader skips the file. The
    // reading and the writing of the new bank's folder take no lock (BankImport); only putting it into
    // the library takes the library's lock, briefly.
    BankImportResult importBank(CCPFileIO* file);
    // The last step of an import staged by a job of the caller's (BankImport::stage on any thread):
    // the bank goes into the library and this instance finds its selection again.
    BankImportResult commitImport(BankImport& job);

    // "save/controlMidi" opened with mode "w" or "r"; null when the open failed.
    std::unique_ptr<CCPFileIO> openControlMidiFile(bool write) const;

    // Called by the destructor of the last plug-in instance: the database writes its name cache
    // and clean-shutdown marker and goes. The plug-in releases its preferences object itself.
    static void releaseDatabase();

    // Takes this instance off the library's listeners, under the library's lock, so after a
    // notification under way: the plug-in class calls it first in its destructor, so that no other
    // instance's change moves the selection of an instance whose parts are going. The caller holds no
    // lock ranked after the library's.
    void leavePresetTree();

    const PathSettings& getPathSettings() const { return pathSettings; }

    // For the program selection and the saver; the counts of the position come from getKnownCounts(),
    // so any thread may move it.
    void setCurrentPosition(int bank, int subBank, int preset);
    void setCurrentNames(const char* bankName, const char* subBankName, const char* presetName);
    const char* getCurrentBankName() const { return currentBankName.data(); }
    const char* getCurrentSubBankName() const { return currentSubBankName.data(); }
    const char* getCurrentPresetName() const { return currentPresetName.data(); }
    const char* getSavedBankName() const { return savedBankName.data(); }
    const char* getSavedSubBankName() const { return savedSubBankName.data(); }
    const char* getSavedPresetName() const { return savedPresetName.data(); }

protected:
    using NameField = std::array<char, kNameFieldSize>;

    static void copyName(NameField& field, const char* name);

    PathSettings pathSettings;

private:
    // What the library calls on a change of its tree: a part made before the instance joins the
    // listeners and gone only after it left, whose class never changes meanwhile. The instance itself
    // is not registered: a host makes and closes instances on any thread, and the classes derived
    // from this one are still being made, or already going, while another instance's change notifies.
    class TreeFollower : public PresetTreeListener {
    public:
        explicit TreeFollower(VstInstPresetInterface& owner) : owner(owner) {}
        void bankListChanged() override { owner.locateAll(); }
        void subBankListChanged() override { owner.locateAll(); }
        void presetListChanged() override { owner.locateAll(); }

    private:
        VstInstPresetInterface& owner;
    };

    void locateAll();

    // The held place. Its stored elements by their identities (in "All", the preset's own place, or where a
    // new one goes), their whole names, and for "All" the listing shown; what is found of it now.
    struct HeldPlace {
        bool inAll = false;
        ElementIdentity identity;
        std::array<std::string, 3> names;   // whole, from the name files (or the chunk's path)
        std::array<std::string, 3> listed;  // as the tree lists them, to see a rename
        std::string listing;                // in "All"
        PlaceDoubt doubt = PlaceDoubt::none;
        bool byFirstWords = false;  // found by a chunk of an earlier version, by first words
        int levels = 0;             // levels of the current indices held
    };
    void followHeldPlace();
    void followHeldPlaceNow();
    // The steps of locateChunkPlace. Holds the one preset that keeps `token`; false when none does.
    bool holdPresetOfToken(const ElementToken& token, bool throughAll);
    // Holds the one candidate whose stored sound `holdsTheSound` proves; otherwise false, and `doubt` says why.
    bool holdProvenPreset(const std::vector<ChunkFit>& candidates, const SoundProof& holdsTheSound, PlaceDoubt& doubt);
    // Holds the levels the candidates share, or without one the levels the current names find (by their first
    // words too when `byFirstWords`), for `doubt`; in "All" the sub-bank where a new preset goes.
    void holdSharedLevels(const std::vector<ChunkFit>& candidates, bool inAll, bool byFirstWords, PlaceDoubt doubt);
    // Holds the stored preset at bank, subBank, preset, shown through "All" when `throughAll` (where its
    // sub-bank's listing there lists it), and takes its whole names as the current and saved ones.
    void holdFoundPreset(int bank, int subBank, int preset, bool throughAll);
    // The levels of the current place whose position is given as current (a negative one below).
    bool isCurrentPlace(int bank, int subBank, int preset) const;
    // The held element at that depth (1 bank, 2 sub-bank, 3 preset) at its stored positions, confirmed on
    // the disk; kPresetNotFound or kPresetCannotTell when it is not held.
    int heldElement(int depth, int& bank, int& subBank, int& preset);
    int exportLevel(CCPFileIO* file, int level);
    // The identity of the element a delete or rename of the bank (subBank < 0), sub-bank (preset < 0) or
    // preset at those positions acts on (see deleteElement); kPresetOk, or why there is none.
    // `current`: the positions were the current place's as the caller's change began.
    int targetOf(int bank, int subBank, int preset, bool current, const ElementIdentity& seen, ElementIdentity& target);
    // Whether `element` is the held place, or holds it.
    bool holdsElement(const ElementIdentity& element) const;
    // Deletes the bank (subBank < 0), sub-bank (preset < 0) or preset as this instance saw it; under the
    // library's lock, which the caller holds.
    int deleteElement(int bank, int subBank, int preset, bool& wasCurrent);
    // Renames the bank (subBank < 0), sub-bank (preset < 0) or preset as deleteElement finds it, and
    // takes the name as the current and saved one of its level; under the library's lock.
    int renameElement(const char* name, int bank, int subBank, int preset);

    // Atomic: a MIDI program change reads the selection and its counts on the audio thread while
    // other threads change them.
    std::atomic<int> bankCount{0};
    std::atomic<int> subBankCount{0};
    std::atomic<int> presetCount{0};
    std::atomic<int> currentPreset{0};
    std::atomic<int> currentSubBank{0};
    std::atomic<int> currentBank{0};
    NameField currentBankName{};
    NameField currentSubBankName{};
    NameField currentPresetName{};
    NameField savedBankName{};
    NameField savedSubBankName{};
    NameField savedPresetName{};
    TreeCounts knownCounts;
    HeldPlace held;                            // under the library's lock
    std::uint64_t placeChanges = 0;            // under the library's lock
    SelectionWords* selectionWords = nullptr;  // under the library's lock
    TreeFollower follower{*this};
};

}  // namespace obel
