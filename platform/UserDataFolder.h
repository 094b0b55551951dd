// Where the instrument keeps its user data on this operating system.
#pragma once

#include <string>

namespace obel {

// Linux: $XDG_DATA_HOME (when it is an absolute path), else $HOME/.local/share, followed by
// the maker folder and the product folder. Returns the full path without a trailing
// separator, or an empty string when neither variable gives a usable base.
// With createIfMissing, the maker and product folders are created; a failure is ignored
// (later file operations report it).
std::string userDataFolderPath(const std::string& makerFolder, const std::string& productFolder, bool createIfMissing);

// The user's home folder as the system names it: $HOME, else the account's home; empty when neither
// gives one.
std::string userHomeFolderPath();

}  // namespace obel
