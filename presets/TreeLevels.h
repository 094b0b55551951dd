// A level of the stored tree as the library's operations make it: its names, and a new sub-bank.
#pragma once

#include "presets/Bank.h"

#include <memory>
#include <string>
#include <vector>

namespace obel {

class PathSettings;

// The names of a bank's sub-banks, and of a sub-bank's presets, in their order.
std::vector<std::string> subBankNamesOf(const Bank& bank);
std::vector<std::string> presetNamesOf(const SubBank& subBank);

// The name a new element takes among `siblings`: `requested` when none has it, else `requested` (empty:
// "Default") followed by a number (numberedName).
std::string uniqueName(const std::string& requested, const std::vector<std::string>& siblings);

// A new sub-bank holding its first preset, in memory.
std::unique_ptr<SubBank> subBankHolding(const PathSettings& settings, const std::string& subBankName,
                                        const std::string& presetName);

}  // namespace obel
