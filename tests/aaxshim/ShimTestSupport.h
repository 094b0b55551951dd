// Shared pieces of the shim tests: temporary folders, files, captured standard output, and running
// the command-line hosts in a child process with their own environment.
#pragma once

#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace obel::shimtest {

namespace fs = std::filesystem;

// What the tests pre-fill outputs with: a value no render writes.
constexpr float kSentinel = 1234.5f;

using test::readBytes;
using test::TempFolder;
using test::writeBytes;

// Everything written through std::cout while alive (restores the stream buffer on destruction).
class CapturedCout {
public:
    CapturedCout() : previous(std::cout.rdbuf(captured.rdbuf())) {}
    ~CapturedCout() { std::cout.rdbuf(previous); }
    std::string Text() const { return captured.str(); }

private:
    std::stringstream captured;
    std::streambuf* previous;
};

// Runs command (through the shell) with the environment assignments in front; answers its
// standard output and standard error together.
inline std::string Run(const std::string& environment, const std::string& command, int* exitCode = nullptr) {
    const std::string line = "env " + environment + " " + command + " 2>&1";
    FILE* pipe = popen(line.c_str(), "r");
    std::string output;
    if (pipe == nullptr) return output;
    char buffer[4096];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
    const int status = pclose(pipe);
    if (exitCode != nullptr) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

inline std::string Quote(const std::string& text) { return "'" + text + "'"; }

// The environment of a home inside folder: HOME, the data folder, and the first shared data
// folder, where the shim reads log.conf under Corvane/.
inline std::string HomeEnvironment(const TempFolder& folder) {
    return "HOME=" + Quote(folder.path) + " XDG_DATA_HOME=" + Quote(folder / "data") +
           " XDG_DATA_DIRS=" + Quote(folder / "pd");
}

// The same home for this process.
inline void UseHome(const TempFolder& folder) {
    setenv("HOME", folder.path.c_str(), 1);
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (folder / "pd").c_str(), 1);
}

// The log configuration the shim reads in that home.
inline void WriteLogConf(const TempFolder& folder, const std::string& text) {
    writeBytes(folder / "pd/Corvane/log.conf", text);
}

// plugin as the instrument the shim hosts from that home's ~/.vst, replacing any earlier one.
inline void InstallInstrument(const TempFolder& folder, const std::string& plugin) {
    fs::create_directories(folder / ".vst");
    fs::remove(folder / ".vst/Obel V2.so");
    fs::copy_file(plugin, folder / ".vst/Obel V2.so");
}

// Runs command on its own X server with a window manager, started as the window tests start theirs.
inline std::string RunUnderDisplay(const std::string& environment, const std::string& command,
                                   int* exitCode = nullptr) {
    return Run(environment, Quote(OBEL_TEST_SUPPORT_DIR "/with_display.sh") + " sh -c \"" + command + "\"", exitCode);
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) lines.push_back(line);
    return lines;
}

// Position of the first line containing needle at or after from, or npos.
inline size_t FindLine(const std::vector<std::string>& lines, const std::string& needle, size_t from = 0) {
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].find(needle) != std::string::npos) return i;
    return std::string::npos;
}

inline size_t Count(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
    return count;
}

}  // namespace obel::shimtest
