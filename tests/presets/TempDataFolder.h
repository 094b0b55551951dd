// Test fixture helper: points HOME and XDG_DATA_HOME at a fresh temporary folder.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace obel::test
{

// Each instance makes a unique folder under the system temp folder and points HOME and
// XDG_DATA_HOME into it with overwrite on. Because these variables are process-wide, the most
// recently constructed instance decides where the code under test reads and writes. The destructor
// deletes the whole folder.
class TempDataFolder
{
public:
    TempDataFolder()
    {
        // mkdtemp replaces the trailing XXXXXX in place and creates the folder. It needs a
        // writable, NUL-terminated buffer, hence the vector copy.
        auto pattern = (std::filesystem::temp_directory_path() / "obel-presets-XXXXXX").string();
        std::vector<char> buffer (pattern.begin(), pattern.end());
        buffer.push_back ('\0');
        root = ::mkdtemp (buffer.data());
        ::setenv ("HOME", (root / "home").c_str(), 1);
        ::setenv ("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
        // Both folders exist before any test runs, so code that expects them finds them.
        std::filesystem::create_directories (root / "home");
        std::filesystem::create_directories (dataFolder());
    }

    ~TempDataFolder()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all (root, ignored);
    }

    std::filesystem::path dataFolder() const { return root / "xdg" / "Corvane" / "Obel V2"; }
    std::filesystem::path path (const std::string& relative) const { return dataFolder() / relative; }

    std::filesystem::path root;
};

inline std::string readBytes (const std::filesystem::path& file)
{
    // Binary mode returns NUL bytes and "\r\n" unchanged. A file that cannot be opened reads as an
    // empty string.
    std::ifstream in (file, std::ios::binary);
    return std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
}

inline void writeBytes (const std::filesystem::path& file, const std::string& bytes)
{
    std::filesystem::create_directories (file.parent_path());
    // trunc replaces whatever the file held before.
    std::ofstream out (file, std::ios::binary | std::ios::trunc);
    out.write (bytes.data(), static_cast<std::streamsize> (bytes.size()));
}

// Every regular file below a folder, relative to it, sorted: a whole folder tree at a glance.
inline std::vector<std::string> listTree (const std::filesystem::path& folder)
{
    std::vector<std::string> entries;
    // A missing folder yields an empty list instead of an iterator error.
    if (! std::filesystem::exists (folder))
        return entries;
    // Folders are listed too, marked with a trailing '/', so an empty folder still shows. The sort
    // makes the list independent of directory iteration order.
    for (const auto& entry : std::filesystem::recursive_directory_iterator (folder))
        entries.push_back (std::filesystem::relative (entry.path(), folder).string()
                           + (entry.is_directory() ? "/" : ""));
    std::sort (entries.begin(), entries.end());
    return entries;
}

} // namespace obel::test
