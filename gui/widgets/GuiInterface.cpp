// The receptor table and its dispatch.
#include "gui/widgets/GuiInterface.h"

#include "gui/widgets/AParameterReceptor.h"

namespace obel {

GuiInterface::~GuiInterface() = default;

void GuiInterface::addReceptor(int id, AParameterReceptor* receptor) {
    // The end of the equal range keeps registration order among receptors of one id.
    receptors.emplace_hint(receptors.upper_bound(id), id, receptor);
}

// A pair that was registered twice needs two removals. A pair that is not present leaves the table
// unchanged.
void GuiInterface::removeReceptor(int id, AParameterReceptor* receptor) {
    const auto range = receptors.equal_range(id);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == receptor) {
            receptors.erase(it);
            return;
        }
}

std::vector<int> GuiInterface::registeredIds() const {
    std::vector<int> ids;
    // Jumping to upper_bound skips every other entry with the same id. Each id is therefore listed
    // once, in the multimap's ascending key order.
    for (auto it = receptors.begin(); it != receptors.end(); it = receptors.upper_bound(it->first))
        ids.push_back(it->first);
    return ids;
}

int GuiInterface::receptorCount(int id) const { return static_cast<int>(receptors.count(id)); }

void GuiInterface::parameterChanged(int id, float value) {
    const auto range = receptors.equal_range(id);
    // Receptors are called in registration order. An id with no receptors calls nothing.
    for (auto it = range.first; it != range.second; ++it) it->second->parameterChanged(id, value);
}

}  // namespace obel
