// The one order in which the plug-in's threads take its locks, and what a lock holder may not do.
#pragma once

namespace obel {

// Rules
// - A thread takes locks in rising rank and never waits for a lock ranked at or before one it
//   holds, unless it is the same recursive lock again. It may try one (try_lock, a try of the
//   engine token) in any order: a failed try never waits.
// - A notification or callback made while a lock is held (the dispatcher's notice of a parameter
//   change, reached with the engine token held; a preset-tree notice under the library's lock)
//   takes no lock ranked before the held one. What needs such a lock sets a flag and does its work
//   at its idle, with no lock held (the toolbar shows its names again there).
// - The message thread waits for the ranked locks: for the UI-operation lock at its idle (the
//   editor's pending values are served under it), for the others in the operations it runs. A
//   thread holding a lock of rank UiOperations to EngineToken therefore never waits for the message
//   thread (MessageThread::callAndWait, an editor open or close, the thread's start in the first
//   MessageThread::acquire or its join in the last release, a JUCE MessageManagerLock); it posts
//   instead. The message thread itself only tries the UI-operation lock where a host thread that
//   holds it may wait for something the message thread must do (loadRequestedProgram).
// - A thread holding a lock of rank UiOperations to EngineToken never calls the host (UpdateDisplay,
//   Automate, BeginEdit, EndEdit, SizeWindow, IOChanged or any other): a host may answer by calling
//   the plug-in straight back on the same thread (closing the editor, reading the chunk) or by
//   waiting for a thread of its own that does. The call is made after the lock's scope, by the
//   operation that took the first lock (plugin/HostNotices.h). The audio callbacks are the exception:
//   they hold the engine token by design while they ask for the time or report automation, and the
//   host knows it is inside its own callback.
// - A thread holding a lock of rank UiOperations to EngineToken runs no modal loop (a message box, a
//   menu, a dialog): the loop lasts until the player answers, and every host call and every other
//   instance's operation that needs the lock would wait as long. What such an operation has to say
//   it returns, and the box is shown once its locks are let go.
// - Every build checks these rules where a thread is about to break one (callAndWait, the first
//   acquire, the last release, every call to the host, every modal loop; no code of ours takes a
//   MessageManagerLock): the ranked mutexes (RankedRecursiveMutex) and the engine token count their
//   holds per thread (HeldRankedLocks, platform/RankedMutex.h). A thread that breaks a rule is
//   reported with one line on standard error and goes on; the project's test programs and test hosts
//   end there instead, so a broken rule fails the test that took its path. The
//   instance-lifetime locks are neither counted nor bound by the rule: they are held by design
//   across the message thread's start and join and across the last release of the preferences,
//   which waits for that thread (SharedObjectsHold, MessageThread::acquire and release). That
//   holds no deadlock because the message thread never takes one of them: it makes and destroys
//   no instance (hosts do, on their own threads).
// - The toolbar's bank import runs on a thread of its own (gui/editor/BankImportTask.h), which takes
//   no lock but the library's, for its last step, and leaf locks (the hand-over of what it set aside
//   for removal, the notices held for the next editor), and waits for no thread that holds a lock: a
//   close of the editor, which holds none, stops it and waits only while that step runs.
// - The removal of what the library set aside (presets/FolderRemoval.h) runs on a thread of its own
//   that takes no lock of the order and waits for no other thread: another process's remover it only
//   tries (a lock on the folder itself). The release of the last library of the process, under the
//   library's lock and its creation mutex, and the exit stop that thread and join it, which waits for
//   one file's removal at most.
// - The audio thread never waits: it only tries the engine token and the control-map locks, and
//   reads the process lock's counter.
// - The process lock's counter (ProcessLockImpl::raise, ProcessLockGuard, the Sound MAP's
//   MapLockScope) is not a lock: raising it waits for no other thread (the first raiser only sleeps
//   10 ms for a callback past its check), so it has no rank and may be raised under any lock.
// - Leaf locks come after every ranked lock and hold nothing while held: no other lock is taken
//   and no call leaves for the plug-in, the editor, the host or the message thread.
//
// ThreadSanitizer's lock-order detector checks the order wherever the tests run under it: the
// mutexes are seen as they are, and the engine token tells it what it is (plugin/EngineAccess.cpp,
// in every build that platform/ThreadSanitizer.h recognises as a ThreadSanitizer build).
enum class LockRank {
    // Made and destroyed with instances, with nothing else held, in this order: the instance count
    // (SharedObjectsHold, held through the first start and the last release), the message
    // thread's lifecycle mutex (held while that thread starts or is joined), and the bank
    // autoloader's mutex (held over the imports an instance's construction makes, which take the
    // library).
    InstanceLifetime = 0,
    // The instance's UI operations (ObelvPrograms::uiOperationMutex(), recursive; like the program
    // loads and the library a RankedRecursiveMutex): every whole operation the host's thread or the editor starts on the program and the preset store (chunk,
    // program, preset selection, save, import, export, configuration, Sound MAP program, panel
    // preset voices, voice paste). Taken first.
    UiOperations = 1,
    // The instance's program loads (ProcessLockImpl::programLoads(), the record-change mutex
    // ObelvPrograms::recordChangeMutex(), recursive): one change of more than one word of the
    // record at a time, and a preset read beside the current program.
    ProgramLoads = 2,
    // The process-wide preset library (PresetDatabase::accessMutex(), recursive): whole operations
    // on the tree and its files, shared by every instance of the process, every read of the tree
    // (a restore's lookup, the toolbar's menus, the auto-loader's test) and its listener list. The
    // engine-token holder, which may not wait for it, counts the tree through the copy an instance
    // keeps of its counts (presets/TreeCounts.h). A change of the tree (PresetDatabase::LibraryChange)
    // also holds, inside it and at its outermost level only, the library's lock file between
    // processes, which waits for another process's change of the library (never for this process).
    PresetLibrary = 3,
    // The instance's engine token (EngineAccess, an atomic token held by EngineAccess::Ownership
    // scopes and the audio callback): the engine and the dispatcher's state. Not recursive, but an
    // Ownership nested on the holding thread takes nothing.
    EngineToken = 4,
    // Leaf locks, in no order among each other except where noted:
    // - the control maps (controlBindingLock(), then the repository's lock, then controlMapLock());
    //   and, after the repository's lock, the control folder's write lock: a lock file that processes
    //   take in turn around their writes into the folder (its holder takes no other lock, and in
    //   every process only replaces, reads and deletes a few files while it holds it);
    // - the preferences store's own lock (its property set's), and inside it, while the store saves,
    //   the lock file beside the preferences file that processes take in turn around their saves (its
    //   holder only reads and replaces that one small file), which a save only tries: a busy one
    //   leaves the change to a later save, and the store's last save tries it for 200 ms at most;
    // - the library's creation mutex (PresetDatabase::creationMutex()), which the library's making and
    //   release hold while they read and write the folders under the library's lock file between
    //   processes (a wait for another process's change, never for a lock of this one), and the
    //   file-IO factory;
    // - the library's held notices (presets/LibraryNotices.h) and the list of this process's changes
    //   of the library's folders left unsettled (presets/TreeChange.cpp);
    // - the shared preferences pointer, the completion mutex of a call on the message thread;
    // - the removal's mutex (presets/FolderRemoval.cpp), held to hand work over, to start the removal's
    //   thread and to take it out of service;
    // - the list of the shells that start file-system flushes, left before they ended
    //   (platform/FileSystemFlush.cpp), held to reap them without waiting;
    // - the step tables' build mutex;
    // - the X error guard's mutex (platform/gui/XErrorGuard.cpp), which the message thread of every
    //   plug-in file of ours in the process may take; held, it calls only Xlib's XSetErrorHandler.
    Leaf = 5,
};

}  // namespace obel
