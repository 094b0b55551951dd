// Replacing a file by a whole new one in one step, and removing what writers that died left behind.
#pragma once

#include <string>

namespace obel {

// Writes `bytes` to a temporary of its own beside `target` ("<prefix><token>.tmp" in the target's
// folder), flushes it to the disk and renames it over `target`: a reader, or the next start after a
// kill at any moment, finds the previous file or the new one, whole, never none. While it exists the
// temporary is its writer's lock file (HeldLockFile), so that removeDeadTemporaries tells it from
// one whose writer died. False on any failure, with the temporary gone and `target` as it was.
// The caller makes sure that `target` is a regular file or nothing.
bool replaceFileWith(const std::string& target, const std::string& bytes, const std::string& temporaryPrefix);

// Removes the regular files "<prefix>*.tmp" directly in `folder` that no live writer holds. Never
// waits.
void removeDeadTemporaries(const std::string& folder, const std::string& temporaryPrefix);

}  // namespace obel
