// A hold on the plug-in file: the file opened again by its own path, without loading anything.
#include "platform/gui/PluginFilePin.h"

#include <dlfcn.h>

namespace obel {

namespace {

// The function's own address names the file it was loaded from (the test program, outside a plug-in).
void* openThisFile() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&openThisFile), &info) == 0 || info.dli_fname == nullptr) return nullptr;
    return ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

}  // namespace

PluginFilePin::PluginFilePin() : handle(openThisFile()) {}

PluginFilePin::~PluginFilePin() {
    if (handle != nullptr) ::dlclose(handle);
}

}  // namespace obel
