// The bank auto-loader and its preset-library support.
#include "plugin/BankAutoLoader.h"

#include "platform/LockFile.h"
#include "platform/RegularFile.h"
#include "presets/Bank.h"
#include "presets/BankImport.h"
#include "presets/CCPFileIO.h"
#include "presets/ElementIdentity.h"
#include "presets/LibraryNotices.h"
#include "presets/NameWords.h"
#include "presets/PathSettings.h"
#include "presets/PresetPaths.h"
#include "presets/VstInstPresetInterface.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

namespace obel {

namespace {
// The settings' extension with a leading '.', as the file pattern "*<extension>" matches it.
std::string bankFileSuffix(const PathSettings& settings) {
    auto extension = settings.getBankExtension();
    if (extension.empty() || extension[0] != '.') extension.insert(0, 1, '.');
    return extension;
}

bool hasSuffix(const std::string& name, const std::string& suffix) {
    return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string stem(const std::string& fileName, const std::string& suffix) {
    return fileName.substr(0, fileName.size() - suffix.size());
}

// ".imported" in the folder, which no bank-file pattern matches: a line for each file imported from the
// folder, its name as it is where the name holds no line end (as an earlier version wrote the whole list
// and still reads it), else "/name " and its bytes in hexadecimal; and a line "/note ..." for each import
// whose files are not yet known to be on the disk (ImportNote). No file name begins with '/': an earlier
// version takes those lines for names of files that are not there, and writes them back as they were;
// lines of that form that this version does not know are kept as well. A file's bank may carry a name
// other than the file's, and the import makes it unique: only this list tells that such a file was
// imported already.
constexpr const char* kImportedListName = ".imported";
constexpr const char* kNameLine = "/name ";
constexpr const char* kNoteLine = "/note ";
// "<prefix><token>" in the folder: made once the files written before the write-back started are on the
// disk (DeferredFileSync::start), or once a look in another boot has settled the notes that wait for it.
constexpr const char* kFlushedMarkPrefix = ".flushed-";
// "<prefix><bank's token>" in the folder: an import listed whose bank may not be in the library yet. Made
// before the listing, removed once the bank is in: a stop in between leaves it, and the next run imports
// the file again where the bank is not in the library. Empty, so on the disk with the listing's flush.
constexpr const char* kCommittingPrefix = ".importing-";
// Where an earlier version noted its imports: taken as notes, and removed at the next write of the list.
constexpr const char* kEarlierNotesName = ".pending";
constexpr std::size_t kMaxListBytes = 16 * 1024 * 1024;

std::string hexOf(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 0xF];
    }
    return hex;
}

bool bytesOf(const std::string& hex, std::string& bytes) {
    if (hex.size() % 2 != 0) return false;
    const auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    bytes.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]), low = digit(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high << 4 | low);
    }
    return true;
}

// An import listed while its bank's files were not yet known to be on the disk.
struct ImportNote {
    std::string mark;       // the token of the mark that settles it
    ElementToken bank;      // the token of the bank's folder, given at its staging
    long long notedAt = 0;  // nanoseconds of the system's clock since 1970 as it was noted: the files
                            // the import wrote were last written before, a save or a rename writes after
    std::string boot;       // the system's boot it was made in; empty when not known
    std::string fileName;
    // The name the bank took as it went in, flushed with it: where a power cut emptied the file of the
    // bank's token, and the library gave its folder another, the bank is found by it (empty: not known).
    std::string bankName;
};

struct ImportedList {
    std::set<std::string> names;
    std::vector<ImportNote> notes;
    std::vector<std::string> otherLines;  // of a later version, kept as they are
};

std::string listPath(const std::string& folder, const PathSettings& settings, const char* name) {
    return folder + settings.getSeparator() + name;
}

std::string markPath(const std::string& folder, const PathSettings& settings, const std::string& token) {
    return folder + settings.getSeparator() + kFlushedMarkPrefix + token;
}

