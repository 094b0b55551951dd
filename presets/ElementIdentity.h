// What an element of the library (a bank, sub-bank or preset) is, wherever its folder stands: a token
// kept with its files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace obel {

// The file of an element's folder that holds its token.
inline constexpr const char* kElementTokenFile = ".element";

// An element's token: a random 64-bit number its folder keeps in kElementTokenFile from the first
// reading of the library that saw it (under the library's lock), for as long as the element lives. A
// rename or renumbering moves the folder, and the token with it, in this process or another; what
// another program puts into the folder (a sync that writes another element's files one by one, a folder
// made anew in its place under a freed number) brings that element's token or none, never this one. Two
// folders that keep one token (a copy made by hand) are told apart by nothing: neither is proven by it.
// Where a folder keeps none and none can be given (a library this process may not change), the element
// is known by a token of this process's reading alone (`local`), which is never written and names it
// only until the tree is read again. Unknown (0) equals nothing, not even itself.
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

// The token the folder at `fullFolderPath` keeps; unknown when it keeps none or a file that is not one (a
// write cut short). One open and read: any thread but the audio thread, never waits for another process.
ElementToken readElementToken(const std::string& fullFolderPath);

// The folder's token, given it first when it keeps none: a new file, made whole or not at all, never
// written over a token; a damaged one is replaced. Unknown when the file cannot be made. Only under the
// library's lock between processes, the one writer of tokens. Not flushed: a token lost to a power cut
// only makes the element a new one at the next reading.
ElementToken giveElementToken(const std::string& fullFolderPath);

// A token of this process alone, for an element whose folder keeps none (never written).
ElementToken localElementToken();

// Whether a file of an element's folder, by its name alone (no folder), is one of the files that keep
// the element's identity: readers that compare or copy an element's own files pass over them.
bool isElementIdentityFile(const std::string& fileName);
// The full paths of the identity files the folder at `fullFolderPath` keeps now (for a flush).
std::vector<std::string> elementIdentityFiles(const std::string& fullFolderPath);

}  // namespace obel
