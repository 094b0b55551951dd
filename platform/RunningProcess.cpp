// Processes by pid and start time, read from /proc.
#include "platform/RunningProcess.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace obel {

namespace {

enum class StatRead { found, absent, unknown };

// The state letter and the start time (field 22 of /proc/<pid>/stat). The command name, field 2, is
// in parentheses and may hold blanks and parentheses itself: the fields after it follow its last ')'.
StatRead readStat(const std::string& path, char& state, unsigned long long& startTicks) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return errno == ENOENT || errno == ESRCH ? StatRead::absent : StatRead::unknown;
    char text[1024];
    ssize_t length = 0;
    while (length < static_cast<ssize_t>(sizeof text - 1)) {
        const ssize_t n = ::read(descriptor, text + length, sizeof text - 1 - static_cast<std::size_t>(length));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        length += n;
    }
    ::close(descriptor);
    // A process that ended between the open and the read has no fields left to read.
    if (length <= 0) return StatRead::absent;
    text[length] = '\0';
    const char* cursor = std::strrchr(text, ')');
    if (cursor == nullptr) return StatRead::unknown;
    ++cursor;
    const char* const end = text + length;
    constexpr int kStateField = 3, kStartField = 22;
    for (int number = kStateField; cursor < end; ++number) {
        while (cursor < end && *cursor == ' ') ++cursor;
        const char* const first = cursor;
        while (cursor < end && *cursor != ' ' && *cursor != '\n') ++cursor;
        if (first == cursor) break;
        if (number == kStateField) state = *first;
        if (number == kStartField) {
            const auto [last, error] = std::from_chars(first, cursor, startTicks);
            return error == std::errc() && last == cursor ? StatRead::found : StatRead::unknown;
        }
    }
    return StatRead::unknown;
}

StatRead readStat(long pid, char& state, unsigned long long& startTicks) {
    return readStat("/proc/" + std::to_string(pid) + "/stat", state, startTicks);
}

}  // namespace

ProcessStamp thisProcessStamp() {
    static const ProcessStamp stamp = processStampOf(static_cast<long>(::getpid()));
    return stamp;
}

ProcessStamp processStampOf(long pid) {
    ProcessStamp stamp;
    stamp.pid = pid;
    char state = 0;
    if (readStat(pid, state, stamp.startTicks) != StatRead::found) stamp.startTicks = 0;
    return stamp;
}

bool processMayRun(const ProcessStamp& stamp) {
    if (stamp.pid <= 0) return false;
    char ownState = 0, state = 0;
    unsigned long long ownStart = 0, startTicks = 0;
    // Without /proc nothing can be told of any process.
    if (readStat("/proc/self/stat", ownState, ownStart) != StatRead::found) return true;
    switch (readStat(stamp.pid, state, startTicks)) {
        case StatRead::absent: return false;
        case StatRead::unknown: return true;
        case StatRead::found: return startTicks == stamp.startTicks && state != 'Z' && state != 'X';
    }
    return true;
}

}  // namespace obel