std::string committingPath(const std::string& folder, const PathSettings& settings, const ElementToken& bank) {
    char token[17] = {};
    std::snprintf(token, sizeof token, "%016llx", static_cast<unsigned long long>(bank.value));
    return folder + settings.getSeparator() + kCommittingPrefix + token;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

bool isMarked(const std::string& folder, const PathSettings& settings, const std::string& token) {
    return exists(markPath(folder, settings, token));
}

// An empty file made (never written over), or there already.
bool makeEmptyFile(const std::string& path) {
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (file < 0) return false;
    ::close(file);
    return true;
}

bool parseNote(const std::string& line, ImportNote& note) {
    std::istringstream fields(line.substr(std::strlen(kNoteLine)));
    std::string bank, notedAt, boot, fileName, bankName;
    if (!(fields >> note.mark >> bank >> notedAt >> boot >> fileName >> bankName) || note.mark.empty()) return false;
    note.bank.value = std::strtoull(bank.c_str(), nullptr, 16);
    note.notedAt = std::strtoll(notedAt.c_str(), nullptr, 10);
    if (boot == "-") boot.clear();
    if (bankName == "-") bankName.clear();
    return note.bank.known() && bytesOf(boot, note.boot) && bytesOf(fileName, note.fileName) &&
           !note.fileName.empty() && bytesOf(bankName, note.bankName);
}

// The notes an earlier version kept in a file of their own: "<mark>\t<boot>\t<bank's token>\t<file name>"
// a line, written just before its bank went in (so the file's time stands for the notes' time).
void readEarlierNotes(const std::string& folder, const PathSettings& settings, ImportedList& list) {
    const auto path = listPath(folder, settings, kEarlierNotesName);
    std::string text;
    struct stat status {};
    if (readRegularFile(path, text, kMaxListBytes) != FileReadStatus::ok || ::stat(path.c_str(), &status) != 0) return;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        ImportNote note;
        std::string bank;
        if (!std::getline(fields, note.mark, '\t') || !std::getline(fields, note.boot, '\t') ||
            !std::getline(fields, bank, '\t') || !std::getline(fields, note.fileName) || note.fileName.empty())
            continue;
        note.bank.value = std::strtoull(bank.c_str(), nullptr, 16);
        note.notedAt = static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
        if (note.bank.known()) list.notes.push_back(std::move(note));
    }
}

ImportedList readList(const std::string& folder, const PathSettings& settings) {
    ImportedList list;
    std::string text;
    if (readRegularFile(listPath(folder, settings, kImportedListName), text, kMaxListBytes) == FileReadStatus::ok) {
        std::size_t begin = 0;
        while (begin < text.size()) {
            std::size_t end = text.find('\n', begin);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(begin, end - begin);
            begin = end + 1;
            if (line.empty()) continue;
            if (line[0] != '/') {
                list.names.insert(line);
                continue;
            }
            std::string name;
            ImportNote note;
            if (line.compare(0, std::strlen(kNameLine), kNameLine) == 0 &&
                bytesOf(line.substr(std::strlen(kNameLine)), name) && !name.empty())
                list.names.insert(name);
            else if (line.compare(0, std::strlen(kNoteLine), kNoteLine) == 0 && parseNote(line, note))
                list.notes.push_back(std::move(note));
            else
                list.otherLines.push_back(line);
        }
    }
    readEarlierNotes(folder, settings, list);
    return list;
}

