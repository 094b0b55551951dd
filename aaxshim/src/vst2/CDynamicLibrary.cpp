// Library holder on the system loader.
#include "aaxshim/src/vst2/CDynamicLibrary.h"

#include "aaxshim/src/vst2/SharedObjectCheck.h"

#include <dlfcn.h>

CDynamicLibrary::~CDynamicLibrary() {
    if (handle != nullptr) dlclose(handle);
    handle = nullptr;
}

bool CDynamicLibrary::Load(const std::string& path) {
    error.clear();
    if (path.empty()) {
        error = "no file";
        return false;
    }
    // A name without a folder would send dlopen through the library search path instead of to
    // this file.
    if (path.front() != '/') {
        error = "not an absolute path";
        return false;
    }
    if (!Corvane::IsLoadableSharedObject(path, error)) return false;
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = dlerror();
        error = text != nullptr ? text : "the system loader refused it";
    }
    return handle != nullptr;
}

void* CDynamicLibrary::GetFunction(const char* name) const { return handle != nullptr ? dlsym(handle, name) : nullptr; }
