// A configuration's content as its file holds it, apart from any map in use.
#pragma once

#include "controlmaps/ControlMap.h"

#include <string>
#include <vector>

namespace obel {

// Its name, its id and its assignments in the file's order (by control, then in the order they were
// made).
struct ControlMapContent {
    struct Entry {
        ControlKey key;
        ParameterId parameter = -1;
        float minimum = 0.0f;
        float maximum = 1.0f;
    };
    std::string name;
    int id = -1;
    std::vector<Entry> entries;
};
bool sameContent(const ControlMapContent& a, const ControlMapContent& b);
// The map's content, read under the map lock.
ControlMapContent contentOf(const ControlMap& map);

}  // namespace obel
