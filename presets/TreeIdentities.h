// The identities of the stored tree's elements: the tokens their folders keep, learnt, found and checked.
#pragma once

#include "presets/Bank.h"
#include "presets/ElementIdentity.h"
#include "presets/TreeWalk.h"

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
    // Whether the preset at b, s, p still holds what its token named as this version last wrote it there:
    // its names or its sound (a rename by hand keeps the sound, a sound saved by a version that keeps no
    // digest keeps the names). Where both differ, its token stayed behind while its contents moved (a mirror
    // that leaves hidden files out): unknown, and, when `mayGive`, given a token of its own; a digest that
    // one of the two still bears out is written anew. A folder that keeps no digest, or whose files could
    // not be read, answers as before: its token is believed.
    bool holdsWhatItNames(int b, int s, int p, bool mayGive);
    // Under the library's lock, once the preset at b, s, p took its new name: its digest names it so, with the
    // sound it recorded (a kill before leaves names that differ and a sound that agrees, which keeps it).
    void followRename(int b, int s, int p) const;

private:
    // Of elements that keep one token (copies of a folder), the one whose folder proves that it was given
    // there keeps it; the others get new tokens (when `mayGive`) or tokens of this reading alone.
    void settleCopies(bool mayGive);
    // Where the element's folder keeps no digest of its token, the one of what it holds now (a preset's).
    void recordDigestIfNone(const TreeElement& element, const std::string& fullPath) const;
    // A new token for the element's folder, and the digest of what it holds; this reading's alone where
    // none could be given.
    void renew(const TreeElement& element, bool mayGive) const;
    std::string fullPathOf(const std::string& relativePath) const;

    const std::vector<std::unique_ptr<Bank>>& banks;  // the database's
    const PathSettings& settings;                     // the database's
    std::set<std::uint64_t> copiedAway;               // tokens settleCopies took from every folder keeping them
};

}  // namespace obel
