// A process of its own on the preset library, for tests of two processes on one library: it imports
// bank files, each staged and put into the library as the plug-in does, makes a new bank, and deletes
// or renames a preset as the toolbar's menus do, or a preset or bank at its place in the library.
// Usage: library_process [--uncounted] import FILE...   (prints "imported" or why not, one line per file)
//        library_process [--uncounted] new-bank NAME    (prints "made", or "not made", the system's error
//                                                        noted and the text of the "Save failed" box on
//                                                        lines of their own)
//        library_process [--uncounted] delete BANK SUB-BANK PRESET
//        library_process [--uncounted] rename BANK SUB-BANK PRESET NEW-NAME
//        library_process [--uncounted] delete-at B S P          (indices in the library as it reads it)
//        library_process [--uncounted] rename-bank-at B NEW-NAME
//        library_process [--uncounted] save BANK SUB-BANK PRESET (a sound written over the preset, in its
//                                                        place; prints "saved", or "not saved" and the
//                                                        lines new-bank prints)
// With --uncounted the library's lock file is put back as it was once the work is done: the change is
// on the disk but counted nowhere, as a process of an earlier version killed before it counted it
// leaves it.
#include "platform/LockFile.h"
#include "presets/BankImport.h"
#include "presets/CCPFileIO.h"
#include "presets/PresetDatabase.h"
#include "presets/UserMessages.h"
#include "tests/support/presets/FindElement.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

using namespace obel;

