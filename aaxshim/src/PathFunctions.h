// Small path helpers of the shim and its view of the system's special folders.
//
// Folders on Linux: ProgramData is the first entry of $XDG_DATA_DIRS (/usr/local/share when unset
// or empty); Desktop is $HOME/Desktop; ProgramFiles is $HOME. A folder whose variable is missing
// or empty is not available.
#pragma once

#include <string>

namespace Corvane {

enum class KnownFolder {
    ProgramData,
    ProgramFiles,
    Desktop,
};

// Full path of the shared object holding this code (the executable when that cannot be told).
std::string ModulePath();
bool GetKnownFolder(KnownFolder folder, std::string& path);
// Part before the last separator ("" without one).
std::string FolderOf(const std::string& path);
// Part after the last separator (the whole text without one).
std::string FileNameOf(const std::string& path);
// Part before the last dot, when that dot follows the last separator.
std::string StemOf(const std::string& fileName);
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);
// path itself when absolute, else the current directory + "/" + path (empty when that is unknown).
std::string AbsolutePath(const std::string& path);
// True when a regular file is at path and opens for reading. A folder, a named pipe or a device of
// that name is not the file looked for (and opening a pipe would wait for a writer).
bool CanOpenForReading(const std::string& path);

constexpr const char* kSeparator = "/";
// Folder of the maker under ProgramData and in the hosted plug-in's search places.
constexpr const char* kMakerFolder = "Corvane";

}  // namespace Corvane
