// The child list of a panel: drawing order, parent links, no ownership.
#pragma once

#include <vector>

namespace obel {

class AComponent;

// First child drawn first (the last is on top). The list does not own its children: panels delete
// what they create.
class AContainer {
public:
    AContainer() = default;
    virtual ~AContainer();
    AContainer(const AContainer&) = delete;
    AContainer& operator=(const AContainer&) = delete;

    virtual void addChild(AComponent* child);
    // Removes every occurrence; answers whether the child was there.
    virtual bool removeChild(AComponent* child);
    virtual void childChanged(AComponent* child) = 0;
    // The component that stands for this container in the tree (the panel itself).
    virtual AComponent* asComponent() = 0;

    bool hasChild(const AComponent* child) const;
    void removeAllChildren();
    void deleteAllChildren();
    int getChildCount() const { return static_cast<int>(children.size()); }
    AComponent* getChild(int index) const { return children[static_cast<std::size_t>(index)]; }

protected:
    std::vector<AComponent*> children;
    bool childrenChanged = false;
};

}  // namespace obel
