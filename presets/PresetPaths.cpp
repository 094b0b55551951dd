// Paths and small file helpers of the preset folder tree.
#include "presets/PresetPaths.h"

#include "presets/CCPFileIO.h"
#include "presets/PathSettings.h"

#include <cstring>

namespace obel
{

std::string joinPath (const PathSettings& settings, const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder + settings.getSeparator() + name;
}

std::string bankFolderPath (const PathSettings& settings, int bank)
{
    return joinPath (settings, settings.getSaveFolder(), "P" + std::to_string (bank));
}

std::string subBankFolderPath (const PathSettings& settings, const std::string& bankFolder, int subBank)
{
    return joinPath (settings, bankFolder, "B" + std::to_string (subBank));
}

std::string presetFolderPath (const PathSettings& settings, const std::string& bankFolder, int subBank, int preset)
{
    return joinPath (settings, subBankFolderPath (settings, bankFolder, subBank), "I" + std::to_string (preset));
}

int writeWholeFile (const PathSettings& settings, const std::string& relativePath, const std::string& bytes)
{
    auto io = createFileIO (settings);
    int result = io->openInDataFolder (relativePath.c_str(), "w");
    if (result != kFileOk)
        return result;
    result = io->write (bytes.data(), 1, bytes.size());
    const int closed = io->close();
    return result != kFileOk ? result : closed;
}

int readNameFile (const PathSettings& settings, const std::string& relativePath, std::string& name, bool* isFactory)
{
    auto io = createFileIO (settings);
    const int result = io->openInDataFolder (relativePath.c_str(), "r");
    if (result != kFileOk)
        return result;
    char word[kNameBufferSize] = {};
    io->readWord (word);
    name = word;
    if (isFactory != nullptr)
    {
        char type[kNameBufferSize] = {};
        *isFactory = io->readWord (type) == kFileOk && std::strcmp (type, "FACTORY") == 0;
    }
    io->close();
    return kFileOk;
}

void renumberFolders (const PathSettings& settings, const std::string& parent, const char* prefix,
                      std::vector<int>& indices)
{
    std::vector<std::string> names;
    for (int index : indices)
        names.push_back (prefix + std::to_string (index));
    renameFoldersInOrder (settings, parent, prefix, names);
    for (std::size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<int> (i);
}

void renameFoldersInOrder (const PathSettings& settings, const std::string& parent, const char* prefix,
                           const std::vector<std::string>& currentNames)
{
    // The bare numbers are temporary names that cannot collide with a prefixed folder.
    auto io = createFileIO (settings);
    std::vector<bool> moved (currentNames.size(), false);
    for (std::size_t i = 0; i < currentNames.size(); ++i)
    {
        if (currentNames[i] == prefix + std::to_string (i))
            continue;
        io->renameInFolder (parent.c_str(), currentNames[i].c_str(), std::to_string (i).c_str());
        moved[i] = true;
    }
    for (std::size_t i = 0; i < currentNames.size(); ++i)
        if (moved[i])
            io->renameInFolder (parent.c_str(), std::to_string (i).c_str(), (prefix + std::to_string (i)).c_str());
}

} // namespace obel