// Writes the list whole in place of the one before (the file layer flushes it first), less the notes
// whose mark has come; then removes the marks and the files of imports under way that no note written
// names, and the earlier version's notes. Under the library's hold.
bool writeList(const std::string& folder, const PathSettings& settings, ImportedList& list) {
    list.notes.erase(std::remove_if(list.notes.begin(), list.notes.end(),
                                    [&](const ImportNote& note) { return isMarked(folder, settings, note.mark); }),
                     list.notes.end());
    std::string text;
    for (const auto& name : list.names)
        text += name.find('\n') == std::string::npos ? name + "\n" : kNameLine + hexOf(name) + "\n";
    for (const auto& note : list.notes) {
        char bank[17] = {};
        std::snprintf(bank, sizeof bank, "%016llx", static_cast<unsigned long long>(note.bank.value));
        text += kNoteLine + note.mark + " " + bank + " " + std::to_string(note.notedAt) + " " +
                (note.boot.empty() ? std::string("-") : hexOf(note.boot)) + " " + hexOf(note.fileName) + " " +
                (note.bankName.empty() ? std::string("-") : hexOf(note.bankName)) + "\n";
    }
    for (const auto& line : list.otherLines) text += line + "\n";
    auto file = createFileIO(settings);
    bool written = file->open(listPath(folder, settings, kImportedListName).c_str(), "wb") == kFileOk &&
                   file->write(text.data(), 1, text.size()) == kFileOk;
    written = file->close() == kFileOk && written;
    if (!written) return false;

    std::set<std::string> kept;
    for (const auto& note : list.notes) {
        kept.insert(markPath(folder, settings, note.mark));
        kept.insert(committingPath(folder, settings, note.bank));
    }
    for (const auto& name : createFileIO(settings)->fileNames(folder.c_str())) {
        const auto path = folder + settings.getSeparator() + name;
        const bool ours = name.rfind(kFlushedMarkPrefix, 0) == 0 || name.rfind(kCommittingPrefix, 0) == 0 ||
                          name == kEarlierNotesName;
        if (ours && kept.count(path) == 0) ::unlink(path.c_str());
    }
    return true;
}

long long nowInNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::function<std::string()> bootIdentityReplacement;

// The identity the system gives each boot anew.
std::string currentBoot() {
    if (bootIdentityReplacement) return bootIdentityReplacement();
    std::string text;
    if (readRegularFile("/proc/sys/kernel/random/boot_id", text, 64) != FileReadStatus::ok) return {};
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

bool isSameBoot(const ImportNote& note, const std::string& boot) { return !boot.empty() && note.boot == boot; }

// The write-backs this process started for notes, by the tokens of their marks: while one may still run,
// a later instance starts no other. Under the auto-load's process-wide lock.
std::set<std::string> flushesStartedHere;

void startFlush(const PathSettings& settings, const std::string& folder, const std::string& token) {
    DeferredFileSync flush;
    flush.start(settings.dataFolder(false), markPath(folder, settings, token));
}

// The stored bank whose folder keeps that token, or -1.
int locateBank(const PresetDatabase& database, const ElementToken& bank) {
    for (int b = 0; b < database.storedBankCount(); ++b)
        if (database.identityOf(b).levels[0] == bank) return b;
    return -1;
}

std::vector<std::string> storedBankNames(const PresetDatabase& database) {
    std::vector<std::string> names;
    for (int b = 0; b < database.storedBankCount(); ++b) names.emplace_back(database.bankName(b));
    return names;
}

// Whether every stored bank is known by a token its folder keeps: a bank whose token could not be read
// might be any one, so a token not found proves nothing while one is.
bool everyBankKeepsItsToken(const PresetDatabase& database) {
    for (int b = 0; b < database.storedBankCount(); ++b) {
        const ElementToken token = database.identityOf(b).levels[0];
        if (!token.known() || token.local) return false;
    }
    return true;
}

// ---- what a power cut leaves -------------------------------------------------------------------

// What the import of the bank file writes for one folder of the bank: its name and its files.
struct ImportedFolder {
    std::string name;
    std::map<std::string, std::string> files;  // less the name file
};

struct FileStatus {
    bool regular = false;
    long long size = 0;
    bool writtenSince = false;  // after the note was made
};

FileStatus statusOf(const std::string& path, long long notedAt) {
    struct stat status {};
    FileStatus file;
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return file;
    file.regular = true;
    file.size = static_cast<long long>(status.st_size);
    file.writtenSince = static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec > notedAt;
    return file;
}

// A file the import wrote and nothing wrote since, which holds less than `expected` and nothing else: a
// power cut before its write-back leaves it so (empty, as a rule). A file written since is the player's.
bool lostBytes(const std::string& path, const std::string& expected, long long notedAt) {
    const FileStatus file = statusOf(path, notedAt);
    if (!file.regular || file.writtenSince || file.size >= static_cast<long long>(expected.size())) return false;
    if (file.size == 0) return true;
    std::string bytes;
    return readRegularFile(path, bytes, expected.size()) == FileReadStatus::ok &&
           expected.compare(0, bytes.size(), bytes) == 0;
}

// The folders below `folder` named `prefix` and a number, whatever their numbers: the library may have
// renumbered them.
std::vector<std::string> numberedFolders(const std::string& folder, char prefix) {
    std::vector<std::string> found;
    std::error_code error;
    for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        std::error_code typeError;
        if (name.size() > 1 && name[0] == prefix && entries->is_directory(typeError) &&
            name.find_first_not_of("0123456789", 1) == std::string::npos)
            found.push_back(entries->path().string());
    }
    return found;
}

