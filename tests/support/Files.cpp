// Byte-exact file writes and reads through the standard streams.
#include "tests/support/Files.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace obel::test {

// Copies the whole stream through buffer iterators in binary mode, so NUL bytes and "\r\n" come
// back unchanged; a file that cannot be opened yields no characters, so the result is an empty
// string.
std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
    // Folders are made only when the path has a folder part, and folders that already exist are
    // kept.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    // Truncating means a shorter write replaces a longer file entirely: "short" written over nine
    // bytes reads back as "short".
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void writeFiles(const std::filesystem::path& folder, const std::vector<FileContent>& files) {
    for (const FileContent& file : files) writeBytes(folder / file.path, file.bytes);
}

std::vector<std::string> listTree(const std::filesystem::path& folder) {
    std::vector<std::string> entries;
    // A missing folder lists as empty instead of reaching the directory iterator.
    if (!std::filesystem::exists(folder)) return entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        entries.push_back(std::filesystem::relative(entry.path(), folder).string() + (entry.is_directory() ? "/" : ""));
    // Sorting makes the order independent of directory order, and a folder's "/" entry sorts
    // before its contents: "sub/" before "sub/file.bin".
    std::sort(entries.begin(), entries.end());
    return entries;
}

}  // namespace obel::test
