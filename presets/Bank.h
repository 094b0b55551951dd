// A bank of the tree: an ordered list of sub-banks, mirrored as folders B<s> on disk.
#pragma once

#include "presets/ChunkFile.h"
#include "presets/SubBank.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace obel {

class CCPFileIO;
class PathSettings;
class TreeChange;

// Results of the bank-file code besides the chunk and file-layer codes it passes on.
enum BankFileError : int {
    kBankFileOk = 0,
    kBankFileNotABank = -1,       // the second chunk is not tagged BANK
    kBankFileTruncated = -2,      // a chunk could not be read: the file is cut short
    kBankFileBadCount = -5,       // a count out of range, or not a number
    kBankFileUnsafeName = -10,    // a patch file name that is not a plain "Patch..." name in its folder
    kBankFileWriteFailed = -11,   // the new bank folder could not be written; nothing was kept
    kBankFileOutOfStep = -12,     // the folders on disk no longer match the library in memory
    kBankFileDanglingName = -13,  // export: a patch file ends with a name that has no value
    kBankFileStopped = -14,       // import: stopped on request before it was put into the library
    kBankFileNoPreset = -15,      // export: the selection holds no preset
};

// How an import has the staged bank's files reach the disk: it waits for their write-back before it
// answers (on a thread of its own, which a stop lets go at once), or it leaves the write-back to the
// caller (on a host's thread, which waits for no write-back: the bank is put into the library at once,
// and the caller starts one write-back once what it writes after the staging is written too).
enum class StagedBankFlush { awaited, leftToCaller };

// Export levels of a bank file.
enum BankExportLevel : int {
    kExportWholeBank = 0,
    kExportSubBank = 1,
    kExportPreset = 2,
};

class Bank {
public:
    explicit Bank(const PathSettings& settings);
    Bank(const Bank&) = delete;
    Bank& operator=(const Bank&) = delete;

    int setName(const std::string& text);
    const std::string& getName() const { return name; }
    int getIndex() const { return index; }
    void setIndex(int i) { index = i; }
    bool isUserBank() const { return userFlag != 0; }
    void setUserBank(bool user) { userFlag = user ? 1 : 0; }
    const std::array<char, 4>& getCodeBytes() const { return codeBytes; }
    void setCodeBytes(const std::array<char, 4>& bytes) { codeBytes = bytes; }
    const std::string& getFolderPath() const { return folderPath; }
    void setFolderPath(const std::string& path) { folderPath = path; }
    // Its token (ElementToken), as the library last read it from its folder.
    const ElementToken& getIdentity() const { return identity; }
    void setIdentity(const ElementToken& token) { identity = token; }

    int subBankCount() const { return static_cast<int>(subBanks.size()); }
    SubBank* subBankAt(int i) const;
    int findSubBank(const std::string& subBankName) const;

    // The list in memory; the folders change through a TreeChange (renumberSubBankFolders).
    // Takes ownership; the sub-bank's index becomes its position.
    void addSubBank(std::unique_ptr<SubBank> subBank);
    void removeSubBank(int i);
    // Stable, in byte order of the names.
    int sortSubBanks();
    // Puts the sub-banks back in the order of their indices (a sort whose change failed, undone).
    void orderSubBanksByIndex();
    // Plans the moves that give each sub-bank's folder B<s> in `bankFolder` the number of its position
    // (a sub-bank of index -1 is new, made under `newFolderName`), then sets the indices.
    int renumberSubBankFolders(TreeChange& change, const std::string& bankFolder,
                               const std::string& newFolderName = {});
    // Destroys the sub-banks (those of "All" list presets they do not own).
    int clearSubBankList();
    // Trades its sub-banks with `other`'s, in a step that cannot fail: "All" takes a listing made aside.
    void swapSubBanks(Bank& other) noexcept { subBanks.swap(other.subBanks); }

    // Bank files (".kvt2"). The file is opened by the caller, which also closes it.
    // Export reads the whole selection from save/P<bankIndex> before it writes a chunk. 0 or a
    // negative code, with the failure noted (lastFileFailure): the file layer's; ENODATA about the
    // exported folder when the selection holds no preset; EBADMSG about a patch file that ends with
    // a name without value. A sub-bank without presets is written with a preset count of 0.
    int exportToFile(CCPFileIO* file, int level, const std::string& saveFolder, int bankIndex, int subBankIndex,
                     int presetIndex);
    // Reads the whole file, then writes the bank into the staging folder `stagingName` of the save
    // folder (a name the library never reads; the caller holds its lock file, see BankImport): a
    // damaged file or a failed write leaves the library as it was, and what was written stays in the
    // staging folder for the caller to take away. On success the bank holds the tree and its folder
    // path is the staging folder, which PresetDatabase::addStagedBank puts into the library. `stop` is
    // asked between presets: once it answers true the import ends (kBankFileStopped) and writes nothing
    // more. `flush` says whether the answer waits for the staged files' write-back. 0 or a negative code.
    int importFromFile(const std::string& saveFolder, const std::string& stagingName, CCPFileIO* file,
                       const std::function<bool()>& stop, StagedBankFlush flush = StagedBankFlush::awaited);

    // Reads the whole file into the bank and writes nothing: what its import would write is then told by
    // forEachImportedFile. 0 or a negative code.
    int readFromFile(CCPFileIO* file);
    // The files that the import of the bank read writes, in the order it writes them, with their bytes:
    // `subBank` and `preset` tell the folder (-1 for the bank's own and the sub-bank's own files). Stops
    // where `visit` answers false; false then.
    bool forEachImportedFile(const std::function<bool(int subBank, int preset, const std::string& fileName,
                                                      const std::string& bytes)>& visit) const;

    // Consecutive folders from 0 whose name file opens; a gap hides every folder behind it.
    int countBankFolders(const std::string& saveFolder) const;
    // The same for the export, which ends a count only where a folder is missing: a folder of the
    // next number that is there but whose name file does not open (it cannot be read) fails the
    // count with the file layer's code, noted, rather than leaving out what follows it unseen.
    int countSubBankFolders(const std::string& bankFolder) const;
    int countPresetFolders(const std::string& bankFolder, int subBank) const;

    ChunkFile& chunkFile() { return chunks; }
    // Points the bank and its sub-banks at other settings (a bank handed to the database).
    void setPathSettings(const PathSettings& settings);

    int exportSubBank = -1;  // sub-bank chosen for export, -1 for all
    int exportPreset = -1;   // preset chosen for export, -1 for all
    int exportLevel = -1;    // 0 whole bank, 1 one sub-bank, 2 one preset

private:
    int loadSelectionFromFolders();
    int writeChunks();
    int readChunks(const std::function<bool()>& stop);
    int writeImportedTree(const std::string& saveFolder, const std::string& stagingName,
                          const std::function<bool()>& stop, StagedBankFlush flush);
    bool writeTreeInto(const std::string& bankFolder, const std::function<bool()>& stop) const;
    std::string bankFolderPathIn(const std::string& saveFolder, int bankNumber) const;

    std::vector<std::unique_ptr<SubBank>> subBanks;
    std::array<char, 4> codeBytes{'0', '0', '0', '0'};
    ChunkFile chunks;
    int index = -1;
    unsigned char userFlag = 1;
    std::string folderPath;
    ElementToken identity;
    const PathSettings* pathSettings;  // not owned
    std::string name = "Bank?";
};

}  // namespace obel
