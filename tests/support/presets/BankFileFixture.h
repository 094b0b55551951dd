// Helpers shared by the bank-file and auto-loader tests: a minimal instrument, a message
// recorder and a small hand-made bank file.
#pragma once

#include "presets/UserMessages.h"
#include "presets/VstInstPresetInterface.h"
#include "tests/support/presets/PresetLibraryFixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace obel::test {

// Stands in for the plug-in: a selection only moves the position and names, and holds the place.
class MinimalInstrument : public VstInstPresetInterface {
public:
    void selectProgram(int bank, int subBank, int preset) override {
        setCurrentPosition(bank, subBank, preset);
        setCurrentNames(bankNameAt(bank), subBankNameAt(bank, subBank), presetNameAt(bank, subBank, preset));
        holdCurrentPlace();
    }
    void selectPreset(int preset) override { selectProgram(getCurrentBank(), getCurrentSubBank(), preset); }
    void selectSubBank(int subBank) override { selectProgram(getCurrentBank(), subBank, 0); }
    int saveProgram() override { return 0; }
};

// Installed for its lifetime: message boxes are recorded instead of shown.
class MessageRecorder : public MessageBoxProvider {
public:
    MessageRecorder() { setMessageBoxProvider(this); }
    ~MessageRecorder() override { setMessageBoxProvider(nullptr); }
    void showWarning(const std::string& title, const std::string& message) override {
        messages.push_back(title + ": " + message);
    }
    std::vector<std::string> messages;
};

// A bank "Brass" with one sub-bank "Horns" holding the preset "Stab" with one parameter pair
// and one patch file of two pairs.
inline std::string brassBankFile(const std::string& bankName = "Brass") {
    return chunk("OBEL", "0000") + chunk("BANK", bankName) + chunk("NBSB", "01")            //
           + chunk("SBNK", "Horns") + chunk("NBPR", "01") + chunk("PRST", "Stab")           //
           + chunk("NBPA", "01") + chunk("PARA", "VOLUME") + chunk("PARV", "5.000000e-01")  //
           + chunk("NBPT", "01") + chunk("PATC", "Patch1") + chunk("NBPA", "02")            //
           + chunk("PARA", "CUTOFF") + chunk("PARV", "2.500000e-01")                        //
           + chunk("PARA", "OSC1_WIDTH") + chunk("PARV", "12");
}

// A bank of `presets` presets in sub-banks of up to 100, each with `pairs` parameter pairs and eight
// patch files of as many, as the export writes them: its import writes ten files a preset.
inline std::string largeBankFile(const std::string& bankName, int presets, int pairs) {
    constexpr int kPerSubBank = 100;
    std::string pairChunks;
    for (int i = 0; i < pairs; ++i)
        pairChunks += chunk("PARA", "WORD" + std::to_string(i)) + chunk("PARV", "5.000000e-01");
    std::string preset = chunk("NBPA", std::to_string(pairs)) + pairChunks + chunk("NBPT", "8");
    for (int t = 1; t <= 8; ++t)
        preset += chunk("PATC", "Patch" + std::to_string(t)) + chunk("NBPA", std::to_string(pairs)) + pairChunks;
    const int subBanks = (presets + kPerSubBank - 1) / kPerSubBank;
    std::string file = chunk("OBEL", "0000") + chunk("BANK", bankName) + chunk("NBSB", std::to_string(subBanks));
    for (int s = 0; s < subBanks; ++s) {
        const int count = std::min(kPerSubBank, presets - s * kPerSubBank);
        file += chunk("SBNK", "Part" + std::to_string(s)) + chunk("NBPR", std::to_string(count));
        for (int p = 0; p < count; ++p) file += chunk("PRST", "Sound" + std::to_string(p)) + preset;
    }
    return file;
}

}  // namespace obel::test
