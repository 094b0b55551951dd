// Library holder on the system loader.
#include "aaxshim/src/vst2/CDynamicLibrary.h"

#include <dlfcn.h>

CDynamicLibrary::~CDynamicLibrary()
{
    if (handle != nullptr)
        dlclose(handle);
    handle = nullptr;
}

bool CDynamicLibrary::Load(const std::string& path)
{
    if (path.empty())
        return false;
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle != nullptr;
}

void* CDynamicLibrary::GetFunction(const char* name) const
{
    return handle != nullptr ? dlsym(handle, name) : nullptr;
}
