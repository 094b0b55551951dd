// Validation of a library file's ELF header and program headers against the file's size.
#include "aaxshim/src/vst2/SharedObjectCheck.h"

#include "platform/RegularFile.h"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace Corvane {

namespace {

// Reads exactly size bytes at offset; false on a short read.
bool ReadAt(int descriptor, uint64_t offset, void* data, size_t size) {
    auto* bytes = static_cast<char*>(data);
    size_t done = 0;
    while (done < size) {
        // pread leaves the file offset alone, and each pass asks only for the bytes still missing
        // at offset + done.
        const ssize_t got = pread(descriptor, bytes + done, size - done, static_cast<off_t>(offset + done));
        // A read interrupted by a signal is retried; any other error, or 0 at end of file, fails
        // the whole read.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

// Checks run in a fixed order, each failing with its own reason: magic, class, byte order, full
// header, machine, type, program header table, then every segment's file range.
bool CheckHeaders(int descriptor, uint64_t fileSize, std::string& reason) {
    unsigned char ident[EI_NIDENT] = {};
    // A file shorter than the identification bytes is reported as not ELF without being read.
    if (fileSize < EI_NIDENT || !ReadAt(descriptor, 0, ident, sizeof ident) ||
        std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
        reason = "not an ELF file";
        return false;
    }
    if (ident[EI_CLASS] != ELFCLASS64) {
        reason = "not a 64-bit ELF file";
        return false;
    }
    if (ident[EI_DATA] != ELFDATA2LSB) {
        reason = "not a little-endian ELF file";
        return false;
    }
    Elf64_Ehdr header{};
    if (fileSize < sizeof header || !ReadAt(descriptor, 0, &header, sizeof header)) {
        reason = "cut short inside the ELF header";
        return false;
    }
    if (header.e_machine != EM_X86_64) {
        reason = "built for another processor (ELF machine " + std::to_string(header.e_machine) + ")";
        return false;
    }
    if (header.e_type != ET_DYN) {
        reason = "not a shared object (ELF type " + std::to_string(header.e_type) + ")";
        return false;
    }
    // A table whose entry size differs from Elf64_Phdr could not be read into the vector below.
    if (header.e_phnum == 0 || header.e_phentsize != sizeof(Elf64_Phdr)) {
        reason = "no usable program header table";
        return false;
    }
    // e_phnum is a 16-bit field, so the product with the entry size cannot overflow 64 bits.
    const uint64_t tableSize = static_cast<uint64_t>(header.e_phnum) * sizeof(Elf64_Phdr);
    // e_phoff is checked against fileSize first so the subtraction cannot wrap; e.g. a 4096-byte
    // file with e_phoff 4000 and 2 entries of 56 bytes fails because 112 > 96.
    if (header.e_phoff > fileSize || tableSize > fileSize - header.e_phoff) {
        reason = "cut short: the program header table ends past the end of the file";
        return false;
    }
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    if (!ReadAt(descriptor, header.e_phoff, segments.data(), tableSize)) {
        reason = "cut short: the program header table cannot be read";
        return false;
    }
    for (size_t i = 0; i < segments.size(); ++i) {
        const Elf64_Phdr& segment = segments[i];
        // Same bounded form per segment; e.g. p_offset 8192 and p_filesz 4096 in a 10000-byte file
        // fails since 4096 > 1808, and the reason says it ends at byte 12288.
        if (segment.p_offset > fileSize || segment.p_filesz > fileSize - segment.p_offset) {
            reason = "cut short: segment " + std::to_string(i) + " ends at byte " +
                     std::to_string(segment.p_offset + segment.p_filesz) + " of a file of " + std::to_string(fileSize) +
                     " bytes";
            return false;
        }
    }
    return true;
}

}  // namespace

// The open failure status picks the reason; after a successful open the size comes from fstat on
// the same descriptor, which is closed on every later path.
bool IsLoadableSharedObject(const std::string& path, std::string& reason) {
    obel::FileReadStatus status = obel::FileReadStatus::failed;
    const int descriptor = obel::openRegularFileForReading(path, status);
    if (descriptor < 0) {
        switch (status) {
            case obel::FileReadStatus::missing: reason = "not found"; break;
            case obel::FileReadStatus::notRegular: reason = "not a regular file"; break;
            default: reason = "cannot be read"; break;
        }
        return false;
    }
    struct stat info {};
    bool loadable = false;
    if (fstat(descriptor, &info) != 0)
        reason = "cannot be read";
    else
        loadable = CheckHeaders(descriptor, static_cast<uint64_t>(info.st_size), reason);
    close(descriptor);
    return loadable;
}

}  // namespace Corvane
