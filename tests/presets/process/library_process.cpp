// A process of its own on the preset library, for tests of two processes on one library: it imports
// bank files, each staged and put into the library as the plug-in does, makes a new bank, and deletes
// or renames a preset as the toolbar's menus do.
// Usage: library_process import FILE...   (prints "imported" or why not, one line per file)
//        library_process new-bank NAME     (prints "made", or "not made", the system's error noted
//                                           and the text of the "Save failed" box on lines of their own)
//        library_process delete BANK SUB-BANK PRESET
//        library_process rename BANK SUB-BANK PRESET NEW-NAME
#include "presets/BankImport.h"
#include "presets/CCPFileIO.h"
#include "presets/PresetDatabase.h"
#include "presets/UserMessages.h"

#include <cstdio>
#include <cstring>
#include <mutex>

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
    if (!database.find({names[0], names[1], names[2]}, b, s, p)) {
        std::printf("no preset %s/%s/%s\n", names[0], names[1], names[2]);
        return 1;
    }
    const int result = newName != nullptr ? database.renamePreset(newName, b, s, p) : database.deletePreset(b, s, p);
    std::printf("%s\n", result == kPresetOk ? "changed" : "not changed");
    return result == kPresetOk ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool importing = argc >= 3 && std::strcmp(argv[1], "import") == 0;
    const bool newBank = argc == 3 && std::strcmp(argv[1], "new-bank") == 0;
    const bool deleting = argc == 5 && std::strcmp(argv[1], "delete") == 0;
    const bool renaming = argc == 6 && std::strcmp(argv[1], "rename") == 0;
    if (!importing && !newBank && !deleting && !renaming) {
        std::fprintf(stderr,
                     "usage: library_process import FILE...\n"
                     "       library_process new-bank NAME\n"
                     "       library_process delete BANK SUB-BANK PRESET\n"
                     "       library_process rename BANK SUB-BANK PRESET NEW-NAME\n");
        return 2;
    }
    const PathSettings settings;
    PresetDatabase database(settings);
    if (importing) return import(database, settings, argc - 2, argv + 2);
    if (newBank) return makeBank(database, argv[2]);
    return changePreset(database, argv + 2, renaming ? argv[5] : nullptr);
}
