// Notifications of changes of the preset tree.
#pragma once

namespace obel {

// Called on the thread that changed the tree, after the change is on disk and "All" is rebuilt.
class PresetTreeListener {
public:
    virtual ~PresetTreeListener() = default;
    virtual void bankListChanged() = 0;
    virtual void subBankListChanged() = 0;
    virtual void presetListChanged() = 0;
};

}  // namespace obel
