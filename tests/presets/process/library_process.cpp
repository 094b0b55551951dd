// A process of its own on the preset library, for tests of two processes on one library: it imports
// bank files, each staged and put into the library as the plug-in does, or makes a new bank.
// Usage: library_process import FILE...   (prints "imported" or why not, one line per file)
//        library_process new-bank NAME     (prints "made", or "not made", the system's error noted
//                                           and the text of the "Save failed" box on lines of their own)
#include "presets/BankImport.h"
#include "presets/CCPFileIO.h"
#include "presets/PresetDatabase.h"
#include "presets/UserMessages.h"

#include <cstdio>
#include <cstring>
#include <mutex>

using namespace obel;

namespace {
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
}  // namespace

int main(int argc, char** argv) {
    const bool newBank = argc == 3 && std::strcmp(argv[1], "new-bank") == 0;
    if (!newBank && (argc < 3 || std::strcmp(argv[1], "import") != 0)) {
        std::fprintf(stderr, "usage: library_process import FILE... | new-bank NAME\n");
        return 2;
    }
    const PathSettings settings;
    PresetDatabase database(settings);
    if (newBank) return makeBank(database, argv[2]);
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        auto file = createFileIO(settings);
        BankImportResult result = BankImportResult::nothingRead;
        BankImport job(settings);
        if (file->open(argv[i], "r") == kFileOk) result = job.stage(*file, [] { return false; });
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
