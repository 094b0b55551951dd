// The identities of the stored tree's elements: the tokens their folders keep, learnt, found and checked.
#pragma once

#include "presets/Bank.h"
#include "presets/ElementIdentity.h"

#include <memory>
#include <string>
#include <vector>

namespace obel {

class PathSettings;

// Works on the library's list of stored banks (not "All"), under the library's lock; owned by the
// database that owns the list.
class TreeIdentities {
public:
    TreeIdentities(const std::vector<std::unique_ptr<Bank>>& banks, const PathSettings& settings);

    // Learns the tokens of the elements the tree holds without one (read or made since) from their
    // folders and, when `mayGive` (under the library's lock, where the folders hold what the tree holds),
    // gives a folder that keeps none a token of its own. Where tokens cannot be given, an element without
    // one is known by a token of this reading alone.
    void learn(bool mayGive);
    // Of the stored element at b, s, p (s < 0: the bank; p < 0: the sub-bank), down to the levels that
    // are there (its depth tells how many).
    ElementIdentity of(int b, int s, int p) const;
    // Where the element stands in the tree now, found by its deepest level whose token one element of the
    // tree keeps: b, s and p down to that level, and the count of levels found. `alike`, when given, tells
    // whether a deeper level's token was kept by more than one element, which nothing tells apart.
    int locate(const ElementIdentity& element, int& b, int& s, int& p, bool* alike = nullptr) const;
    // Whether the folders of the banks and, when given, of bank b's sub-banks and of its sub-bank s's
    // presets still keep the tokens of the elements the tree holds at their numbers: one look at each.
    bool foldersHold(int b, int s) const;

private:
    std::string fullPathOf(const std::string& relativePath) const;

    const std::vector<std::unique_ptr<Bank>>& banks;  // the database's
    const PathSettings& settings;                     // the database's
};

}  // namespace obel
