// Folders taken out of the library in one rename and removed later, on a thread of their own.
#pragma once

#include <string>

namespace obel {

class PathSettings;

// A folder of the save folder that the library no longer wants (a dead import's staging folder, what a
// stopped import wrote) may hold thousands of files, whose removal takes seconds. So it goes in two
// steps: setAsideForRemoval renames it at once to ".removed-" and a token, a name that no reader, check
// or recovery of the library takes for part of the tree; its files are then removed on a thread of
// their own that takes no lock of the order and no lock a library change takes, so that neither a
// host's thread nor another process's opening or change ever waits for them. A removal cut short (a
// kill, the exit, the release of the last library of the process) leaves the folder under that name,
// and the next ask finds it again and finishes it. Processes remove a folder in turn: the remover
// holds a lock on the folder itself while it works, and another process's remover passes it by.
inline constexpr const char* kSetAsidePrefix = ".removed-";

// Renames `name` of the save folder to a name set aside for removal. False when there is no such
// folder, or when the rename failed (noted). The caller owns `name` (it holds the library's lock, or
// the lock of the import that wrote the folder).
bool setAsideForRemoval(const PathSettings& settings, const std::string& name);

// Removes every folder set aside in the save folder of `settings`, soon, on the removal thread, while
// a library of this process is open (a FolderRemovalHold lives); otherwise it does nothing, and the
// next opening of the library asks again. Never waits: any thread, under any lock of the order.
void removeSetAsideFolders(const PathSettings& settings);

// Held by each open library of the process. When the last goes, a removal under way stops before its
// next file and its thread is joined, which waits for one file's removal at most; the process's exit
// does the same.
class FolderRemovalHold {
public:
    FolderRemovalHold();
    ~FolderRemovalHold();
    FolderRemovalHold(const FolderRemovalHold&) = delete;
    FolderRemovalHold& operator=(const FolderRemovalHold&) = delete;
};

}  // namespace obel
