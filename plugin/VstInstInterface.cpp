// Construction and release of what all instruments of the process share.
#include "plugin/VstInstInterface.h"

#include "engine/StepTablePhases.h"
#include "platform/gui/MessageThread.h"
#include "platform/gui/PreferencesManager.h"
#include "controlmaps/ControlMapRepository.h"
#include "presets/PathSettings.h"

#include <unistd.h>

#include <atomic>
#include <mutex>

namespace obel {

namespace {
std::mutex instancesMutex;  // guards instanceCount, held through the first start and the last release
std::atomic<int> instanceCount{0};

// The engine's process-wide step tables go when the file is unloaded: the plug-in's own hold on its
// file (kept while any instance is open) makes that happen only after the last instance is closed.
// An exit with instances open keeps them, as an audio thread may still render.
struct EngineTablesAtUnload {
    ~EngineTablesAtUnload() {
        if (instanceCount.load() == 0) releaseStepTablePhases();
    }
} engineTablesAtUnload;
}  // namespace

// A host that exits with instances open never destroys them. Made after the message thread's own
// exit handler, this runs before it: the preferences are saved and go while JUCE still runs. Not in
// a child made by fork(): its copies of the locks may be held by threads it does not have.
struct SharedObjectsAtExit {
    const pid_t process = ::getpid();

    ~SharedObjectsAtExit() {
        if (instanceCount.load() > 0 && ::getpid() == process) releasePreferencesOnThisThread();
    }
};

SharedObjectsHold::SharedObjectsHold() {
    std::lock_guard<std::mutex> lock(instancesMutex);
    if (instanceCount.load() == 0) {
        MessageThread::acquire();  // JUCE's GUI support starts on that thread
        static SharedObjectsAtExit atExit;
    }
    instanceCount.fetch_add(1);
}

SharedObjectsHold::~SharedObjectsHold() {
    std::lock_guard<std::mutex> lock(instancesMutex);
    if (instanceCount.fetch_sub(1) != 1) return;
    VstInstPresetInterface::releaseDatabase();
    releasePreferences();
    MessageThread::release();  // the GUI support stops at the end of the thread
}

int SharedObjectsHold::getInstanceCount() { return instanceCount.load(); }

VstInstInterface::VstInstInterface(const char* instrumentName_)
    : controlManager(nullptr), instrumentName(instrumentName_ != nullptr ? instrumentName_ : "") {
    if (const std::string controlFolder = getControlFolder(); !controlFolder.empty()) {
        ControlMapRepository::Reference repository = ControlMapRepository::instance();
        repository->setFolder(controlFolder);
    }
    if (const ControlMap* current = controlManager.binding().repositoryCurrent())
        controlManager.binding().selectConfiguration(current->getName());

    jucePreferencesManagerImplementation* preferences = getPreferences();
    if (const std::string path = getPreferencesPath(); !path.empty()) preferences->load(path);
}

// The ControlManager goes next (the last binding writes the configurations), then the preset
// interface, and last SharedObjectsHold, which releases the shared objects after the last instance.
VstInstInterface::~VstInstInterface() = default;

bool VstInstInterface::isBankLoaded(const char* bankName) {
    return PresetLibraryAutoloadSupport(*this).isBankLoaded(bankName);
}

bool VstInstInterface::importAutoloadBank(BankImport& job) {
    return PresetLibraryAutoloadSupport(*this).importAutoloadBank(job);
}

std::string VstInstInterface::getAutoloadFolder() { return PresetLibraryAutoloadSupport(*this).getAutoloadFolder(); }

std::unique_ptr<PresetDatabase::LibraryChange> VstInstInterface::holdLibrary() {
    return PresetLibraryAutoloadSupport(*this).holdLibrary();
}

std::string VstInstInterface::getUserDataFolder() const {
    return obel::getUserDataFolder(pathSettings.getProductName(), pathSettings.getRegistryKey());
}

std::string VstInstInterface::joinDataPath(const std::string& name) const {
    const std::string folder = getUserDataFolder();
    if (folder.empty()) return {};
    const std::string separator = pathSettings.getSeparator();
    const bool endsWithSeparator = folder.size() >= separator.size() &&
                                   folder.compare(folder.size() - separator.size(), separator.size(), separator) == 0;
    return endsWithSeparator ? folder + name : folder + separator + name;
}

std::string VstInstInterface::getPreferencesPath() const { return joinDataPath(kPreferencesFileName); }

std::string VstInstInterface::getControlFolder() const { return joinDataPath(pathSettings.getControlFolderName()); }

}  // namespace obel
