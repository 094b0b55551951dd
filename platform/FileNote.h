// A short text kept with a file beside its bytes, for whoever reads the file later.
#pragma once

#include <string>

namespace obel {

// The note is an extended attribute of the user namespace ("user.<name>"): it goes with the file
// through a rename and with nothing else, so a file written anew or copied has none. Not every file
// system keeps one: a caller takes a missing note as knowing nothing.
// False when the note cannot be kept (the file missing, a file system without such attributes).
bool writeFileNote(const std::string& path, const std::string& name, const std::string& text);
// The note, or empty when the file has none (or the note is longer than a note of ours can be).
std::string readFileNote(const std::string& path, const std::string& name);

}  // namespace obel
