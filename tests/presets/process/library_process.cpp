// A process of its own on the preset library, for tests of two processes on one library: it imports
// bank files, each staged and put into the library as the plug-in does.
// Usage: library_process import FILE...   (prints "imported" or why not, one line per file)
#include "presets/BankImport.h"
#include "presets/CCPFileIO.h"
#include "presets/PresetDatabase.h"

#include <cstdio>
#include <cstring>
#include <mutex>

using namespace obel;

int main(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], "import") != 0) {
        std::fprintf(stderr, "usage: library_process import FILE...\n");
        return 2;
    }
    const PathSettings settings;
    PresetDatabase database(settings);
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
