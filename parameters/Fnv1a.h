// The one hash of small texts the instrument keeps beside its data: 64-bit FNV-1a.
#pragma once

#include <cstdint>
#include <string_view>

namespace obel {

// A check against damage and mix-ups, not against intent: fast, the same on every machine and in every
// version that reads it.
class Fnv1a {
public:
    void add(unsigned char byte) { hash = (hash ^ byte) * 0x100000001b3ULL; }
    void add(std::string_view bytes) {
        for (const char c : bytes) add(static_cast<unsigned char>(c));
    }
    std::uint64_t value() const { return hash; }

    static std::uint64_t of(std::string_view bytes) {
        Fnv1a fnv;
        fnv.add(bytes);
        return fnv.value();
    }

private:
    std::uint64_t hash = 0xcbf29ce484222325ULL;
};

}  // namespace obel
