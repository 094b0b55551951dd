// The command lines of the test hosts: words starting with "--" are options, the others positional.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace obel::vsthost {

struct CommandLine {
    std::vector<std::string> positional;
    // Every value an option was given, in order ("" for a switch); an option may be repeated.
    std::map<std::string, std::vector<std::string>> options;

    bool has(const std::string& name) const { return options.count(name) != 0; }
    // The last value given, or fallback when the option is absent.
    std::string text(const std::string& name, const std::string& fallback = "") const;
    // Every value given, in order (none when absent).
    std::vector<std::string> all(const std::string& name) const;
    // The last value as a number of at least minimum, or fallback when absent. False with a reason
    // when the text is not a whole number or below minimum.
    bool number(const std::string& name, double fallback, double minimum, double& value, std::string& error) const;
};

// knownOptions: name → whether the option takes a value. False with a reason for an unknown option
// or a missing value.
bool parseCommandLine(int argc, char** argv, const std::map<std::string, bool>& knownOptions, CommandLine& line,
                      std::string& error);

// The items of text between separators, empty items left out.
std::vector<std::string> splitList(const std::string& text, char separator = ',');

// A library path as dlopen should read it: a bare file name means the file in the current folder,
// not a search of the library path.
std::string libraryPathArgument(const std::string& word);

}  // namespace obel::vsthost
