// What the library has to tell the player where no editor may be open to tell it (an opening of the
// library at an instance's creation, an import stopped by the editor's close): held until a toolbar
// shows it.
#pragma once

#include <string>
#include <vector>

namespace obel {

struct LibraryNotice {
    std::string title, message;
};

// Holds a notice for the next toolbar that looks (an editor's open, or its idle look at the library).
// Any thread; takes only a leaf mutex of its own, so it may be called under any lock of the order.
// A notice equal to one still held is held once.
void holdLibraryNotice(const std::string& title, const std::string& message);
// The notices held so far, in the order they were held, and forgets them: each is shown once, by the
// toolbar that took it. Any thread.
std::vector<LibraryNotice> takeLibraryNotices();
// Whether any notice is held: a cheap look for an idle. Any thread.
bool hasLibraryNotices();

}  // namespace obel
