// One walk over the stored tree's three levels: banks, their sub-banks, their presets.
#pragma once

#include "presets/Bank.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace obel {

class PathSettings;

// An element of the stored tree as the walk meets it: its level, its positions down to it (-1 below),
// and the nodes that hold it.
struct TreeElement {
    enum Level : int { bankLevel = 1, subBankLevel = 2, presetLevel = 3 };

    int level = 0;
    int b = -1, s = -1, p = -1;
    Bank* bank = nullptr;
    SubBank* subBank = nullptr;  // null for a bank
    Preset* preset = nullptr;    // null for a bank or sub-bank

    const std::string& name() const;
    const ElementToken& identity() const;
    void setIdentity(const ElementToken& token) const;
    // Its folder below the data folder, by the numbers its nodes keep (save/P<b>/B<s>/I<p>): the folder
    // it lies in on disk, numbered as its position but while a change of its level is planned.
    std::string folder(const PathSettings& settings) const;
};

// Meets every element of `banks` down to `depth` levels (1 the banks alone, 3 every preset) in the
// tree's order: a bank, then each of its sub-banks, each followed by its presets.
void walkTree(const std::vector<std::unique_ptr<Bank>>& banks, int depth,
              const std::function<void(const TreeElement&)>& meet);

}  // namespace obel
