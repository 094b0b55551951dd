// Runs one of the outside test hosts as a process of its own, with a time limit that only a hang
// reaches, and checks that it ended cleanly.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace obel {

struct HostRun {
    bool finished = false;  // false: killed after the time limit
    int status = -1;        // exit status when it exited normally, else -1
    std::string errors;     // what it wrote to stderr
};

inline HostRun runHost(const char* host, const std::vector<std::string>& arguments) {
    constexpr auto kTimeLimit = std::chrono::seconds(120);  // a hang, not a slow run
    const std::filesystem::path errorsFile =
        std::filesystem::temp_directory_path() / ("outside-host-" + std::to_string(::getpid()) + ".err");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(host));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    HostRun run;
    pid_t child = 0;
    const int spawned = posix_spawn(&child, host, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;

    int status = 0;
    const auto giveUp = std::chrono::steady_clock::now() + kTimeLimit;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > giveUp) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            std::filesystem::remove(errorsFile);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.finished = true;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream errors(errorsFile);
    std::stringstream text;
    text << errors.rdbuf();
    run.errors = text.str();
    std::filesystem::remove(errorsFile);
    return run;
}

inline void expectCleanEnd(const HostRun& run, const std::string& what) {
    ASSERT_TRUE(run.finished) << what << ": the host hangs";
    EXPECT_EQ(run.status, 0) << what << ": " << run.errors;
    EXPECT_EQ(run.errors.find("terminate called"), std::string::npos) << what << ": " << run.errors;
    EXPECT_EQ(run.errors.find("Sanitizer"), std::string::npos) << what << ": " << run.errors;
    EXPECT_EQ(run.errors.find("runtime error"), std::string::npos) << what << ": " << run.errors;
}

}  // namespace obel
