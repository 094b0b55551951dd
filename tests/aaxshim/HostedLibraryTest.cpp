// Library files checked before the system loader sees them: a table of damaged copies of a sound
// plug-in, each refused with its reason and without a fault in the host.
#include "aaxshim/src/vst2/CDynamicLibrary.h"
#include "aaxshim/src/vst2/CFakeHostVST2.h"
#include "tests/aaxshim/ShimFixtures.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>

namespace obel::shimtest {
namespace {

// Every damaged copy in these tests starts from this fixture's bytes, and the first table case
// expects it to load, so it must be a valid 64-bit little-endian shared object that exports
// VSTPluginMain.
const std::string kSoundLibrary = std::string(OBEL_FIXTURE_DIR) + "/fixture_corvane.so";

// A copy of the sound library with bytes changed or the file cut.
std::string Damaged(const std::string& path, const std::function<void(std::string&)>& damage) {
    // The whole fixture is read into memory and changed there, so the fixture itself stays intact.
    // Returning the path lets each table entry build its file inline.
    std::string bytes = readBytes(kSoundLibrary);
    damage(bytes);
    writeBytes(path, bytes);
    return path;
}

// The value's bytes are copied as they lie in host memory, so the caller must keep offset plus the
// field's size inside the string.
template <typename Field>
void Poke(std::string& bytes, size_t offset, Field value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

TEST(HostedLibrary, DamagedOrForeignFilesAreRefusedBeforeLoading) {
    TempFolder folder;
    fs::create_directories(folder / "a folder.so");
    // The folder named like a library and this FIFO make the two "not a regular file" cases.
    // Making the FIFO has to succeed here, because the loader is expected to refuse it without
    // opening it.
    ASSERT_EQ(mkfifo((folder / "pipe.so").c_str(), 0600), 0);
    const size_t size = fs::file_size(kSoundLibrary);
    // Above 16 KiB, both the 4 KiB cut and the half cut leave only part of the file. It also means
    // size minus 8 gives a program header offset with no room for a table inside the file.
    ASSERT_GT(size, 16384u);
    // The numbers in the expected reasons are the constants written into the header: EM_AARCH64 is
    // 183 and ET_EXEC is 2 in elf.h.
    const struct {
        const char* name;
        std::string path;
        // An empty reason also passes the find check, because find of "" returns 0 on any Error
        // text.
        const char* reason;  // "" when the library loads
    } cases[] = {
        {"the sound library", kSoundLibrary, ""},
        {"cut to 4 KiB", Damaged(folder / "4k.so", [](std::string& b) { b.resize(4096); }), "cut short: segment"},
        {"cut in the middle", Damaged(folder / "half.so", [&](std::string& b) { b.resize(size / 2); }),
         "cut short: segment"},
        {"cut inside the program headers", Damaged(folder / "headers.so", [](std::string& b) { b.resize(100); }),
         "cut short: the program header table"},
        {"cut inside the ELF header", Damaged(folder / "header.so", [](std::string& b) { b.resize(40); }),
         "cut short inside the ELF header"},
        {"32-bit class", Damaged(folder / "class.so", [](std::string& b) { b[EI_CLASS] = ELFCLASS32; }),
         "not a 64-bit ELF file"},
        {"big-endian", Damaged(folder / "endian.so", [](std::string& b) { b[EI_DATA] = ELFDATA2MSB; }),
         "not a little-endian ELF file"},
        {"another processor",
         Damaged(folder / "machine.so",
                 [](std::string& b) { Poke<Elf64_Half>(b, offsetof(Elf64_Ehdr, e_machine), EM_AARCH64); }),
         "built for another processor (ELF machine 183)"},
        {"an executable",
         Damaged(folder / "exec.so",
                 [](std::string& b) { Poke<Elf64_Half>(b, offsetof(Elf64_Ehdr, e_type), ET_EXEC); }),
         "not a shared object (ELF type 2)"},
        {"program headers past the end",
         Damaged(folder / "phoff.so",
                 [&](std::string& b) { Poke<Elf64_Off>(b, offsetof(Elf64_Ehdr, e_phoff), size - 8); }),
         "cut short: the program header table ends past the end of the file"},
        {"not ELF", Damaged(folder / "text.so", [](std::string& b) { b = "not a library at all\n"; }),
         "not an ELF file"},
        {"empty", Damaged(folder / "empty.so", [](std::string& b) { b.clear(); }), "not an ELF file"},
        {"a folder", folder / "a folder.so", "not a regular file"},
        {"a pipe", folder / "pipe.so", "not a regular file"},
        {"missing", folder / "absent.so", "not found"},
        {"a relative name", "fixture_corvane.so", "not an absolute path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDynamicLibrary library;
        // Load has to return true exactly for the case with an empty reason.
        EXPECT_EQ(library.Load(c.path), *c.reason == '\0');
        EXPECT_NE(library.Error().find(c.reason), std::string::npos) << library.Error();
        if (*c.reason == '\0') {
            // A library that loaded has to resolve the VST entry point, and a refused one has to
            // resolve nothing, not even through an earlier handle.
            EXPECT_NE(library.GetFunction("VSTPluginMain"), nullptr);
        } else {
            EXPECT_EQ(library.GetFunction("VSTPluginMain"), nullptr);
        }
    }
}

// The adapter passes the loader's reason on, and holds no plug-in.
TEST(HostedLibrary, AdapterOnACutLibraryHoldsNoPlugin) {
    TempFolder folder;
    const std::string cut = Damaged(folder / "cut.so", [](std::string& b) { b.resize(4096); });
    // The 4 KiB cut gets past the ELF header checks and fails on a segment, so the adapter sees a
    // refusal from deep in the loader.
    CFakeHostVST2 adapter(nullptr, cut);
    EXPECT_EQ(adapter.GetEffect(), nullptr);
    // A count of -1 is the adapter's answer when it holds no effect.
    EXPECT_EQ(adapter.GetParameterCount(), -1);
    EXPECT_NE(adapter.RefusalReason().find("cut short"), std::string::npos) << adapter.RefusalReason();
}

}  // namespace
}  // namespace obel::shimtest
