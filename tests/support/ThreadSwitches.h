// What the kernel counts of this process's threads and CPU time, for hosts that measure how often
// a plug-in's threads wake. Header only: the outside hosts link nothing of the project.
#pragma once

#include <dirent.h>
#include <time.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace obel::test {

struct ThreadSwitches {
    std::string name;
    long long voluntary = 0;    // sleeps the thread went into and woke from
    long long involuntary = 0;  // times the scheduler took the processor from it
};

// Every thread of this process by thread id; a thread that ends while it is read is left out.
inline std::map<int, ThreadSwitches> readThreadSwitches() {
    std::map<int, ThreadSwitches> threads;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return threads;
    while (const dirent* entry = readdir(tasks)) {
        const int tid = std::atoi(entry->d_name);
        if (tid <= 0) continue;
        const std::string folder = std::string("/proc/self/task/") + entry->d_name;
        ThreadSwitches counts;
        std::ifstream comm(folder + "/comm");
        std::getline(comm, counts.name);
        std::ifstream status(folder + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) counts.voluntary = std::atoll(line.c_str() + 24);
            if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) counts.involuntary = std::atoll(line.c_str() + 27);
        }
        if (status.is_open()) threads[tid] = counts;
    }
    closedir(tasks);
    return threads;
}

// CPU time of the whole process, in seconds.
inline double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace obel::test
