// A hold on the plug-in file: the file opened again by its own path, without loading anything.
#include "platform/PluginFilePin.h"

#include <dlfcn.h>
#include <pthread.h>

namespace obel {

namespace {

// The function's own address names the file it was loaded from (the test program, outside a plug-in).
void* openThisFile() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&openThisFile), &info) == 0 || info.dli_fname == nullptr) return nullptr;
    return ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

// A value of the thread that the system hands to dlclose itself when the thread ends: after the
// thread's function has returned, from the system's code, so no code of the file runs below the
// release that may unmap it. dlclose's result is not wanted; void (*)() converts to any function type.
struct ReleaseAtThreadEnd {
    ReleaseAtThreadEnd()
        : made(::pthread_key_create(
                   &key, reinterpret_cast<void (*)(void*)>(reinterpret_cast<void (*)()>(&::dlclose))) == 0) {}
    // With the file (or at the exit): a thread that still holds a value keeps the file to its end.
    ~ReleaseAtThreadEnd() {
        if (made) ::pthread_key_delete(key);
    }
    pthread_key_t key{};
    bool made;
};

}  // namespace

PluginFilePin::PluginFilePin() : handle(openThisFile()) {}

PluginFilePin::~PluginFilePin() {
    if (handle != nullptr) ::dlclose(handle);
}

void PluginFilePin::releaseWhenThisThreadEnds() {
    static ReleaseAtThreadEnd release;
    if (handle == nullptr) return;
    if (!release.made || ::pthread_getspecific(release.key) != nullptr ||
        ::pthread_setspecific(release.key, handle) != 0)
        return keepForever();
    handle = nullptr;
}

}  // namespace obel
