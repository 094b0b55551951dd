// The write-back of a whole file system to the disk, in a process of its own.
#pragma once

#include <functional>
#include <string>

namespace obel {

enum class FileSystemFlushEnd {
    flushed,     // everything written before the call is on the disk
    notFlushed,  // the flush could not be run there, or it failed: the caller flushes another way
    left,        // `leave` answered true first: the flush goes on without anyone waiting for it
};

// Writes back to the disk every dirty file of the file system that holds `fullPath` (as syncfs(2)
// does), which takes the time of every program's pending writes there: seconds on a loaded machine.
// A system call of that kind cannot be stopped, and a process does not end while one of its threads
// is inside it; so it runs in a short-lived process of its own (the system's sync program, started by
// a shell), which shares nothing with this one. The shell stays a child of this process while the
// flush runs and is reaped through a descriptor of its process, so the flush runs once, there, and
// leaves no ended process of ours behind, whether the host ignores its children's ends, reaps every
// child itself, waits for its own children only, or is a child subreaper that waits for those it
// started; no process is ever waited on by its number. The line that lets the shell go raises no
// SIGPIPE (whose default action would end the host) where the shell has ended first. A kernel that
// cannot reap through such a descriptor runs no flush apart (notFlushed). The calling thread learns
// the flush's end and status through a pipe, asking `leave` every few milliseconds; once `leave`
// answers true the call returns (as soon as the flush has started) and the flush is left to finish on
// its own (a `leave` that answers true at once only starts it): the shell ends, and the flush goes on
// under the system's reaper; where this process is that reaper (a child subreaper), the shell stays
// and is reaped at its end by a thread that exists only until then, asleep meanwhile, holding the
// plug-in file loaded. With `markWhenFlushed`, the flush's process makes that empty file once
// everything written before the call is on the disk: the flush's end is known there even when nobody
// waited for it. Any thread but the audio thread; takes no lock of the order; blocks only for the start
// of two short processes, and for the flush until `leave` answers true.
FileSystemFlushEnd flushFileSystemApart(const std::string& fullPath, const std::function<bool()>& leave,
                                        const std::string& markWhenFlushed = {});

// The same write-back, for where no process apart can run (flushFileSystemApart answered notFlushed), on
// a thread of this process made for it: returns at once, and the thread makes the empty file
// `markWhenFlushed` once everything written before the call is on the disk. Nobody waits for the thread
// and nothing stops it; it holds the plug-in file loaded until it has returned, so a host's last close
// meanwhile unloads nothing that it runs, and a process that ends meanwhile ends once the flush has (a
// thread inside the system's write-back keeps its process until then). Any thread but the audio thread;
// false when no thread could be made.
bool flushFileSystemOnThread(const std::string& fullPath, const std::string& markWhenFlushed);

}  // namespace obel