// Which of `imported` the folder holding the name file `nameFile` is, found by its name (the library
// sorts by the names, and the player may rename or add): -1 when none is. `lost` tells that the name file
// itself lost its bytes, which leaves the folder found by nothing.
int folderOf(const std::string& nameFile, const std::vector<ImportedFolder>& imported, long long notedAt, bool& lost) {
    std::string bytes;
    if (readRegularFile(nameFile, bytes, 4096) != FileReadStatus::ok) return -1;
    const std::string name = wholeNameOf(bytes);
    for (std::size_t i = 0; i < imported.size(); ++i)
        if (imported[i].name == name) return static_cast<int>(i);
    for (const auto& folder : imported)
        if (lostBytes(nameFile, folder.name, notedAt)) lost = true;
    return -1;
}

// Whether the bank in `bankFolder` holds a file that its import from `bankFile` wrote and a power cut
// then emptied or cut short. Read from what is there now, in a boot after the import's: what the disk
// holds. A bank file that can no longer be read tells nothing.
bool bankLostFiles(const std::string& bankFolder, const std::string& bankFile, long long notedAt,
                   const PathSettings& settings) {
    auto file = createFileIO(settings);
    if (file->open(bankFile.c_str(), "rb") != kFileOk) return false;
    Bank read(settings);
    const int result = read.readFromFile(file.get());
    file->close();
    if (result != kBankFileOk) return false;
    std::vector<ImportedFolder> subBanks;
    std::vector<std::vector<ImportedFolder>> presets;
    read.forEachImportedFile([&](int s, int p, const std::string& fileName, const std::string& bytes) {
        if (s < 0) return true;
        if (p < 0) {
            subBanks.push_back({bytes, {}});
            presets.emplace_back();
        } else if (fileName == kPresetNameFile) {
            presets[static_cast<std::size_t>(s)].push_back({bytes, {}});
        } else {
            presets[static_cast<std::size_t>(s)].back().files[fileName] = bytes;
        }
        return true;
    });
    for (const auto& subBankFolder : numberedFolders(bankFolder, 'B')) {
        bool lost = false;
        const int s = folderOf(subBankFolder + "/" + kSubBankNameFile, subBanks, notedAt, lost);
        if (lost) return true;
        if (s < 0) continue;
        const auto& imported = presets[static_cast<std::size_t>(s)];
        for (const auto& presetFolder : numberedFolders(subBankFolder, 'I')) {
            const int p = folderOf(presetFolder + "/" + kPresetNameFile, imported, notedAt, lost);
            if (lost) return true;
            if (p < 0) continue;
            for (const auto& [fileName, bytes] : imported[static_cast<std::size_t>(p)].files)
                if (lostBytes(presetFolder + "/" + fileName, bytes, notedAt)) return true;
        }
    }
    return false;
}

std::string lostFilesMessage(const std::string& bank, const std::string& file, const std::string& copy) {
    std::string message = "The bank \"" + bank + "\" was imported from the auto-load file \"" + file +
                          "\" just before the computer stopped, and some of its files did not reach the disk. ";
    if (copy.empty()) return message + "The file could not be imported again.";
    return message + "The file was imported again as the bank \"" + copy + "\"; \"" + bank + "\" is kept as it is.";
}
}  // namespace

void setBootIdentitySource(std::function<std::string()> identity) { bootIdentityReplacement = std::move(identity); }

