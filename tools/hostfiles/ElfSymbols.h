// Reads the dynamic symbols a shared object defines and exports.
#pragma once

#include <string>
#include <vector>

namespace obel::vsthost {

// Names of the symbols of a 64-bit little-endian ELF file's .dynsym that are defined in the file
// (section index not undefined) and visible to other objects (binding global, weak or unique).
// False with a reason in error when the file cannot be read or is not such an ELF file; every
// offset read from the file is checked against the file size.
bool definedDynamicSymbols(const std::string& path, std::vector<std::string>& names, std::string& error);

}  // namespace obel::vsthost
