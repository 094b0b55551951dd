// One instance's link to the control maps: its current map, MIDI-learn state and the smoothing of
// the parameters its controllers drive.
#pragma once

#include "controlmaps/ControlMap.h"
#include "controlmaps/ControlMapRepository.h"

#include <atomic>
#include <string>
#include <vector>

namespace obel {

// Threads: learn, processControl and smoothStep run on the audio thread and only try the binding
// lock (a busy lock drops the message or the step); they neither wait nor allocate. Everything else
// runs on the UI thread. Configuration operations throw the repository's exceptions.
class ControlMapBinding {
public:
    // Takes a reference on the process-wide repository (creating it on first use) and selects its
    // current configuration when it has one.
    ControlMapBinding();
    ~ControlMapBinding();
    ControlMapBinding(const ControlMapBinding&) = delete;
    ControlMapBinding& operator=(const ControlMapBinding&) = delete;

    // ---- audio thread ----
    // While learning with a parameter selected: a controller that is neither that parameter's
    // controller nor the last one seen becomes an assignment request (dropped when the queue is full).
    void learn(int type, int number, float value);
    void processControl(int type, int number, float value);
    // Once per engine block: moves every pending parameter one step toward its target and hands the
    // new value to the handler.
    void smoothStep(ControlMapHandler& handler);

    // ---- UI thread ----
    // Drains the MIDI-learn queue into the current map (the editor's idle calls this). A learn
    // without any current configuration first makes one named "Default" (or takes the one of that
    // name), makes it current and writes it at once, so that the first learn on a fresh install
    // is kept.
    void processAssignments();
    // The same first configuration as a learn when there is none.
    void assign(int type, int number, ParameterId parameter);
    void unassign(ParameterId parameter);
    void selectParameter(ParameterId parameter);
    ParameterId selectedParameter() const { return selectedParameter_; }
    void setLearning(bool on) { learning_.store(on, std::memory_order_release); }
    bool isLearning() const { return learning_.load(std::memory_order_acquire); }

    int controllerOf(ParameterId parameter) const;   // -1 without a map or assignment
    int controlTypeOf(ParameterId parameter) const;  // 0 without a map or assignment
    // The assignment's range, or the default range when the control or parameter is unset.
    float rangeMaximum(int type, int number, ParameterId parameter) const;
    float rangeMinimum(int type, int number, ParameterId parameter) const;
    // The same for the selected parameter and its remembered control.
    float rangeMaximum() const;
    float rangeMinimum() const;
    // Sets the selected parameter's assignment bound, or the default while it has no controller.
    void setRangeMaximum(float value);
    void setRangeMinimum(float value);

    // Current map: the repository's map of that name (its shared empty map when none).
    void selectConfiguration(const std::string& name);
    void selectConfigurationById(int id);
    // An existing name is simply selected and then cleared.
    void createConfiguration(const std::string& name);
    // Throws ControlMapAlreadyExists when the name is taken (the repository is left unchanged).
    void saveConfigurationAs(const std::string& name);
    void removeCurrentConfiguration();
    void saveCurrentConfiguration();
    void markCurrentInRepository();
    bool currentConfigurationExists() const;

    ControlMap* currentMap() const { return currentMap_; }
    bool isCurrent(const ControlMap& map) const;
    bool isRepositoryCurrent(const ControlMap& map) const;
    // Set whenever the current map is replaced; the reader clears it.
    bool hasChanged() const { return changed_ != 0; }
    void clearChanged() { changed_ = 0; }

    int configurationCount() const;
    void listConfigurations(std::vector<std::string>& names) const;
    ControlMap* findConfiguration(const std::string& name) const;  // null when not held
    ControlMap* repositoryCurrent() const;
    const AssignedParameterTable& assignedParameters() const { return table_; }

private:
    void makeCurrent(ControlMap* map);
    void rebuildTable();
    void adoptFirstConfiguration();
    void writeFirstConfiguration();

    ParameterId selectedParameter_ = -1;
    int selectedControlNumber_ = -1;
    int selectedControlType_ = kControlTypeNone;
    float defaultMinimum_ = 0.0f;
    float defaultMaximum_ = 1.0f;
    ControlMap* currentMap_ = nullptr;
    ControlMap::RequestQueue unmappedRequests_;  // learned while there was no current map
    std::atomic<bool> learning_{false};
    AssignedParameterTable table_;
    ControlMapRepository::Reference repository_;
    int changed_ = 0;
};

}  // namespace obel