void IAutoloaderSupport::autoload(const PathSettings& settings) {
    const auto folder = getAutoloadFolder();
    if (folder.empty()) return;
    const auto suffix = bankFileSuffix(settings);

    // Files only, directly in the folder; a missing folder lists nothing.
    std::vector<std::string> bankFiles;
    for (const auto& name : createFileIO(settings)->fileNames(folder.c_str()))
        if (hasSuffix(name, suffix)) bankFiles.push_back(name);

    const auto list = readList(folder, settings);
    const std::string boot = currentBoot();
    // A note whose write-back this process started, in this boot, waits for its mark.
    bool anyToDo = std::any_of(list.notes.begin(), list.notes.end(), [&](const ImportNote& note) {
        return !isMarked(folder, settings, note.mark) &&
               (!isSameBoot(note, boot) || flushesStartedHere.count(note.mark) == 0);
    });
    for (const auto& name : bankFiles)
        anyToDo = anyToDo || (list.names.count(name) == 0 && !isBankLoaded(stem(name, suffix).c_str()));
    if (!anyToDo) return;
    BankAutoLoader loader(*this, bankFiles, folder, settings);
    loader.run();
}

void autoloadUnderProcessLock(IAutoloaderSupport& support, const PathSettings& settings) {
    static std::mutex autoloadMutex;
    std::lock_guard<std::mutex> lock(autoloadMutex);
    support.autoload(settings);
}

BankAutoLoader::BankAutoLoader(IAutoloaderSupport& support_, const std::vector<std::string>& fileNames_,
                               const std::string& folder_, const PathSettings& settings_)
    : support(support_), fileNames(fileNames_), folder(folder_), settings(settings_), mark(uniqueToken()) {}

void BankAutoLoader::run() {
    settleNotes();
    const auto suffix = bankFileSuffix(settings);
    for (const auto& name : fileNames) {
        // Asked again for each file: a bank imported earlier in this run counts.
        const auto list = readList(folder, settings);
        if (list.names.count(name) == 0 && !support.isBankLoaded(stem(name, suffix).c_str())) importFile(name, false);
    }
    // One write-back for everything the run wrote, started once it is all written: the thread making the
    // instance makes no flush while it runs.
    if (importedAny && flushesStartedHere.insert(mark).second) startFlush(settings, folder, mark);
}

void BankAutoLoader::settleNotes() {
    std::vector<std::string> flushesToStart;
    std::vector<std::pair<ImportNote, std::string>> lost;  // with the name of the bank that lost files
    std::vector<std::string> settled;                      // the marks made once the notes are seen to
    std::set<std::string> unsettled;  // marks of notes not looked at yet, which no mark may settle meanwhile
    {
        const auto library = support.holdLibrary();
        PresetDatabase* database = PresetDatabase::instance();
        if (library == nullptr || database == nullptr) return;
        auto list = readList(folder, settings);
        const std::string boot = currentBoot();
        bool relisted = false;
        for (auto note = list.notes.begin(); note != list.notes.end();) {
            if (isMarked(folder, settings, note->mark)) {
                ++note;
                continue;
            }
            int b = locateBank(*database, note->bank);
            // In another boot, a power cut may have emptied the file of the bank's token, and the library
            // given its folder another: the name it took, on the disk since it went in, finds it then.
            if (b < 0 && !isSameBoot(*note, boot) && !note->bankName.empty()) b = database->findBank(note->bankName);
            const auto committing = committingPath(folder, settings, note->bank);
            if (exists(committing)) {
                if (b >= 0) {
                    ::unlink(committing.c_str());  // it went in
                } else if (everyBankKeepsItsToken(*database)) {
                    // Stopped before its bank went in: the file is not imported, and is below.
                    list.names.erase(note->fileName);
                    note = list.notes.erase(note);
                    relisted = true;
                    continue;
                } else {
                    unsettled.insert(note->mark);  // told by nothing yet
                    ++note;
                    continue;
                }
            }
            if (isSameBoot(*note, boot)) {
                // Its files are whole wherever they are: only the mark is missing, for a write-back that
                // ended with its process (a logout), say.
                if (flushesStartedHere.insert(note->mark).second) flushesToStart.push_back(note->mark);
            } else {
                // Another boot, or one not known: what the bank holds now is what the disk holds, looked at
                // once. A bank not in the library was deleted, or cannot be told: nothing to do.
                if (b >= 0 && bankLostFiles(settings.dataFolder(false) + "/" + database->bankFolderPath(b),
                                            folder + settings.getSeparator() + note->fileName, note->notedAt, settings))
                    lost.emplace_back(*note, database->bankName(b));
                settled.push_back(note->mark);
            }
            ++note;
        }
        if (relisted) writeList(folder, settings, list);
    }
    for (const auto& token : flushesToStart) startFlush(settings, folder, token);
    for (const auto& [note, bankName] : lost) {
        std::string copy;
        importFile(note.fileName, true, &copy);
        holdLibraryNotice(kAutoloadNoticeTitle, lostFilesMessage(bankName, note.fileName, copy));
    }
    for (const auto& token : settled)
        if (unsettled.count(token) == 0) makeEmptyFile(markPath(folder, settings, token));
}

