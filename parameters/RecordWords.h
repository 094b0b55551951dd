// Relaxed atomic access to the float words of a program record, which one thread may store while
// another applies them.
#pragma once

#include <cstddef>
#include <cstring>

namespace obel {

// GCC's generic atomic built-ins work on any 4-byte object, so the record keeps its plain layout
// (it is also the host chunk) while each word access stays indivisible.
inline float loadWord(const float& word) {
    float value;
    __atomic_load(&word, &value, __ATOMIC_RELAXED);
    return value;
}

inline void storeWord(float& word, float value) { __atomic_store(&word, &value, __ATOMIC_RELAXED); }

// Replaces the word only while it still holds `expected` (bit for bit), so a case that rewrites a
// word it read never undoes a newer value another thread stored meanwhile.
inline bool replaceWord(float& word, float expected, float value) {
    return __atomic_compare_exchange(&word, &expected, &value, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
}

// Word-by-word copy between two records' blocks of the same type (made only of floats).
template <class Block>
void copyWords(Block& to, const Block& from) {
    static_assert(sizeof(Block) % sizeof(float) == 0, "a block of float words");
    float* target = reinterpret_cast<float*>(&to);
    const float* source = reinterpret_cast<const float*>(&from);
    for (std::size_t i = 0; i < sizeof(Block) / sizeof(float); ++i) storeWord(target[i], loadWord(source[i]));
}

// Writes `size` bytes at `offset` into a record of float words (a text field, say) one whole word at
// a time, so readers that copy the record word by word never see a word half written. The bytes of
// a word outside the range keep their value.
template <class Block>
void storeBytesAsWords(Block& to, std::size_t offset, const void* bytes, std::size_t size) {
    static_assert(sizeof(Block) % sizeof(float) == 0, "a block of float words");
    float* words = reinterpret_cast<float*>(&to);
    const auto* source = static_cast<const unsigned char*>(bytes);
    for (std::size_t word = offset / sizeof(float); word * sizeof(float) < offset + size; ++word) {
        unsigned char merged[sizeof(float)];
        const float old = loadWord(words[word]);
        std::memcpy(merged, &old, sizeof merged);
        for (std::size_t i = 0; i < sizeof(float); ++i) {
            const std::size_t at = word * sizeof(float) + i;
            if (at >= offset && at < offset + size) merged[i] = source[at - offset];
        }
        float value;
        std::memcpy(&value, merged, sizeof value);
        storeWord(words[word], value);
    }
}

// Reads `size` bytes at `offset` of a record of float words (a text field, say) one whole word at a
// time: the counterpart of storeBytesAsWords, for a reader beside a thread that stores whole words.
template <class Block>
void loadBytesAsWords(const Block& from, std::size_t offset, void* bytes, std::size_t size) {
    static_assert(sizeof(Block) % sizeof(float) == 0, "a block of float words");
    const float* words = reinterpret_cast<const float*>(&from);
    auto* target = static_cast<unsigned char*>(bytes);
    for (std::size_t word = offset / sizeof(float); word * sizeof(float) < offset + size; ++word) {
        unsigned char whole[sizeof(float)];
        const float value = loadWord(words[word]);
        std::memcpy(whole, &value, sizeof whole);
        for (std::size_t i = 0; i < sizeof(float); ++i) {
            const std::size_t at = word * sizeof(float) + i;
            if (at >= offset && at < offset + size) target[at - offset] = whole[i];
        }
    }
}

}  // namespace obel
