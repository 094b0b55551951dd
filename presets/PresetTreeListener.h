// Notifications of changes of the preset tree.
#pragma once

namespace obel {

// Called on the thread that changed the tree, after the change is on disk and "All" is rebuilt, with
// the library's lock held (PresetDatabase::accessMutex()): an implementation takes no lock ranked
// before it (platform/LockOrder.h).
class PresetTreeListener {
public:
    virtual ~PresetTreeListener() = default;
    virtual void bankListChanged() = 0;
    virtual void subBankListChanged() = 0;
    virtual void presetListChanged() = 0;
};

}  // namespace obel
