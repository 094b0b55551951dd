// A varied library's feature vectors from a seeded generator.
#include "tools/smaptool/VariedLibrary.h"

#include <random>

namespace obel::smaptool {

std::vector<std::vector<float>> variedFeatureVectors(int count, unsigned seed, std::size_t length) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<std::vector<float>> vectors;
    for (int p = 0; p < count; ++p) {
        if (p % 5 == 4) {
            // Every fifth preset (p = 4, 9, 14, …) repeats a randomly chosen earlier vector; p is
            // at least 4 here, so the modulus is never zero and the chosen index is always below
            // p.
            vectors.push_back(vectors[random() % static_cast<unsigned>(p)]);
            continue;
        }
        std::vector<float> vector(length, 0.0f);
        // One of the first twelve slots gets 7, so each vector marks exactly one of them; vectors
        // shorter than twelve leave these zero.
        if (length >= 12) vector[random() % 12] = 7.0f;
        // Later values get smaller bounds: at t = 16 a value lies below 6 / (1 + 16 / 8) = 2.
        for (std::size_t t = 12; t < length; ++t)
            vector[t] = unit(random) * 6.0f / (1.0f + static_cast<float>(t) / 8.0f);
        if (length > 13) {
            // Slots 12 and 13 are drawn again with the widest ranges, 30 and 20.
            vector[12] = unit(random) * 30.0f;
            vector[13] = unit(random) * 20.0f;
        }
        vectors.push_back(vector);
    }
    return vectors;
}

}  // namespace obel::smaptool
