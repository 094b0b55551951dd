// The shim's process-wide log: per-category levels from log.conf, one formatted line per message,
// per-thread rings drained to standard output by a writer thread every 200 ms.
#pragma once

#include "aaxshim/src/CSingleton.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Everything the log engine writes through std::cout takes this lock: the writer thread's drains,
// the engine's own reports on the main thread, and the redirection of std::cout itself. Producers
// take it only on their overrun and too-many-threads reports.
inline std::recursive_mutex& CoutMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

enum LogLevel {
    LOG_DEBUG = 0,
    LOG_INFO = 1,
    LOG_NOTICE = 2,
    LOG_WARNING = 3,
    LOG_ERROR = 4,
    LOG_EXCEPT = 5,
    LOG_ASSERT = 6,
};

// Per-thread single-producer rings and the writer that drains them.
class CLogBuffers {
public:
    static constexpr int kSlotCount = 20;
    static constexpr int kRingSize = 10000;

    explicit CLogBuffers(std::string modulePath);
    ~CLogBuffers();
    CLogBuffers(const CLogBuffers&) = delete;
    CLogBuffers& operator=(const CLogBuffers&) = delete;

    // Copies length bytes (at most kRingSize) into the calling thread's ring; any thread, no lock
    // once the writer runs.
    void Push(const char* line, int length);
    void StartThread();
    // Final drain, then the writer is gone; returns at once when none runs.
    void StopThread();
    void Drain();

private:
    struct Slot {
        std::atomic<long> owner{0};
        std::atomic<bool> inUse{false};
        std::atomic<int32_t> readPosition{0};
        std::atomic<int32_t> writePosition{0};
    };

    void WriterLoop();

    std::string modulePath;
    std::mutex threadMutex;  // serialises starting and stopping the writer
    std::mutex wakeMutex;
    std::condition_variable wake;
    bool stopFlag = true;  // guarded by wakeMutex
    std::atomic<bool> running{false};
    std::thread writer;
    std::unique_ptr<char[]> block;  // kSlotCount rings, then the scratch area of one ring plus terminator
    Slot slots[kSlotCount];
};

class CLog : public CSingleton<CLog> {
public:
    // Wall clock as 100-ns units since 1970.
    using Clock = int64_t (*)();
    static int64_t SystemClock();

    explicit CLog(Clock clock = SystemClock);
    ~CLog() override;

    void Log(const char* category, int level, std::ostringstream& message);
    bool IsEnabled(std::string_view category, int level) const;
    std::string FormatLine(const char* category, int level, std::ostringstream& message) const;

    // Reads at most kMaxConfBytes of the file (the rest is ignored with a warning); a file whose
    // bytes were parsed before in this process is not parsed again.
    void LoadConf(const std::string& path);
    static constexpr size_t kMaxConfBytes = 1u << 20;
    static int LevelFromName(const std::string& name);
    static const char* LevelName(int level);

    // "2026_Dec_13_03-53-12" for the local time of the given 100-ns count since 1970.
    static std::string DateText(int64_t fileTime);

    CLogBuffers& Buffers() { return buffers; }
    const std::string& OutputFileName() const { return outputFileName; }
    // Category thresholds as loaded (copy, for tests and diagnostics).
    std::map<std::string, int, std::less<>> Categories() const;

protected:
    void Retire() override;

private:
    using Table = std::map<std::string, int, std::less<>>;

    // The file's lines into table and the output file name, with the parse's report; false when
    // there is no regular file at path. Under the standard output lock.
    bool ParseConf(const std::string& path, Table& table);
    void Publish(std::unique_ptr<Table> table);
    void Shutdown();
    void OpenOutputFile();

    CLogBuffers buffers;
    // Lookups read the current table without a lock; a load publishes a new one and keeps the old
    // ones until the engine is deleted, so a reader never sees a freed table.
    std::atomic<const Table*> categories{nullptr};
    std::vector<std::unique_ptr<Table>> tables;
    std::string outputFileName;
    // The log file standard output is redirected into, once opened.
    std::unique_ptr<std::streambuf> outputFile;
    std::streambuf* savedCoutBuffer = nullptr;
    Clock clock;
    int64_t startTime = 0;
    std::atomic<bool> retired{false};
    bool shutDown = false;
};

// Writes the pieces in order into one message and logs it through the current engine.
template <typename... Pieces>
void LogMessage(const char* category, int level, const Pieces&... pieces) {
    CSingleton<CLog>::Use use;
    CLog* log = CSingleton<CLog>::GetInstance();
    if (!log->IsEnabled(category, level)) return;
    std::ostringstream message;
    (message << ... << pieces);
    log->Log(category, level, message);
}

template <typename... Pieces>
void LogDebug(const char* category, const Pieces&... pieces) {
    LogMessage(category, LOG_DEBUG, pieces...);
}
template <typename... Pieces>
void LogInfo(const char* category, const Pieces&... pieces) {
    LogMessage(category, LOG_INFO, pieces...);
}
template <typename... Pieces>
void LogNotice(const char* category, const Pieces&... pieces) {
    LogMessage(category, LOG_NOTICE, pieces...);
}
template <typename... Pieces>
void LogWarning(const char* category, const Pieces&... pieces) {
    LogMessage(category, LOG_WARNING, pieces...);
}
template <typename... Pieces>
void LogError(const char* category, const Pieces&... pieces) {
    LogMessage(category, LOG_ERROR, pieces...);
}

bool LogIsEnabled(const char* category, int level);

// "\n[LOG] ## name = value", the form named values take inside a message.
template <typename Value>
std::string NamedValue(const char* name, const Value& value) {
    std::ostringstream text;
    text << "\n[LOG] ## " << name << " = " << value;
    return text.str();
}

// "file:line [ function ] " prefix of trace lines.
std::string TracePrefix(const char* file, int line, const char* function);
#define SHIM_TRACE(function) TracePrefix(__FILE__, __LINE__, function)
