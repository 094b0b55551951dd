// A hold on the plug-in file, for a thread of ours that may run on after the host's last close.
#pragma once

namespace obel {

// While it lives, a host that unloads the plug-in file does not unmap it: the code a thread of ours
// still executes stays. Made and released on a thread other than the one it keeps (the release may
// be the last hold on the file); null when the file cannot be found again.
class PluginFilePin {
public:
    PluginFilePin();
    ~PluginFilePin();
    PluginFilePin(const PluginFilePin&) = delete;
    PluginFilePin& operator=(const PluginFilePin&) = delete;

    // The file stays loaded to the end of the process: for a thread that cannot be joined, or when the
    // process is ending anyway and the hold may be the last.
    void keepForever() { handle = nullptr; }
    // For the thread it keeps, which nobody will join: the hold passes to the end of the calling
    // thread and is let go by the system once the thread has returned from its last function of the
    // file, so the file may go with it. Kept forever when that cannot be arranged.
    void releaseWhenThisThreadEnds();

private:
    void* handle;
};

}  // namespace obel
