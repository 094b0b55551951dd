// Feature vectors of a varied preset library, made without presets: for the placing's tests and
// benchmark, at any size.
#pragma once

#include <cstddef>
#include <vector>

namespace obel::smaptool {

// Vectors as the map's walk makes them (by default 914 values: the category's twelve, then the map
// parameters): two heavily weighted parameters vary most, unlike each other, and the rest less and
// less; every fifth preset is a copy of an earlier one, as libraries hold. The same seed gives the
// same vectors.
std::vector<std::vector<float>> variedFeatureVectors(int count, unsigned seed, std::size_t length = 914);

}  // namespace obel::smaptool
