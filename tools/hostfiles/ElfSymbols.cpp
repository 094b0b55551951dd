// A bounds-checked reader of an ELF file's dynamic symbol table.
#include "tools/hostfiles/ElfSymbols.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace obel::vsthost {

namespace {

// Checks that a range of length bytes from offset lies within the file, without ever computing
// offset + length, which could wrap around for values read from a file; for a 100-byte file,
// offset 90 and length 20 fail because 20 > 100 - 90.
bool fits(std::size_t fileSize, uint64_t offset, uint64_t length) {
    return offset <= fileSize && length <= fileSize - offset;
}

template <typename Record>
bool readRecord(const std::vector<char>& file, uint64_t offset, Record& record) {
    // The record is copied out rather than cast in place, so an unaligned offset is fine; on
    // failure the record keeps the value it had.
    if (!fits(file.size(), offset, sizeof(Record))) return false;
    std::memcpy(&record, file.data() + offset, sizeof(Record));
    return true;
}

}  // namespace

bool definedDynamicSymbols(const std::string& path, std::vector<std::string>& names, std::string& error) {
    names.clear();
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        error = "cannot open " + path;
        return false;
    }
    // The whole file is held in memory, and every later read is checked against its size.
    const std::vector<char> file((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());

    Elf64_Ehdr header{};
    if (!readRecord(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        error = path + " is not an ELF file";
        return false;
    }
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB) {
        error = path + " is not a 64-bit little-endian ELF file";
        return false;
    }
    // The table is indexed in steps of sizeof(Elf64_Shdr), so a different entry size is refused;
    // the product is taken in 64 bits, so 65535 entries of 64 bytes cannot overflow.
    if (header.e_shentsize != sizeof(Elf64_Shdr) ||
        !fits(file.size(), header.e_shoff, uint64_t{header.e_shnum} * sizeof(Elf64_Shdr))) {
        error = path + ": section header table out of the file";
        return false;
    }

    for (uint16_t s = 0; s < header.e_shnum; ++s) {
        Elf64_Shdr section{};
        // The result is ignored because the check above already placed the whole section header
        // table inside the file.
        readRecord(file, header.e_shoff + uint64_t{s} * sizeof(Elf64_Shdr), section);
        if (section.sh_type != SHT_DYNSYM) continue;
        Elf64_Shdr strings{};
        // sh_link names the section holding the symbol names; both it and the symbol table must
        // lie inside the file.
        if (section.sh_link >= header.e_shnum ||
            !readRecord(file, header.e_shoff + uint64_t{section.sh_link} * sizeof(Elf64_Shdr), strings) ||
            !fits(file.size(), strings.sh_offset, strings.sh_size) ||
            !fits(file.size(), section.sh_offset, section.sh_size)) {
            error = path + ": dynamic symbol table out of the file";
            return false;
        }
        // A tail shorter than one record is skipped: with 24-byte symbols and sh_size 50, records
        // at 0 and 24 are read, and 48 is not.
        for (uint64_t offset = 0; offset + sizeof(Elf64_Sym) <= section.sh_size; offset += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol{};
            readRecord(file, section.sh_offset + offset, symbol);
            const unsigned binding = ELF64_ST_BIND(symbol.st_info);
            if (symbol.st_shndx == SHN_UNDEF || binding == STB_LOCAL || symbol.st_name >= strings.sh_size) continue;
            const char* name = file.data() + strings.sh_offset + symbol.st_name;
            // room is the number of string-table bytes from the name to the table's end, so
            // strnlen never reads past it.
            const std::size_t room = strings.sh_size - symbol.st_name;
            const std::size_t length = strnlen(name, room);
            if (length == room || length == 0) continue;  // unterminated or empty name
            names.emplace_back(name, length);
        }
        // Only the first SHT_DYNSYM section is read, and the call succeeds even when it yields no
        // names.
        return true;
    }
    error = path + " has no dynamic symbol table";
    return false;
}

}  // namespace obel::vsthost
