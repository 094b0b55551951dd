// The instrument base: preset interface, MIDI control handling and the process-wide start-up.
#pragma once

#include "plugin/BankAutoLoader.h"
#include "plugin/ControlManager.h"
#include "plugin/MidiNRPNHandler.h"
#include "presets/VstInstPresetInterface.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace obel {

// One instance's hold on what all instruments of the process share: the message thread (with
// JUCE's GUI support), the preset database and the preferences. It is the first base of the
// instrument, so the first instance starts the message thread before its preset-interface base
// takes the preset database, and the last instance releases them only after everything else of it
// is gone. The count changes under one mutex together with the start and the release, so hosts
// may create and close instances on any threads: an instance made while the last one closes
// waits until the release is complete and then starts everything afresh.
class SharedObjectsHold {
public:
    // Live instances of the process.
    static int getInstanceCount();

protected:
    SharedObjectsHold();
    ~SharedObjectsHold();
    SharedObjectsHold(const SharedObjectsHold&) = delete;
    SharedObjectsHold& operator=(const SharedObjectsHold&) = delete;
};

// Every instance owns its ControlManager and points the control-map repository at the control
// folder (acted on once, when the folder first exists) and loads the preferences file into the
// shared preferences store. Its ControlManager drops a repository reference when it goes; the
// last reference writes the configurations.
class VstInstInterface : public SharedObjectsHold, public VstInstPresetInterface, public IAutoloaderSupport {
public:
    explicit VstInstInterface(const char* instrumentName);
    ~VstInstInterface() override;

    // ---- Implemented by the plug-in class ----
    virtual void setParameter(std::int32_t id, float value) = 0;
    // Host parameters through the host's automation, the others as setParameter.
    virtual void setParameterAutomated(std::int32_t id, float value) = 0;
    virtual float getParameter(std::int32_t id) = 0;
    // Velocity 0 is a note off; channel -1 stands for no particular channel.
    virtual void noteOnOff(int key, int velocity, int channel) = 0;
    virtual const char* getParameterText(std::int32_t id) = 0;
    virtual const char* getParameterDisplayName(std::int32_t id) = 0;
    virtual void selectLearnParameter(std::int32_t id) = 0;
    virtual bool isParameterAssignable(std::int32_t id) = 0;
    virtual bool beginEdit(std::int32_t id) = 0;
    virtual bool endEdit(std::int32_t id) = 0;
    virtual bool sizeWindow(std::int32_t width, std::int32_t height) = 0;
    virtual bool getVendorString(char* text, std::size_t size) = 0;
    virtual bool getHostVendorString(char* text, std::size_t size) = 0;
    virtual bool getHostProductString(char*, std::size_t) { return false; }

    // ---- Bank auto-loader support ----
    bool isBankLoaded(const char* bankName) override;
    bool importAutoloadBank(BankImport& job) override;
    // The data folder, the separator and "autoload", whether or not that folder exists.
    std::string getAutoloadFolder() override;
    std::unique_ptr<PresetDatabase::LibraryChange> holdLibrary() override;

    // Full path of the user data folder (created when missing); empty when the system has none.
    std::string getUserDataFolder() const;
    // The user data folder joined with "Obel V2.prefs" and with "control".
    std::string getPreferencesPath() const;
    std::string getControlFolder() const;

    ControlManager& getControlManager() { return controlManager; }
    const std::string& getInstrumentName() const { return instrumentName; }

protected:
    ControlManager controlManager;

private:
    std::string joinDataPath(const std::string& name) const;

    std::string instrumentName;
};

}  // namespace obel
