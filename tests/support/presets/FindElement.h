// An element of the stored tree found by its names, for tests that name what they look at.
#pragma once

#include "presets/Bank.h"
#include "presets/PresetDatabase.h"
#include "presets/SubBank.h"

#include <string>

namespace obel::test {

namespace detail {
// The one index of `count` elements whose name is `name`; -1 when none or more than one is.
template <typename NameAt>
int onlyOneNamed(const std::string& name, int count, NameAt nameAt) {
    int found = -1;
    for (int i = 0; i < count; ++i) {
        if (nameAt(i) != name) continue;
        if (found >= 0) return -1;
        found = i;
    }
    return found;
}
}  // namespace detail

// The element of those names (the levels asked for: s and p stay as they are when their name is empty);
// false when it is gone, or when a level holds more than one element of that name.
inline bool findElement(const PresetDatabase& database, const PresetDatabase::ElementNames& names, int& b, int& s,
                        int& p) {
    if (names.bank.empty()) return false;
    const int bank = detail::onlyOneNamed(names.bank, database.storedBankCount(),
                                          [&database](int i) { return std::string(database.bankName(i)); });
    if (bank < 0) return false;
    b = bank;
    if (names.subBank.empty()) return true;
    const Bank& stored = *database.getBank(b);
    const int subBank = detail::onlyOneNamed(names.subBank, stored.subBankCount(),
                                             [&stored](int i) { return stored.subBankAt(i)->getName(); });
    if (subBank < 0) return false;
    s = subBank;
    if (names.preset.empty()) return true;
    const SubBank& presets = *stored.subBankAt(s);
    const int preset = detail::onlyOneNamed(names.preset, presets.presetCount(),
                                            [&presets](int i) { return presets.presetAt(i)->getName(); });
    if (preset < 0) return false;
    p = preset;
    return true;
}

}  // namespace obel::test
