// Log configuration: reading log.conf (its first MiB) into the category table, and opening the
// output file only where that harms nothing.
#include "aaxshim/src/CLog.h"

#include "aaxshim/src/PathFunctions.h"
#include "platform/RegularFile.h"

#include <elf.h>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace {

std::vector<std::string> Tokens(const std::string& line) {
    std::vector<std::string> tokens;
    size_t at = 0;
    while (at < line.size()) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string::npos) break;
        const size_t end = line.find_first_of(" \t", at);
        tokens.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? line.size() : end;
    }
    return tokens;
}

std::string RemoveLineBreaks(const std::string& text) {
    std::string result;
    for (char c : text)
        if (c != '\n' && c != '\r') result += c;
    return result;
}

int LevelFromName(const std::string& name, std::ostream& report) {
    for (int level = LOG_DEBUG; level <= LOG_ASSERT; ++level)
        if (name == CLog::LevelName(level)) return level;
    report << "Log level " << name << " not existing.\n";
    return LOG_ERROR;
}

// What one parse of a configuration's bytes gave.
struct ParsedConf {
    std::string bytes;  // at most CLog::kMaxConfBytes of the file
    bool cut = false;   // the file held more
    std::map<std::string, int, std::less<>> table;
    std::string outputFile;  // the last OutputFile named, or empty
    std::string report;      // the loader's lines about the file
};

// Lines of at most 255 characters up to a line feed; a longer line is handled cut to 255 and ends
// the reading.
std::shared_ptr<const ParsedConf> Parse(std::string bytes, bool cut) {
    auto conf = std::make_shared<ParsedConf>();
    std::ostringstream report;
    report.setf(std::ios::left, std::ios::adjustfield);
    int debugAll = 0;
    constexpr size_t kLineLimit = 255;
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t feed = bytes.find('\n', at);
        const size_t length = (feed == std::string::npos ? bytes.size() : feed) - at;
        bool lastLine = false;
        std::string raw;
        if (length > kLineLimit) {
            raw = bytes.substr(at, kLineLimit);
            lastLine = true;
        } else {
            raw = bytes.substr(at, length);
            lastLine = feed == std::string::npos;
            at = feed + 1;
        }
        const std::string line = RemoveLineBreaks(raw.substr(0, raw.find('\0')));
        const bool blank = line.find_first_not_of(" \t") == std::string::npos;
        if (!blank && line.compare(0, 2, "//") != 0) {
            const std::vector<std::string> tokens = Tokens(line);
            if (tokens.size() != 2) {
                report << "## WARNING : this line is ignored as not well-formed " << line << "\n";
            } else if (tokens[0] == "OutputFile") {
                report << "## OutputFile : " << tokens[1] << "\n";
                conf->outputFile = tokens[1];
            } else if (tokens[0] == "DebugAllFlag") {
                report << "## DebugAllFlag : " << tokens[1] << "\n";
                debugAll = static_cast<int>(std::strtol(tokens[1].c_str(), nullptr, 10));
            } else {
                std::string name = tokens[0];
                if (name.size() < 12) name.append(12 - name.size(), ' ');
                report << "## Category : " << name << " level : " << tokens[1] << "\n";
                const int level = debugAll > 0 ? LOG_DEBUG : LevelFromName(tokens[1], report);
                conf->table.emplace(tokens[0], level);
            }
        }
        if (lastLine) break;
    }
    if (cut)
        report << "## WARNING : only the first " << CLog::kMaxConfBytes
               << " bytes of the configuration are read, the rest is ignored\n";
    conf->bytes = std::move(bytes);
    conf->cut = cut;
    conf->report = report.str();
    return conf;
}

// The parse of these bytes: the one made before for the same path when the bytes are the same
// (the file's times cannot tell, they may not change between two quick writes), else a new one.
std::shared_ptr<const ParsedConf> ParsedFor(const std::string& path, std::string bytes, bool cut) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const ParsedConf>> parsed;
    std::lock_guard<std::mutex> lock(mutex);
    std::shared_ptr<const ParsedConf>& known = parsed[path];
    if (known == nullptr || known->cut != cut || known->bytes != bytes) known = Parse(std::move(bytes), cut);
    return known;
}

// At most CLog::kMaxConfBytes of the regular file at path; false when there is none.
bool ReadConf(const std::string& path, std::string& bytes, bool& cut) {
    obel::FileReadStatus status = obel::FileReadStatus::failed;
    const int descriptor = obel::openRegularFileForReading(path, status);
    if (descriptor < 0) return false;
    bytes.assign(CLog::kMaxConfBytes + 1, '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t count = read(descriptor, bytes.data() + got, bytes.size() - got);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        got += static_cast<size_t>(count);
    }
    close(descriptor);
    cut = got > CLog::kMaxConfBytes;
    bytes.resize(cut ? CLog::kMaxConfBytes : got);
    return true;
}

// True when the file of this device and inode is mapped as code into the process: the program,
// this shim, a hosted plug-in or any other library. Truncating one would pull the code from under
// the process.
bool IsLoadedFile(dev_t device, ino_t inode) {
    std::vector<std::string> names = {Corvane::ModulePath(), "/proc/self/exe"};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
                static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
            return 0;
        },
        &names);
    for (const std::string& name : names) {
        struct stat info {};
        if (stat(name.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode) return true;
    }
    return false;
}

