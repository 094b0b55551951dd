// A bank of the tree: an ordered list of sub-banks, mirrored as folders B<s> on disk.
#pragma once

#include "presets/ChunkFile.h"
#include "presets/SubBank.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace obel
{

class PathSettings;

class Bank
{
public:
    explicit Bank (const PathSettings& settings);
    Bank (const Bank&) = delete;
    Bank& operator= (const Bank&) = delete;

    int setName (const std::string& text);
    const std::string& getName() const { return name; }
    int getIndex() const { return index; }
    void setIndex (int i) { index = i; }
    bool isUserBank() const { return userFlag != 0; }
    void setUserBank (bool user) { userFlag = user ? 1 : 0; }
    const std::array<char, 4>& getCodeBytes() const { return codeBytes; }
    void setCodeBytes (const std::array<char, 4>& bytes) { codeBytes = bytes; }
    const std::string& getFolderPath() const { return folderPath; }
    void setFolderPath (const std::string& path) { folderPath = path; }

    int subBankCount() const { return static_cast<int> (subBanks.size()); }
    SubBank* subBankAt (int i) const;
    int findSubBank (const std::string& subBankName) const;

    // Takes ownership; with createFolder, makes B<s> and its NomBanque.
    void addSubBank (std::unique_ptr<SubBank> subBank, const std::string& bankFolder, bool createFolder);
    void removeSubBank (const std::string& bankFolder, int i);
    int sortSubBanks (const std::string& bankFolder);
    int renumberSubBankFolders (const std::string& bankFolder);
    // Destroys the sub-banks (those of "All" list presets they do not own).
    int clearSubBankList();

    ChunkFile& chunkFile() { return chunks; }
    // Points the bank and its sub-banks at other settings (a bank handed to the database).
    void setPathSettings (const PathSettings& settings);

    int exportSubBank = -1; // sub-bank chosen for export, -1 for all
    int exportPreset = -1;  // preset chosen for export, -1 for all
    int exportLevel = -1;   // 0 whole bank, 1 one sub-bank, 2 one preset

private:
    std::vector<std::unique_ptr<SubBank>> subBanks;
    std::array<char, 4> codeBytes { '0', '0', '0', '0' };
    ChunkFile chunks;
    int index = -1;
    unsigned char userFlag = 1;
    std::string folderPath;
    const PathSettings* pathSettings; // not owned
    std::string name = "Bank?";
};

} // namespace obel
