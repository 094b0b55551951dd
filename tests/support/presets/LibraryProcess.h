// Another process on the preset library, for tests of two processes on one library
// (tests/presets/process/library_process.cpp, whose path a test target has as OBEL_LIBRARY_PROCESS).
#pragma once

#include <gtest/gtest.h>

#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace obel::test {

// Runs `program` with `arguments` (after its name) in this process's environment, its data folder
// included (variables given first take precedence), and waits for its end: a failure of the test unless it ends with status 0.
// `environment` adds variables ("NAME=VALUE") to this process's.
inline void runLibraryProcess(const std::string& program, const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment = {}) {
    std::vector<std::string> variables(environment);
    for (char** variable = environ; *variable != nullptr; ++variable) variables.emplace_back(*variable);
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = -1;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process failed: " << arguments.front();
}

}  // namespace obel::test
