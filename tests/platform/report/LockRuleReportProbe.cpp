// Breaks each rule a lock holder keeps twice, in a program built as the plug-in files are: without
// the test programs' handler that ends the process (tools/hostfiles/LockRuleBreaksFail.cpp). A host
// of a musician's must go on: the program prints "went on" and ends normally, and each rule has written
// its one line on standard error.
#include "platform/RankedMutex.h"

#include <cstdio>
#include <mutex>

int main() {
    obel::RankedRecursiveMutex library(obel::LockRank::PresetLibrary);
    const std::lock_guard<obel::RankedRecursiveMutex> held(library);
    for (int round = 0; round < 2; ++round) {
        obel::HeldRankedLocks::checkNoneHeldBeforeWaitingForMessageThread("MessageThread::callAndWait");
        obel::HeldRankedLocks::checkNoneHeldBeforeCallingHost("the host call UpdateDisplay");
        obel::HeldRankedLocks::checkNoneHeldBeforeModalLoop("a message box");
    }
    std::printf("went on\n");
    return 0;
}
