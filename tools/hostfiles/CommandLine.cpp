/*
 * Turns argv into positional words and named options, then answers lookups on them.
 * parseCommandLine treats each word without a leading "--" as positional; each option must appear
 * in knownOptions, whose flag says whether it takes the next word as its value. Every occurrence
 * is appended under the option's name, so text gives the last value and all gives every value.
 * number parses with strtod and checks a lower bound. splitList and libraryPathArgument are
 * standalone helpers.
 */
#include "tools/hostfiles/CommandLine.h"

#include <cstdio>
#include <cstdlib>

namespace obel::vsthost {

std::string CommandLine::text(const std::string& name, const std::string& fallback) const {
    const auto found = options.find(name);
    // The last occurrence wins: "--x 1 --x 2" gives "2".
    return found != options.end() ? found->second.back() : fallback;
}

std::vector<std::string> CommandLine::all(const std::string& name) const {
    const auto found = options.find(name);
    return found != options.end() ? found->second : std::vector<std::string>();
}

bool CommandLine::number(const std::string& name, double fallback, double minimum, double& value,
                         std::string& error) const {
    if (!has(name)) {
        value = fallback;
        return true;
    }
    const std::string given = text(name);
    char* end = nullptr;
    value = std::strtod(given.c_str(), &end);
    // The whole string must parse: "3abc" and "" are rejected. Using !(value >= minimum) also
    // rejects NaN.
    if (end == given.c_str() || *end != '\0' || !(value >= minimum)) {
        char bound[32];
        std::snprintf(bound, sizeof bound, "%g", minimum);
        error = name + " needs a number of at least " + bound;
        return false;
    }
    return true;
}

bool parseCommandLine(int argc, char** argv, const std::map<std::string, bool>& knownOptions, CommandLine& line,
                      std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // A single-dash word such as "-x" counts as positional.
        if (word.rfind("--", 0) != 0) {
            line.positional.push_back(word);
            continue;
        }
        const auto known = knownOptions.find(word);
        if (known == knownOptions.end()) {
            error = "unknown option " + word;
            return false;
        }
        if (known->second && i + 1 >= argc) {
            error = word + " needs a value";
            return false;
        }
        // An option without a value records an empty string, so the occurrence is still counted.
        line.options[word].push_back(known->second ? argv[++i] : "");
    }
    return true;
}

std::vector<std::string> splitList(const std::string& text, char separator) {
    std::vector<std::string> items;
    std::size_t start = 0;
    // Empty items are dropped: "a,,b," gives a and b, and an empty text gives nothing.
    while (start <= text.size()) {
        const std::size_t end = text.find(separator, start);
        const std::string item = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!item.empty()) items.push_back(item);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return items;
}

std::string libraryPathArgument(const std::string& word) {
    // A name without a slash gets "./" in front, so "lib.so" becomes "./lib.so"; any path with a
    // slash is returned as given.
    return word.find('/') == std::string::npos ? "./" + word : word;
}

}  // namespace obel::vsthost
