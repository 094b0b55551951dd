// What an element of the library (a bank, sub-bank or preset) is, wherever its folder stands: a token
// kept with its files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace obel {

// An element's folder keeps its token twice:
// - in the bytes of kElementTokenFile (16 hexadecimal digits and a line end), which every version reads;
// - in the name of a file of its own, kElementTokenNamePrefix + the 16 digits + '-' + the number (inode,
//   hexadecimal) the file system gave that file where it was made. A copying tool that compares names
//   (every mirror does, whatever it thinks of sizes and times) brings it with the element's other files and
//   removes the name of the element that stood there before; a copy made by hand gets another number, so
//   the folder where the token was made keeps it.
inline constexpr const char* kElementTokenFile = ".element";
inline constexpr const char* kElementTokenNamePrefix = ".element-";

// An element's token: a random 64-bit number its folder keeps from the first reading of the library that
// saw it (under the library's lock), for as long as the element lives. A rename or renumbering moves the
// folder, and the token with it, in this process or another; what another program puts into the folder
// (a sync that writes another element's files one by one, a folder made anew in its place under a freed
// number) brings that element's token or none, never this one. Where a folder keeps none and none can be
// given (a library this process may not change, a token that could not be read), the element is known by
// a token of this process's reading alone (`local`), which is never written and names it only until the
// tree is read again. Unknown (0) equals nothing, not even itself.
struct ElementToken {
    std::uint64_t value = 0;
    bool local = false;

    bool known() const { return value != 0; }
    bool operator==(const ElementToken& other) const {
        return value != 0 && value == other.value && local == other.local;
    }
    bool operator!=(const ElementToken& other) const { return !(*this == other); }
};

// An element as the library's changes and an instance's held place name it: the tokens of its bank, its
// sub-bank and itself, down to its level (`depth`: 1 a bank, 2 a sub-bank, 3 a preset). A level may be
// unknown (a session's chunk names its preset alone).
struct ElementIdentity {
    std::array<ElementToken, 3> levels;
    int depth = 0;
};

// What a look at a folder's token files found. Only `damaged` (a file read whole that holds no token) and
// `absent` let a token be made; `unreadable` (a folder or file that could not be listed, opened or read,
// or a token file that is not a regular file) is left as it is; `conflicting` (two tokens: a mirror that
// kept one file of the element that stood there before, or a sync that wrote another element's digits) is
// no token at all, since nothing tells which one the folder's files are.
enum class TokenReading { absent, damaged, unreadable, kept, conflicting };

struct FolderToken {
    TokenReading reading = TokenReading::absent;
    ElementToken token;     // when kept
    bool madeHere = false;  // kept: the named file is the one made in this folder, not a copy of it
};

// The folder's token files, looked at: one listing, and the digits' file opened only when it is a regular
// file, never in a way that can wait. Any thread but the audio thread; never waits for another process.
FolderToken readFolderToken(const std::string& fullFolderPath);
// The token the folder keeps; unknown for anything but `kept`.
ElementToken readElementToken(const std::string& fullFolderPath);

// Only under the library's lock between processes, the one writer of tokens; not flushed (a token lost to
// a power cut only makes the element a new one at the next reading). Each step leaves a folder that reads
// as before or as after, or as `conflicting` (which the next reading settles the same way), at any kill.
// The folder's token, given it first where it keeps none (absent, damaged or conflicting): a new token in
// both files, never written over a token that was read whole. A kept token is completed where one of its
// two files is missing or damaged. Unknown when the folder could not be read, or a file not be made.
FolderToken giveFolderToken(const std::string& fullFolderPath);
ElementToken giveElementToken(const std::string& fullFolderPath);
// A new token for a folder whose token another folder keeps too (a copy made by hand): both files
// replaced. Unknown when it could not be given.
ElementToken renewElementToken(const std::string& fullFolderPath);

// A token of this process alone, for an element whose folder keeps none (never written).
ElementToken localElementToken();

// Whether a file of an element's folder, by its name alone (no folder), is one of the files that keep
// the element's identity (or a leftover of writing one): readers that compare or copy an element's own
// files pass over them.
bool isElementIdentityFile(const std::string& fileName);
// The full paths of the identity files the folder at `fullFolderPath` keeps now (for a flush).
std::vector<std::string> elementIdentityFiles(const std::string& fullFolderPath);

}  // namespace obel
