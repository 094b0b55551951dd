// Telling, from a name a process wrote into a file name, whether that process still runs.
#pragma once

namespace obel {

// A process as a file name can carry it: its pid and the moment it started (clock ticks after boot),
// so that a pid the system has since given to another process does not pass for the one that wrote
// the name.
struct ProcessStamp {
    long pid = 0;
    unsigned long long startTicks = 0;
};

ProcessStamp thisProcessStamp();
// The process that has the pid now; a start of 0 when it cannot be read (no such process, no /proc).
ProcessStamp processStampOf(long pid);

// False only when the process surely runs no more: no process has the pid, the one that has it
// started at another moment, or it has ended and waits to be reaped. True whenever that cannot be
// told (no /proc, a process whose entry this user may not read).
bool processMayRun(const ProcessStamp& stamp);

}  // namespace obel
