// Log engine: line format, category test, per-thread rings and the writer thread.
#include "aaxshim/src/CLog.h"

#include "aaxshim/src/PathFunctions.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iostream>

namespace {

// The kernel thread id is used both as the slot owner and in each log line.
long CurrentThreadId() { return static_cast<long>(syscall(SYS_gettid)); }

// The level names are indexed by level number, from 0 ("debug") to 6 ("assert").
const char* const kLevelNames[] = {"debug", "info", "notice", "warning", "error", "except", "assert"};

}  // namespace

// ---------------------------------------------------------------------------------------------
// CLogBuffers

CLogBuffers::CLogBuffers(std::string path)
    : modulePath(std::move(path)), block(new char[kSlotCount * kRingSize + kRingSize + 1]()) {}

// Stopping the thread makes the writer do a final drain before the rings are freed.
CLogBuffers::~CLogBuffers() { StopThread(); }

void CLogBuffers::StartThread() {
    // The first check skips the mutex in the common case; the check under the lock stops two
    // threads both starting a writer.
    if (running.load()) return;
    std::lock_guard<std::mutex> lock(threadMutex);
    if (running.load()) return;
    {
        std::lock_guard<std::recursive_mutex> out(CoutMutex());
        std::cout << "LOG - START THREAD " << modulePath << std::endl;
    }
    {
        std::lock_guard<std::mutex> wakeLock(wakeMutex);
        stopFlag = false;
    }
    writer = std::thread(&CLogBuffers::WriterLoop, this);
    running.store(true);
}

void CLogBuffers::StopThread() {
    if (!running.load()) return;
    std::lock_guard<std::mutex> lock(threadMutex);
    if (!running.load()) return;
    {
        std::lock_guard<std::recursive_mutex> out(CoutMutex());
        std::cout << "LOG - STOP THREAD asked " << modulePath << std::endl;
    }
    {
        // stopFlag is set under wakeMutex so that the writer's wait predicate sees it, and the
        // join waits for the writer's last drain.
        std::lock_guard<std::mutex> wakeLock(wakeMutex);
        stopFlag = true;
    }
    wake.notify_all();
    writer.join();
    running.store(false);
    std::lock_guard<std::recursive_mutex> out(CoutMutex());
    std::cout << "LOG FLUSH DONE " << modulePath << std::endl;
}

// The writer drains every 200 ms, or sooner when it is woken. After stopFlag is set it drains once
// more outside the lock.
void CLogBuffers::WriterLoop() {
    std::unique_lock<std::mutex> lock(wakeMutex);
    while (!stopFlag) {
        lock.unlock();
        Drain();
        lock.lock();
        wake.wait_for(lock, std::chrono::milliseconds(200), [this] { return stopFlag; });
    }
    lock.unlock();
    Drain();
}

// A line longer than a ring is cut to kRingSize. Each thread keeps the first slot it claims: a
// slot already owned by the caller is reused, otherwise the first free slot is taken by
// compare-exchange. When every slot is owned by other threads, the line goes straight to standard
// output.
void CLogBuffers::Push(const char* line, int length) {
    StartThread();
    if (length > kRingSize) length = kRingSize;
    const long self = CurrentThreadId();
    Slot* slot = nullptr;
    int index = 0;
    for (; index < kSlotCount; ++index) {
        Slot& candidate = slots[index];
        if (candidate.inUse.load()) {
            if (candidate.owner.load() == self) {
                slot = &candidate;
                break;
            }
            continue;
        }
        bool expected = false;
        if (candidate.inUse.compare_exchange_strong(expected, true)) {
            candidate.owner.store(self);
            slot = &candidate;
            break;
        }
        // Lost the claim to another thread: it may still be ours only if we set it, so go on.
    }
    if (slot == nullptr) {
        std::lock_guard<std::recursive_mutex> out(CoutMutex());
        std::cout << "WARNING : TOO MANY THREADS ARE WORKING TOGETHER- LOG CAN BE CORRUPTED.\n";
        std::cout.write(line, length);
        std::cout << std::endl;
        return;
    }
    char* ring = block.get() + static_cast<size_t>(index) * kRingSize;
    const int32_t w = slot->writePosition.load();
    const int32_t r = slot->readPosition.load();
    // The overrun test only warns. The line is written anyway and may overwrite text the writer
    // has not yet read.
    if ((r > w && w + length > r) || (r < w && w + length > r + kRingSize)) {
        std::lock_guard<std::recursive_mutex> out(CoutMutex());
        std::cout << " [WRITE] Writing too fast, no time to read ! Msg: ";
        std::cout.write(line, length);
        std::cout << std::endl;
    }
    // For example, with a 100-byte ring, w=90 and length 20: 10 bytes go to 90–99, 10 go to 0–9,
    // and the write position becomes 10.
    if (w + length <= kRingSize) {
        std::memcpy(ring + w, line, static_cast<size_t>(length));
        slot->writePosition.store(w + length);
    } else {
        const int first = kRingSize - w;
        std::memcpy(ring + w, line, static_cast<size_t>(first));
        std::memcpy(ring, line + first, static_cast<size_t>(length - first));
        slot->writePosition.store(w + length - kRingSize);
    }
}

