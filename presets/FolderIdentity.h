// What tells one folder of the library from every other: its identity on the disk.
#pragma once

#include <cstdint>
#include <string>

namespace obel {

// A folder's file-system identity: its device and inode, and its birth time where the file system
// keeps one (a number the system gives again to a folder made after this one was removed is told
// apart by it). A rename within the file system keeps all three, so an element of the library keeps
// its identity through every rename and renumbering of its folder, in this process or another; a
// folder made anew has another. Unknown (a folder that could not be looked at) equals nothing, not
// even itself: nothing is proven by it.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t bornSeconds = 0;
    std::uint32_t bornNanoseconds = 0;
    bool hasBirth = false;
    bool known = false;

    bool operator==(const FolderIdentity& other) const {
        return known && other.known && device == other.device && inode == other.inode &&
               (!hasBirth || !other.hasBirth ||
                (bornSeconds == other.bornSeconds && bornNanoseconds == other.bornNanoseconds));
    }
    bool operator!=(const FolderIdentity& other) const { return !(*this == other); }
};

// The identity of the folder at `fullPath` (the folder a link there leads to: a bank linked in from
// elsewhere is that folder); unknown when it is not a folder or cannot be looked at. One call to the system: any thread, never waits for another process.
FolderIdentity folderIdentityOf(const std::string& fullPath);

}  // namespace obel
