// A small preset library written straight to disk, and the chunk bytes of its name cache.
#pragma once

#include "presets/NameCacheSeal.h"
#include "presets/PresetDatabase.h"
#include "tests/support/TempDataFolder.h"

#include <cstddef>
#include <string>
#include <vector>

namespace obel::test {

// The stored banks as "bank[sub{preset,preset}sub{...}]", "*" after a factory bank.
inline std::string treeText(const PresetDatabase& db) {
    std::string text;
    for (int b = 0; b < db.storedBankCount(); ++b) {
        text += std::string(db.bankName(b)) + (db.isUserBank(b) ? "" : "*") + "[";
        for (int s = 0; s < db.subBankCount(b); ++s) {
            text += std::string(db.subBankName(b, s)) + "{";
            for (int p = 0; p < db.presetCount(b, s); ++p)
                text += std::string(p > 0 ? "," : "") + db.presetName(b, s, p);
            text += "}";
        }
        text += "]";
    }
    return text;
}

// The bank in save/P3, behind a gap at P2: a folder the library does not know.
inline void writeBankBehindTheGap(const TempDataFolder& folder) {
    const std::vector<FileContent> files = {
        {"save/P3/NomPreset", "Hidden"},
        {"save/P3/B0/NomBanque", "Gone"},
        {"save/P3/B0/I0/NomInstrument", "Lost"},
    };
    writeFiles(folder.dataFolder(), files);
}

// save/P0 "Strings" (factory): B0 "Pads" {Warm, Glass}, B1 "Leads" {Saw}
// save/P1 "Mine" (user):       B0 "Pads" {Soft}
// save/P3 "Hidden" behind the gap at P2, so it is not part of the library.
inline void writeFixtureLibrary(const TempDataFolder& folder) {
    const std::string nul(1, '\0');
    const std::vector<FileContent> files = {
        {"save/P0/NomPreset", "Strings FACTORY" + nul},
        {"save/P0/B0/NomBanque", "Pads"},
        {"save/P0/B0/I0/NomInstrument", "Warm"},
        {"save/P0/B0/I0/Parametres", "warm parameters\n"},
        {"save/P0/B0/I1/NomInstrument", "Glass" + nul},
        {"save/P0/B0/I1/Parametres", "glass parameters\n"},
        {"save/P0/B1/NomBanque", "Leads" + nul},
        {"save/P0/B1/I0/NomInstrument", "Saw"},
        {"save/P0/B1/I0/Parametres", ""},
        {"save/P1/NomPreset", "Mine"},
        {"save/P1/B0/NomBanque", "Pads"},
        {"save/P1/B0/I0/NomInstrument", "Soft"},
        {"save/P1/B0/I0/Parametres", ""},
    };
    writeFiles(folder.dataFolder(), files);
    writeBankBehindTheGap(folder);
}

inline std::string chunk(const std::string& tag, const std::string& payload) {
    std::string bytes = tag;
    bytes += static_cast<char>(payload.size() >> 8);
    bytes += static_cast<char>(payload.size() & 0xFF);
    return bytes + payload;
}

// The chunks of a name cache followed by the chunk with which this version ends a cache of whole names
// (NameCacheSeal): the fingerprint of their payloads.
inline std::string sealedCache(const std::string& chunks) {
    NameCacheSeal seal;
    for (std::size_t at = 0; at + 6 <= chunks.size();) {
        const std::size_t length =
            static_cast<unsigned char>(chunks[at + 4]) * 256u + static_cast<unsigned char>(chunks[at + 5]);
        seal.add(chunks.substr(at + 6, length));
        at += 6 + length;
    }
    return chunks + chunk(NameCacheSeal::kTag, seal.text());
}

// The previous version's cache of the fixture library: the same chunks, without the seal.
inline std::string unsealedFixtureCacheBytes() {
    return chunk("OBEL", "0000") + chunk("NBBK", "02")                                  //
           + chunk("BANK", "Strings") + chunk("TYPE", "FACTORY") + chunk("NBSB", "02")  //
           + chunk("SBNK", "Pads") + chunk("NBPR", "02") + chunk("PRST", "Warm") + chunk("PRST", "Glass") +
           chunk("SBNK", "Leads") + chunk("NBPR", "01") + chunk("PRST", "Saw")    //
           + chunk("BANK", "Mine") + chunk("TYPE", "USER") + chunk("NBSB", "01")  //
           + chunk("SBNK", "Pads") + chunk("NBPR", "01") + chunk("PRST", "Soft");
}

inline std::string fixtureCacheBytes() { return sealedCache(unsealedFixtureCacheBytes()); }

}  // namespace obel::test
