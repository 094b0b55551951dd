// The identities of the stored tree's elements: the tokens their folders keep, learnt, found and checked.
#pragma once

#include "presets/Bank.h"
#include "presets/ElementIdentity.h"

#include <cstdint>
#include <memory>
#include <set>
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
    // gives a folder that keeps none a token of its own. Where tokens cannot be read or given, an element
    // without one is known by a token of this reading alone. No two elements keep one token afterwards.
    void learn(bool mayGive);
    // Of the stored element at b, s, p (s < 0: the bank; p < 0: the sub-bank), down to the levels that
    // are there (its depth tells how many).
    ElementIdentity of(int b, int s, int p) const;
    // Where the element stands in the tree now, found by its deepest level whose token an element of the
    // tree keeps: b, s and p down to that level, and the count of levels found.
    int locate(const ElementIdentity& element, int& b, int& s, int& p) const;
    // Whether `token` was an element's until copies of its folder that nothing told apart took its place
    // (each of them a new element now).
    bool wasCopied(const ElementToken& token) const;
    // Whether the folders of the banks and, when given, of bank b's sub-banks and of its sub-bank s's
    // presets still keep the tokens of the elements the tree holds at their numbers: one look at each.
    bool foldersHold(int b, int s) const;

private:
    // Of elements that keep one token (copies of a folder), the one whose folder it was made in keeps it;
    // the others get new tokens (when `mayGive`) or tokens of this reading alone.
    void settleCopies(bool mayGive);
    std::string fullPathOf(const std::string& relativePath) const;

    const std::vector<std::unique_ptr<Bank>>& banks;  // the database's
    const PathSettings& settings;                     // the database's
    std::set<std::uint64_t> copiedAway;               // tokens settleCopies took from every folder keeping them
};

}  // namespace obel
