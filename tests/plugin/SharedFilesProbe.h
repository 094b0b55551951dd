// Runs the shared-files probe (probes/SharedFilesProbe.cpp) as a process of its own: to its end, to
// the file operation at which it is killed, or held at its "wait" step while another one runs.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace obel::test {

struct ProbeEnd {
    bool killed = false;  // ended by SIGKILL, at the chosen file operation
    int status = -1;      // its exit status when it exited
    std::string output;   // what it wrote on standard output
};

class ProbeProcess {
public:
    // Starts the probe with `arguments`; a `killAtStep` above 0 ends it on entering that file
    // operation.
    explicit ProbeProcess(const std::vector<std::string>& arguments, long killAtStep = 0) {
        int input[2] = {-1, -1}, output[2] = {-1, -1};
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);

        std::vector<std::string> environment;
        for (char** variable = environ; *variable != nullptr; ++variable)
            if (std::strncmp(*variable, kStepVariable, std::strlen(kStepVariable)) != 0)
                environment.push_back(*variable);
        environment.push_back(kStepVariable + std::to_string(killAtStep));
        std::vector<char*> envp, argv{const_cast<char*>(OBEL_SHARED_FILES_PROBE_PATH)};
        for (std::string& variable : environment) envp.push_back(variable.data());
        envp.push_back(nullptr);
        std::vector<std::string> copies(arguments);
        for (std::string& argument : copies) argv.push_back(argument.data());
        argv.push_back(nullptr);

        if (posix_spawn(&child, OBEL_SHARED_FILES_PROBE_PATH, &actions, nullptr, argv.data(), envp.data()) != 0)
            child = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        toChild = input[1];
        fromChild = output[0];
    }

    ~ProbeProcess() {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        if (toChild >= 0) ::close(toChild);
        if (fromChild >= 0) ::close(fromChild);
    }

    ProbeProcess(const ProbeProcess&) = delete;
    ProbeProcess& operator=(const ProbeProcess&) = delete;

    // Reads its standard output up to a line "ready"; false when it ended or hung first.
    bool waitUntilReady() {
        while (output.find("ready\n") == std::string::npos)
            if (!readSome()) return false;
        return true;
    }

    // Ends its "wait".
    void carryOn() { [[maybe_unused]] const ssize_t written = ::write(toChild, "\n", 1); }

    // Waits for its end; a hang fails the test.
    ProbeEnd finish() {
        ProbeEnd end;
        while (readSome()) {}
        int status = 0;
        if (child <= 0) {
            ADD_FAILURE() << "the probe did not start";
            return end;
        }
        const auto giveUp = std::chrono::steady_clock::now() + kTimeLimit;
        while (::waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > giveUp) {
                ADD_FAILURE() << "the probe hangs";
                return end;  // the destructor kills it
            }
            ::usleep(1000);
        }
        child = -1;
        end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        end.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        end.output = output;
        return end;
    }

private:
    static constexpr const char* kStepVariable = "OBEL_KILL_AT_FILE_STEP=";
    static constexpr auto kTimeLimit = std::chrono::seconds(60);  // a hang, not a slow run

    // False at the end of its output, or when nothing came within the time limit.
    bool readSome() {
        if (fromChild < 0) return false;
        pollfd ready{fromChild, POLLIN, 0};
        char buffer[4096];
        const int milliseconds = static_cast<int>(std::chrono::milliseconds(kTimeLimit).count());
        if (::poll(&ready, 1, milliseconds) <= 0) return false;
        const ssize_t got = ::read(fromChild, buffer, sizeof buffer);
        if (got <= 0) return false;
        output.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    pid_t child = -1;
    int toChild = -1;
    int fromChild = -1;
    std::string output;
};

// Runs the probe to its end (or to the file operation that kills it).
inline ProbeEnd runProbe(const std::vector<std::string>& arguments, long killAtStep = 0) {
    return ProbeProcess(arguments, killAtStep).finish();
}

}  // namespace obel::test
