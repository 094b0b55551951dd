// The process's one JUCE message thread, owned by the plug-in instances.
#pragma once

#include <functional>

namespace obel
{

// A Linux plug-in gets no message thread from its host: JUCE is linked into the plug-in file with
// hidden symbols, so even a host built on JUCE runs its own, separate copy, and ours would never
// dispatch a message. The plug-in therefore runs one thread of its own per process:
// - the first instance starts it (acquire) and waits until it is up; the last instance stops it
//   (release) and joins it, so no thread of ours outlives the instances and the file can be
//   unloaded after the last close;
// - the thread initialises JUCE's GUI support, starts the shared GUI objects (tooltip window,
//   default look), runs JUCE's dispatch loop, and at the end stops the GUI objects and shuts
//   JUCE's GUI support down, all on itself: JUCE objects are made and destroyed on the thread
//   that dispatches their messages;
// - timers (preferences saving, host notifications) and the JUCE windows run on it.
// acquire and release are called only on the host thread that creates and deletes instances;
// the instance count decides, under a mutex, who starts and who stops.
class MessageThread
{
public:
    static void acquire();
    static void release();

    static bool isRunning();
    static bool isCurrentThread();

    // Runs the function on the message thread and waits for it (directly when already there).
    // Answers false, without running it, when the thread does not run.
    static bool callAndWait (const std::function<void()>& function);
};

} // namespace obel
