// The held write-back of tests/support/HeldFlushPreload.cpp in the test program itself.
#pragma once

#include <string>

namespace obel::test {

// From now on, a write-back of a whole file system that a thread of this program makes (syncfs(2)) is
// held as the preloaded stand-in holds it in the programs the test starts: it makes the file
// `prefix`.held and waits until `prefix`.released exists (a minute at most); and from the moment
// `prefix`.held exists, made here or by a started program, until `prefix`.released does, a flush of one
// file (fsync(2), fdatasync(2)) waits as well. An empty prefix ends the holding: every call is then the
// C library's own. FlushStandIn's prefix makes both hold together.
void holdFlushesHere(const std::string& prefix);

}  // namespace obel::test
