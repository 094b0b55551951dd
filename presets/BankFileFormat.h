// Chunk tags of the bank files and the file-name rule for the patch files they carry.
#pragma once

#include <string>

namespace obel::bankfile {

// The header chunk is tagged with the product word of the path settings.
inline constexpr const char* kBankTag = "BANK";
inline constexpr const char* kSubBankCountTag = "NBSB";
inline constexpr const char* kSubBankTag = "SBNK";
inline constexpr const char* kPresetCountTag = "NBPR";
inline constexpr const char* kPresetTag = "PRST";
inline constexpr const char* kPairCountTag = "NBPA";
inline constexpr const char* kPairNameTag = "PARA";
inline constexpr const char* kPairValueTag = "PARV";
inline constexpr const char* kPatchCountTag = "NBPT";
inline constexpr const char* kPatchTag = "PATC";

// A file of a preset folder counts as a patch file when its first five characters are "Patch"
// in any letter case (Patch1, PATCH2, patchwork, Patch).
bool isPatchFileName(const std::string& name);

// A patch file name read from a bank file becomes a file name inside the new preset folder:
// only a plain patch file name is accepted, never one that names another folder or file.
bool isSafePatchFileName(const std::string& name);

// The name under which the preset reader finds the patch file of a voice: "PATCH1" and "patch1"
// become "Patch1" (numbers 1 to 8). Other names are kept as they are.
std::string canonicalPatchFileName(const std::string& name);

}  // namespace obel::bankfile