bool BankAutoLoader::importFile(const std::string& name, bool beside, std::string* bankName) {
    const auto suffix = bankFileSuffix(settings);
    auto file = createFileIO(settings);
    const auto path = folder + settings.getSeparator() + name;
    if (file->open(path.c_str(), "rb") != kFileOk) return false;
    // Made before the hold below, so it goes after it: a staging folder that is not put into the
    // library is removed with the library let go. Nothing is flushed here: the run starts one
    // write-back for all it wrote once it is written.
    BankImport job(settings);
    const auto staged = job.stage(
        *file, [] { return false; }, StagedBankFlush::leftToCaller);
    file->close();
    if (staged != BankImportResult::imported) return false;

    const auto library = support.holdLibrary();
    PresetDatabase* database = PresetDatabase::instance();
    if (library == nullptr || database == nullptr) return false;
    // Another process may have imported the file since the look above.
    auto list = readList(folder, settings);
    const bool listed = list.names.count(name) != 0;
    if (!beside && (listed || support.isBankLoaded(stem(name, suffix).c_str()))) return false;
    // The bank's folder keeps its token from its staging on (given under the library's lock, held here).
    const ElementToken bank = giveElementToken(job.stagingFolder());
    const auto committing = committingPath(folder, settings, bank);
    if (!bank.known() || !makeEmptyFile(committing)) return false;
    // Listed, with its note, before the bank goes in: the list's flush takes the note and the mark of the
    // import under way to the disk with it, and nothing else is flushed for them.
    list.names.insert(name);
    list.notes.push_back(
        {mark, bank, nowInNanoseconds(), currentBoot(), name, database->stagedBankName(job.bankName())});
    const auto banksBefore = storedBankNames(*database);
    if (!writeList(folder, settings, list)) {
        ::unlink(committing.c_str());
        return false;
    }
    const bool in = support.importAutoloadBank(job);
    if (!in) {
        if (!listed) list.names.erase(name);
        list.notes.pop_back();
        writeList(folder, settings, list);
    }
    ::unlink(committing.c_str());
    if (!in) return false;
    importedAny = true;
    if (bankName != nullptr)
        for (const auto& bankNow : storedBankNames(*database))
            if (std::find(banksBefore.begin(), banksBefore.end(), bankNow) == banksBefore.end()) *bankName = bankNow;
    return true;
}

// Another instance may change the library meanwhile, or a sync replace its tree.
bool PresetLibraryAutoloadSupport::isBankLoaded(const char* bankName) {
    const std::lock_guard<RankedRecursiveMutex> library(PresetDatabase::accessMutex());
    return presets.hasBankNamed(bankName);
}

bool PresetLibraryAutoloadSupport::importAutoloadBank(BankImport& job) {
    return presets.commitImport(job) == BankImportResult::imported;
}

std::unique_ptr<PresetDatabase::LibraryChange> PresetLibraryAutoloadSupport::holdLibrary() {
    const std::lock_guard<RankedRecursiveMutex> access(PresetDatabase::accessMutex());
    PresetDatabase* database = PresetDatabase::instance();
    return database != nullptr ? std::make_unique<PresetDatabase::LibraryChange>(*database) : nullptr;
}

std::string PresetLibraryAutoloadSupport::getAutoloadFolder() {
    const auto& settings = presets.getPathSettings();
    const auto dataFolder = settings.dataFolder(false);
    return dataFolder.empty() ? std::string() : dataFolder + settings.getSeparator() + kAutoloadFolderName;
}

}  // namespace obel
