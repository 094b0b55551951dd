// A small, always identical preset library for the map's tools and tests.
#pragma once

namespace obel::smaptool {

// Writes the library into the preset store of the user data folder (XDG_DATA_HOME), through the
// preset database and the patch-file writer, before any instrument instance exists. Sub-banks are
// named after map categories (and one that names none), one sub-bank is empty, and parameter 4
// steps from 0 to 1 across the presets in the order written; with extraPresets > 0 a bank "Big" adds
// that many presets, spread over the categories. Answers the number of presets, -1 on failure or
// when the store already holds the library.
int writeFixtureStore(int extraPresets);

}  // namespace obel::smaptool
