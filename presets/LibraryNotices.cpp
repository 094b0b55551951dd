// The notices of the library held for the next toolbar.
#include "presets/LibraryNotices.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

namespace obel {

namespace {
// A leaf lock: nothing is called while it is held.
std::mutex& noticesMutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<LibraryNotice>& heldNotices() {
    static std::vector<LibraryNotice> notices;
    return notices;
}
std::atomic<bool> anyHeld{false};
}  // namespace

void holdLibraryNotice(const std::string& title, const std::string& message) {
    const std::lock_guard<std::mutex> lock(noticesMutex());
    auto& notices = heldNotices();
    const bool held = std::any_of(notices.begin(), notices.end(), [&](const LibraryNotice& notice) {
        return notice.title == title && notice.message == message;
    });
    if (!held) notices.push_back({title, message});
    anyHeld = true;
}

std::vector<LibraryNotice> takeLibraryNotices() {
    const std::lock_guard<std::mutex> lock(noticesMutex());
    anyHeld = false;
    return std::exchange(heldNotices(), {});
}

bool hasLibraryNotices() { return anyHeld.load(); }

}  // namespace obel
