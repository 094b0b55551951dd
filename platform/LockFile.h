// Locks on files: one that a piece of work holds for its whole life, so that any process can tell
// whether that work still runs, and one that processes take in turn around their changes.
#pragma once

#include <cstddef>
#include <string>

namespace obel {

// A lock on a file of its own that some work holds from its start to its end. The system lets go of
// the lock when the process ends, however it ends and whatever pid namespace it runs in: another
// process, or this one, tells the files of a job that still runs from those of a job that died by
// trying the lock (lockHolderOf), never by a process id. The file is made before the work writes
// anything and removed when the work is over.
class HeldLockFile {
public:
    HeldLockFile() = default;
    // Makes the file at `path` (its folder must exist) and takes its lock without waiting; holds()
    // tells whether both worked.
    explicit HeldLockFile(const std::string& path);
    ~HeldLockFile();  // removes the file, then lets go of the lock
    HeldLockFile(HeldLockFile&& other) noexcept;
    HeldLockFile& operator=(HeldLockFile&& other) noexcept;
    HeldLockFile(const HeldLockFile&) = delete;
    HeldLockFile& operator=(const HeldLockFile&) = delete;

    bool holds() const { return descriptor >= 0; }
    const std::string& path() const { return filePath; }
    // Puts `text` in the file (what the work wants found if it dies: the name of a file it writes
    // elsewhere, say); false when that failed.
    bool writeText(const std::string& text);

private:
    void release();

    int descriptor = -1;
    std::string filePath;
};

enum class LockHolder {
    live,     // some work holds the lock now
    none,     // nothing holds it, or there is no such file: the work that made it is over
    unknown,  // the file cannot be opened (another user's): taken as live
};

// Whether some work holds the lock on `path` now. Never waits.
LockHolder lockHolderOf(const std::string& path);

// The lock file of a job that nothing holds any more, taken so that the caller may put right what the
// job left while no other process does the same. Empty (taken() false) when the job is live, or
// another process took it first. removeFile() deletes the file while the lock is still held, so that
// nobody else takes it afterwards; the lock goes with the object.
class AbandonedLockFile {
public:
    explicit AbandonedLockFile(const std::string& path);
    ~AbandonedLockFile();
    AbandonedLockFile(const AbandonedLockFile&) = delete;
    AbandonedLockFile& operator=(const AbandonedLockFile&) = delete;

    bool taken() const { return descriptor >= 0; }
    // What the work put in the file (at most `maximumBytes` of it).
    std::string readText(std::size_t maximumBytes);
    void removeFile();

private:
    int descriptor = -1;
    std::string filePath;
};

// An exclusive lock that processes take in turn on one file, which is never removed: around a change
// of something they share. The file also holds a small number that the holder may read and write
// (the count of changes made so far, for instance). lock() waits for the holder, tryLock() does not;
// not recursive.
class InterProcessLock {
public:
    explicit InterProcessLock(std::string path) : filePath(std::move(path)) {}
    ~InterProcessLock();
    InterProcessLock(const InterProcessLock&) = delete;
    InterProcessLock& operator=(const InterProcessLock&) = delete;

    // Opens the file (made when missing) and waits for the lock. False when the file cannot be opened:
    // nothing is held then, and the caller goes on alone.
    bool lock();
    // The same without waiting: `busy` while another holds the lock (nothing is held then).
    enum class Attempt { taken, busy, noFile };
    Attempt tryLock();
    void unlock();

    // The number in the file, read without the lock too (a torn or missing number reads as 0); and
    // its rewrite, under the lock: false (errno says why) when the file could not take it whole.
    unsigned long long readNumber();
    bool writeNumber(unsigned long long value);
    // A line of text kept after the number, under the lock: a writer of the number alone leaves it as
    // it is, and a reader of the number alone never sees it. Empty when there is none. Its rewrite is
    // false (errno says why) when the line was refused (too long, or holding a line end) or could not
    // be written whole.
    std::string readNote();
    bool writeNote(const std::string& line);

private:
    bool open();

    int descriptor = -1;
    bool locked = false;
    std::string filePath;
};

// 16 hexadecimal digits from the system's random source, unique among the jobs of every process.
std::string uniqueToken();

}  // namespace obel