// True when the regular file of this device and inode at name starts as an ELF object does: a
// library or program, such as the plug-in the shim is about to load, which is not loaded yet.
bool IsElfObject(const std::string& name, const struct stat& written) {
    if (written.st_size < SELFMAG) return false;
    const int descriptor = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return false;
    struct stat info {};
    char magic[SELFMAG] = {};
    const bool elf = fstat(descriptor, &info) == 0 && info.st_dev == written.st_dev && info.st_ino == written.st_ino &&
                     pread(descriptor, magic, SELFMAG, 0) == SELFMAG && std::memcmp(magic, ELFMAG, SELFMAG) == 0;
    close(descriptor);
    return elf;
}

// Opens name for writing, emptied, when it is a regular file (or is created as one), not a file
// loaded in this process and not a library or program at all. Never waits: a named pipe without a
// reader is refused at once. The last path component is not followed when it is a symbolic link.
// -1 with the reason otherwise.
int OpenLogOutput(const std::string& name, std::string& reason) {
    const int descriptor =
        open(name.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        if (errno == ELOOP)
            reason = "a symbolic link";
        else if (errno == ENXIO || errno == EISDIR)
            reason = "not a regular file";
        else
            reason = std::strerror(errno);
        return -1;
    }
    struct stat info {};
    if (fstat(descriptor, &info) != 0) {
        reason = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        reason = "not a regular file";
    } else if (IsLoadedFile(info.st_dev, info.st_ino)) {
        reason = "a file loaded by this process";
    } else if (IsElfObject(name, info)) {
        reason = "a program or library file";
    } else if (ftruncate(descriptor, 0) != 0) {
        reason = std::strerror(errno);
    } else {
        fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
        return descriptor;
    }
    close(descriptor);
    return -1;
}

// One line on standard error per refused name and reason in the process, whatever else is
// configured.
void ReportRefusedOutput(const std::string& name, const std::string& reason) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    const std::string line =
        "AAX shim log: output file " + name + " refused (" + reason + "), logging to standard output\n";
    std::lock_guard<std::mutex> lock(mutex);
    if (!reported.insert(line).second) return;
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

int CLog::LevelFromName(const std::string& name) {
    std::lock_guard<std::recursive_mutex> out(CoutMutex());
    const int level = ::LevelFromName(name, std::cout);
    std::cout.flush();
    return level;
}

std::string CLog::DateText(int64_t fileTime) {
    const std::time_t seconds = static_cast<std::time_t>(fileTime / 10000000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64] = {};
    asctime_r(&local, text);  // "Sun Dec 13 03:53:12 2026\n"
    std::string date = RemoveLineBreaks(text);
    date = Corvane::ReplaceAll(date, " ", "_");
    date = Corvane::ReplaceAll(date, ":", "-");
    const size_t firstUnderscore = date.find('_');
    const size_t lastUnderscore = date.rfind('_');
    if (firstUnderscore == std::string::npos || lastUnderscore <= firstUnderscore) return date;
    return date.substr(lastUnderscore + 1) + date.substr(firstUnderscore, lastUnderscore - firstUnderscore);
}

void CLog::Publish(std::unique_ptr<Table> table) {
    categories.store(table.get());
    tables.push_back(std::move(table));
}

void CLog::LoadConf(const std::string& path) {
    std::lock_guard<std::recursive_mutex> out(CoutMutex());
    auto table = std::make_unique<Table>();
    if (path.empty()) {
        std::cout << "#### Log conf file empty." << std::endl;
    } else {
        std::cout.setf(std::ios::left, std::ios::adjustfield);
        std::cout << "## Config File : " << path << std::endl;
        if (!ParseConf(path, *table)) std::cout << "Conf file " << path << " not found." << std::endl;
    }
    Publish(std::move(table));

    if (!outputFileName.empty()) {
        if (outputFileName.find_first_of("/\\") == std::string::npos) {
            std::string desktop;
            if (!Corvane::GetKnownFolder(Corvane::KnownFolder::Desktop, desktop)) desktop.clear();
            outputFileName = desktop + "/" + outputFileName + "_" + DateText(startTime);
        }
        std::cout << "## Final Output File : " << outputFileName << std::endl;
    }
    OpenOutputFile();
}

bool CLog::ParseConf(const std::string& path, Table& table) {
    std::string bytes;
    bool cut = false;
    if (!ReadConf(path, bytes, cut)) return false;
    std::cout << "###################### \n## Log Conf parsing ## \n###################### \n";
    const std::shared_ptr<const ParsedConf> conf = ParsedFor(path, std::move(bytes), cut);
    std::cout << conf->report;
    table = conf->table;
    if (!conf->outputFile.empty()) outputFileName = conf->outputFile;
    std::cout << "###################### " << std::endl;
    return true;
}

// Opens the output file once per engine; a later load cannot move the log elsewhere.
void CLog::OpenOutputFile() {
    if (outputFile == nullptr && !outputFileName.empty()) {
        std::string reason;
        const int descriptor = OpenLogOutput(outputFileName, reason);
        if (descriptor >= 0)
            outputFile = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(descriptor, std::ios::out);
        else
            ReportRefusedOutput(outputFileName, reason);
    }
    if (outputFile == nullptr) {
        std::cout << "#### Output file not open (" << outputFileName << ")" << std::endl;
        return;
    }
    std::streambuf* previous = std::cout.rdbuf(outputFile.get());
    if (savedCoutBuffer == nullptr) savedCoutBuffer = previous;
    std::cout << "#### Stdout redirected to file " << outputFileName << std::endl;
}
