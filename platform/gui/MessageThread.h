// The process's one JUCE message thread, owned by the plug-in instances.
#pragma once

#include <functional>

namespace obel {

// A Linux plug-in gets no message thread from its host: JUCE is linked into the plug-in file with
// hidden symbols, so even a host built on JUCE runs its own, separate copy, and ours would never
// dispatch a message. The plug-in therefore runs one thread of its own per process.
//
// Lifetime
// - acquire and release count the users (the instances) under one mutex and may be called on any
//   thread: hosts create and close instances on worker threads. The first acquire starts the
//   thread and waits until it dispatches; the last release stops it and joins it, so no thread of
//   ours outlives the instances and the file can be unloaded after the last close.
// - The thread initialises JUCE's GUI support, starts the shared GUI objects (tooltip window,
//   default look), runs JUCE's dispatch loop, and at the end stops the GUI objects and shuts JUCE's
//   GUI support down, all on itself: JUCE objects are made and destroyed on the thread that
//   dispatches their messages.
// - Every message another thread hands to JUCE goes through post(), which counts the posts in
//   progress. Once its loop has ended the thread refuses new posts and waits until the posts in
//   progress have returned before it deletes the message queue and the message manager: JUCE's
//   post touches both after the message is already queued (a closing thread's stop request
//   included), so tearing down earlier could let that thread write freed memory.
// - While the thread runs it holds a reference on the plug-in file of its own, so a host that
//   unloads the file with instances still open does not unmap the code the thread executes (the
//   file goes with the host's unload after the last close).
// - The thread state lives on the heap and is never destroyed by static destruction: no joinable
//   std::thread object ever reaches its destructor. A host may call exit() (or unload the file)
//   with instances still open: a handler run by the exit stops the thread when it can, waiting a
//   bounded time only, and never when the exit runs on the message thread itself or in a child
//   process after fork() (the thread does not exist there); a thread it cannot stop is left to the
//   end of the process. The exit destroys the static objects made after that handler (at the first
//   acquire) before it runs it: what the thread's work uses (the editor's bitmaps, faces and
//   descriptors) is made with the plug-in file, never at its first use, so that it goes only once
//   the thread has stopped.
// - Timers (preferences saving, open windows), the wakes of host notifications and deferred
//   program loads (MessageThreadWake), the idles of an open editor whose host sends none
//   (gui::IdleFallback) and JUCE windows run on the thread. With nothing to do it sleeps in JUCE's
//   loop: nothing of ours polls.
class MessageThread {
public:
    static void acquire();
    static void release();

    static bool isRunning();
    static bool isCurrentThread();

    // Runs the function on the message thread and waits for it (directly when already there).
    // Answers false, without running it, when the thread does not run or stops before it gets to
    // the function. A caller on another thread must hold no ranked lock (platform/LockOrder.h): the
    // process ends with the rule's message when it does (HeldRankedLocks). The first acquire and
    // the last release, which wait for the thread's start and end, are checked the same way.
    static bool callAndWait(const std::function<void()>& function);
    // The same on JUCE's message thread, which a test may run itself: directly when the caller is
    // that thread; false, without running it, when there is no JUCE message manager.
    static bool callOnJuceMessageThread(const std::function<void()>& function);

    // Hands the function to the message thread and returns at once. False when the thread does not
    // run or no longer accepts messages; a function posted just before the thread stops may be
    // destroyed without running.
    static bool post(std::function<void()> function);
};

}  // namespace obel
