// The checks a library file passes before the system loader maps it: a damaged or foreign file
// would otherwise bring the host down inside the loader (a segment mapped past the end of a cut
// file faults on first touch).
#pragma once

#include <string>

namespace Corvane {

// True when path is a regular file holding an ELF 64-bit little-endian x86-64 shared object whose
// program header table and every segment's file range (offset + size) lie inside the file.
// Otherwise false with a short reason ("cut short: ...", "not an ELF file", ...).
bool IsLoadableSharedObject(const std::string& path, std::string& reason);

}  // namespace Corvane