namespace {

int import(PresetDatabase& database, const PathSettings& settings, int count, char** files) {
    int status = 0;
    for (int i = 0; i < count; ++i) {
        auto file = createFileIO(settings);
        BankImportResult result = BankImportResult::nothingRead;
        BankImport job(settings);
        if (file->open(files[i], "r") == kFileOk) result = job.stage(*file, [] { return false; });
        if (result == BankImportResult::imported) {
            const std::lock_guard<RankedRecursiveMutex> access(PresetDatabase::accessMutex());
            result = job.commit(database);
        }
        const bool imported = result == BankImportResult::imported;
        std::printf("%s\n", imported ? "imported" : "not imported");
        if (!imported) status = 1;
    }
    return status;
}

int makeBank(PresetDatabase& database, const char* name) {
    std::string bank = name, subBank = "Keys", preset = "Ep";
    const FirstFileFailure first;
    if (database.createBank(bank, subBank, preset) == kPresetOk) {
        std::printf("made\n");
        return 0;
    }
    const FileFailure failure = lastFileFailure();
    std::printf("not made\n%d\n%s\n", failure.error, saveFailureMessage(failure).c_str());
    return 1;
}

// The preset found by its names; 1 when it is not there or the change fails.
int changePreset(PresetDatabase& database, char** names, const char* newName) {
    const std::lock_guard<RankedRecursiveMutex> access(PresetDatabase::accessMutex());
    int b = -1, s = -1, p = -1;
    if (!test::findElement(database, {names[0], names[1], names[2]}, b, s, p)) {
        std::printf("no preset %s/%s/%s\n", names[0], names[1], names[2]);
        return 1;
    }
    const int result = newName != nullptr ? database.renamePreset(newName, b, s, p) : database.deletePreset(b, s, p);
    std::printf("%s\n", result == kPresetOk ? "changed" : "not changed");
    return result == kPresetOk ? 0 : 1;
}

// A sound written over the preset found by its names, as a SAVE writes it.
int savePreset(PresetDatabase& database, char** names) {
    const std::lock_guard<RankedRecursiveMutex> access(PresetDatabase::accessMutex());
    int b = -1, s = -1, p = -1;
    if (!test::findElement(database, {names[0], names[1], names[2]}, b, s, p)) {
        std::printf("no preset %s/%s/%s\n", names[0], names[1], names[2]);
        return 1;
    }
    PresetDatabase::ElementNames kept{names[0], names[1], names[2]};
    resetFileFailure();  // as the toolbar's SAVE reads the failure: the last one noted
    const int result = database.savePreset(b, s, p, kept, [](const PresetDatabase::ElementNames&) {
        return PresetDatabase::PresetFiles{{"Parametres", "saved elsewhere\n"}};
    });
    if (result == kPresetOk) {
        std::printf("saved\n");
        return 0;
    }
    const FileFailure failure = lastFileFailure();
    std::printf("not saved\n%d\n%s\n", failure.error, saveFailureMessage(failure).c_str());
    return 1;
}

// The element at those indices: a preset deleted, or a bank renamed.
int changeAt(PresetDatabase& database, bool deleting, char** words) {
    const std::lock_guard<RankedRecursiveMutex> access(PresetDatabase::accessMutex());
    const int b = std::atoi(words[0]);
    const int result = deleting ? database.deletePreset(b, std::atoi(words[1]), std::atoi(words[2]))
                                : database.renameBank(words[1], b);
    std::printf("%s\n", result == kPresetOk ? "changed" : "not changed");
    return result == kPresetOk ? 0 : 1;
}

// The lock file's count of changes and the version noted with it, put back once the work is done.
class UncountedChange {
public:
    explicit UncountedChange(const PathSettings& settings) : lock(settings.dataFolder(true) + "/library.lock") {
        if (!lock.lock()) return;
        count = lock.readNumber();
        note = lock.readNote();
        lock.unlock();
        kept = true;
    }
    ~UncountedChange() {
        if (!kept || !lock.lock()) return;
        lock.writeNumber(count);
        lock.writeNote(note);
        lock.unlock();
    }
    UncountedChange(const UncountedChange&) = delete;
    UncountedChange& operator=(const UncountedChange&) = delete;

private:
    InterProcessLock lock;
    unsigned long long count = 0;
    std::string note;
    bool kept = false;
};

int run(int argc, char** argv, const PathSettings& settings) {
    const bool importing = argc >= 3 && std::strcmp(argv[1], "import") == 0;
    const bool newBank = argc == 3 && std::strcmp(argv[1], "new-bank") == 0;
    const bool deleting = argc == 5 && std::strcmp(argv[1], "delete") == 0;
    const bool renaming = argc == 6 && std::strcmp(argv[1], "rename") == 0;
    const bool deletingAt = argc == 5 && std::strcmp(argv[1], "delete-at") == 0;
    const bool renamingBankAt = argc == 4 && std::strcmp(argv[1], "rename-bank-at") == 0;
    const bool saving = argc == 5 && std::strcmp(argv[1], "save") == 0;
    if (!importing && !newBank && !deleting && !renaming && !deletingAt && !renamingBankAt && !saving) {
        std::fprintf(stderr,
                     "usage: library_process [--uncounted] import FILE...\n"
                     "       library_process [--uncounted] new-bank NAME\n"
                     "       library_process [--uncounted] delete BANK SUB-BANK PRESET\n"
                     "       library_process [--uncounted] rename BANK SUB-BANK PRESET NEW-NAME\n"
                     "       library_process [--uncounted] delete-at B S P\n"
                     "       library_process [--uncounted] rename-bank-at B NEW-NAME\n"
                     "       library_process [--uncounted] save BANK SUB-BANK PRESET\n");
        return 2;
    }
    PresetDatabase database(settings);
    if (importing) return import(database, settings, argc - 2, argv + 2);
    if (newBank) return makeBank(database, argv[2]);
    if (saving) return savePreset(database, argv + 2);
    if (deletingAt || renamingBankAt) return changeAt(database, deletingAt, argv + 2);
    return changePreset(database, argv + 2, renaming ? argv[5] : nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    const PathSettings settings;
    if (argc >= 2 && std::strcmp(argv[1], "--uncounted") == 0) {
        argv[1] = argv[0];
        const UncountedChange uncounted(settings);
        return run(argc - 1, argv + 1, settings);
    }
    return run(argc, argv, settings);
}
