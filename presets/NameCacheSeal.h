// The last chunk of a name cache written by this version: it says that the cache lists whole names.
#pragma once

#include "parameters/Fnv1a.h"

#include <cstdio>
#include <string>

namespace obel {

// The previous version listed each name as its first word ("My" for "My Bank") and wrote the same
// chunks: its cache names other elements than the folders do. It reads a cache by the position of its
// chunks and stops after the last name, so a chunk after that is left unread by it, and it writes none
// there. This version ends its cache with that chunk, whose payload is a fingerprint of every payload
// before it (the header's included): a cache without it, or whose fingerprint is not that of its
// payloads, is not this version's whole cache and is rebuilt from the folders.
class NameCacheSeal {
public:
    static constexpr const char* kTag = "WHOL";

    // Each payload of the cache in order, as written or as read.
    void add(const std::string& payload) {
        hash.add(static_cast<unsigned char>(payload.size() >> 8));
        hash.add(static_cast<unsigned char>(payload.size() & 0xFF));
        hash.add(payload);
    }
    // The payload of the last chunk.
    std::string text() const {
        char digits[17];
        std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash.value()));
        return std::string("whole names ") + digits;
    }

private:
    Fnv1a hash;
};

}  // namespace obel
