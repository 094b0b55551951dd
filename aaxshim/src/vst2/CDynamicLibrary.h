// Holder of one loaded library: loads it, looks up exports, unloads it when destroyed.
#pragma once

#include <string>

class CDynamicLibrary {
public:
    CDynamicLibrary() = default;
    ~CDynamicLibrary();
    CDynamicLibrary(const CDynamicLibrary&) = delete;
    CDynamicLibrary& operator=(const CDynamicLibrary&) = delete;

    // dlopen with RTLD_NOW | RTLD_LOCAL, for an absolute path to a file that passes the shared
    // object check only. True when the library is loaded; otherwise Error() tells why.
    bool Load(const std::string& path);
    // The export's address, or null when it is missing or nothing is loaded.
    void* GetFunction(const char* name) const;
    bool IsLoaded() const { return handle != nullptr; }
    // The loader's handle (a VST3 module is given it on entry).
    void* NativeHandle() const { return handle; }
    // Why the last Load failed (empty after a successful one).
    const std::string& Error() const { return error; }

private:
    void* handle = nullptr;
    std::string error;
};
