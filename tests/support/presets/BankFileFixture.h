// Helpers shared by the bank-file and auto-loader tests: a minimal instrument, a message
// recorder and a small hand-made bank file.
#pragma once

#include "presets/UserMessages.h"
#include "presets/VstInstPresetInterface.h"
#include "tests/support/presets/PresetLibraryFixture.h"

#include <string>
#include <vector>

namespace obel::test {

// Stands in for the plug-in: a selection only moves the position and names.
class MinimalInstrument : public VstInstPresetInterface {
public:
    void selectProgram(int bank, int subBank, int preset) override {
        setCurrentPosition(bank, subBank, preset);
        setCurrentNames(bankNameAt(bank), subBankNameAt(bank, subBank), presetNameAt(bank, subBank, preset));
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

}  // namespace obel::test
