// Whole files written and read as bytes, and a folder tree listed, for tests that make the files a
// program under test reads.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace obel::test {

// The file's bytes; empty when it cannot be read.
std::string readBytes(const std::filesystem::path& file);

// Replaces the file with `bytes`, making its folders first.
void writeBytes(const std::filesystem::path& file, const std::string& bytes);

// A file below a folder (its path relative to the folder) and its bytes.
struct FileContent {
    std::string path;
    std::string bytes;
};

// Writes every file below `folder`, making the folders first; files written earlier in the list are
// replaced by later ones of the same path.
void writeFiles(const std::filesystem::path& folder, const std::vector<FileContent>& files);

// Every entry below a folder, relative to it, folders with a trailing '/', sorted: a whole folder
// tree at a glance.
std::vector<std::string> listTree(const std::filesystem::path& folder);

}  // namespace obel::test