void CLogBuffers::Drain() {
    // The scratch area sits after the rings and is kRingSize+1 bytes long, so a full ring plus its
    // terminator fits.
    char* scratch = block.get() + static_cast<size_t>(kSlotCount) * kRingSize;
    for (int index = 0; index < kSlotCount; ++index) {
        Slot& slot = slots[index];
        if (!slot.inUse.load()) continue;
        const int32_t w = slot.writePosition.load();
        const int32_t r = slot.readPosition.load();
        if (w == r) continue;
        const char* ring = block.get() + static_cast<size_t>(index) * kRingSize;
        size_t count = 0;
        if (w > r) {
            count = static_cast<size_t>(w - r);
            std::memcpy(scratch, ring + r, count);
        } else {
            const size_t tail = static_cast<size_t>(kRingSize - r);
            std::memcpy(scratch, ring + r, tail);
            std::memcpy(scratch + tail, ring, static_cast<size_t>(w));
            count = tail + static_cast<size_t>(w);
        }
        scratch[count] = '\0';
        // The read position jumps to the write position sampled above, so text pushed after that
        // sample waits for the next drain.
        slot.readPosition.store(w);
        std::lock_guard<std::recursive_mutex> out(CoutMutex());
        std::cout.write(scratch, static_cast<std::streamsize>(count));
        std::cout.flush();
    }
}

// ---------------------------------------------------------------------------------------------
// CLog

int64_t CLog::SystemClock() {
    using namespace std::chrono;
    // The clock counts in 100-nanosecond ticks, which FormatLine divides by 10000 to get
    // milliseconds.
    return duration_cast<duration<int64_t, std::ratio<1, 10000000>>>(system_clock::now().time_since_epoch()).count();
}

CLog::CLog(Clock clockFunction) : buffers(Corvane::ModulePath()), clock(clockFunction) {
    {
        std::lock_guard<std::recursive_mutex> out(CoutMutex());
        std::cout.clear();
        std::cout << "#### Log engine initialization." << std::endl;
    }
    // startTime is taken before the writer starts, and the ProgramData log.conf is loaded last.
    startTime = clock();
    buffers.StartThread();
    std::string programData;
    Corvane::GetKnownFolder(Corvane::KnownFolder::ProgramData, programData);
    LoadConf(programData + Corvane::kSeparator + Corvane::kMakerFolder + Corvane::kSeparator + "log.conf");
}

CLog::~CLog() { Shutdown(); }

void CLog::Retire() {
    // retired makes any late Log call on this engine hand its line to the current instance.
    retired.store(true);
    Shutdown();
}

// Stops the writer after its final drain, gives standard output its own buffer back, then closes
// the file that buffer pointed into.
void CLog::Shutdown() {
    // The flag stops a destructor that runs after Retire from shutting down twice.
    if (shutDown) return;
    shutDown = true;
    buffers.StopThread();
    std::lock_guard<std::recursive_mutex> out(CoutMutex());
    std::cout << "#### Log engine destruction." << std::endl;
    if (savedCoutBuffer != nullptr) {
        std::cout.rdbuf(savedCoutBuffer);
        savedCoutBuffer = nullptr;
    }
    outputFile.reset();
}

bool CLog::IsEnabled(std::string_view category, int level) const {
    const Table* table = categories.load();
    // A category with no table, or one absent from the table, is disabled. Otherwise a level is
    // enabled when it is at or above the category's threshold.
    if (table == nullptr) return false;
    const auto found = table->find(category);
    return found != table->end() && level >= found->second;
}

bool LogIsEnabled(const char* category, int level) {
    CSingleton<CLog>::Use use;
    return CSingleton<CLog>::GetInstance()->IsEnabled(category, level);
}

std::map<std::string, int, std::less<>> CLog::Categories() const {
    const Table* table = categories.load();
    return table != nullptr ? *table : Table();
}

// Levels 0 to 6 map to names; any other level prints "?".
const char* CLog::LevelName(int level) { return level >= 0 && level < 7 ? kLevelNames[level] : "?"; }

std::string CLog::FormatLine(const char* category, int level, std::ostringstream& message) const {
    std::ostringstream line;
    line.setf(std::ios::left, std::ios::adjustfield);
    // Elapsed time is in milliseconds and is printed as a 32-bit value.
    const int64_t elapsed = (clock() - startTime) / 10000;
    line << "[LOG] ";
    line.width(6);
    line << static_cast<int32_t>(elapsed);
    line << " | ";
    line.width(5);
    line << CurrentThreadId();
    line << " | ";
    line.width(15);
    line << category;
    line << " | ";
    line.width(6);
    line << LevelName(level);
    line << " | " << message.str() << std::endl;
    return line.str();
}

void CLog::Log(const char* category, int level, std::ostringstream& message) {
    if (retired.load()) {
        // A caller that fetched this engine just before it was released: hand the line on.
        CLog* current = GetInstance();
        // When the engine fetched is this same retired one, the line is dropped.
        if (current != this) current->Log(category, level, message);
        return;
    }
    if (!IsEnabled(category, level)) return;
    const std::string line = FormatLine(category, level, message);
    // The line is capped at 9999 characters here, and Push caps it again at kRingSize.
    const int length = line.size() < 9999 ? static_cast<int>(line.size()) : 9999;
    buffers.Push(line.data(), length);
}

std::string TracePrefix(const char* file, int line, const char* function) {
    // The prefix has the form "file:line [ function ] ", using only the file name, not its path.
    return Corvane::FileNameOf(file) + ":" + std::to_string(line) + " [ " + function + " ] ";
}
