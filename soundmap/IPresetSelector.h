// How the Sound MAP's views report to the browser: a preset chosen, the map rebuilt.
#pragma once

namespace obel {

struct PresetMapEntry;

// The browser implements it; the views hold a pointer and never delete through it.
class IPresetSelector {
public:
    virtual void presetSelected(const PresetMapEntry* entry) = 0;
    // Called last by the view that rebuilt the map: the window it sits in may be gone afterwards.
    virtual void mapRebuilt() {}

protected:
    ~IPresetSelector() = default;
};

}  // namespace obel
