// An instance's current control map, MIDI learn and the smoothing of controlled parameters.
#include "controlmaps/ControlMapBinding.h"

#include <cmath>

namespace obel {

namespace {

using BindingLock = std::unique_lock<std::recursive_mutex>;

// One step per engine block. The coefficients are those of a 44.1 kHz stream stepped every 44
// frames: time constants of 44.1 steps (fast, while far from the target) and 352.8 steps (slow).
const float kFastCoefficient = static_cast<float>(1.0 - std::exp(-1.0 / 44.1));
// Per step, the fast coefficient is about 0.0224 and the slow one about 0.00283, so a value far
// from its target covers roughly 2.2% of the remaining distance per block and a value within
// kSlowZone roughly 0.28%.
const float kSlowCoefficient = static_cast<float>(1.0 - std::exp(-1.0 / 352.8));
constexpr float kSlowZone = 0.05f;       // distance below which the slow coefficient applies
constexpr float kSnapDistance = 0.005f;  // distance below which the value lands on its target

}  // namespace

// The repository reference is taken in the initializer list, so `repository_` is valid before any
// configuration call. The binding lock is held around makeCurrent because it rebuilds `table_`,
// which the audio thread walks.
ControlMapBinding::ControlMapBinding() : repository_(ControlMapRepository::instance()) {
    if (ControlMap* current = repository_->current()) {
        std::lock_guard<std::recursive_mutex> lock(controlBindingLock());
        makeCurrent(current);
    }
}

ControlMapBinding::~ControlMapBinding() = default;

// ---- audio thread ----

void ControlMapBinding::learn(int type, int number, float value) {
    // Only tried, so the audio thread never waits. A busy lock drops this message, but
    // `selectedControlNumber_` stays unchanged, so the controller's next message can still make
    // the request.
    BindingLock lock(controlBindingLock(), std::try_to_lock);
    if (!lock.owns_lock() || !isLearning() || selectedParameter_ < 0) return;
    if (currentMap_ == nullptr) {
        // The UI thread makes the first configuration and assigns it there.
        if (number == selectedControlNumber_) return;
        // With no map, requests wait in the binding's own queue until processAssignments has a
        // first configuration to hand them to.
        unmappedRequests_.push(ControlMap::AssignmentRequest{type, number, selectedParameter_, value});
        // Remembering the control stops a controller that keeps moving from queuing again. Because
        // NRPN numbers start at 128, the number alone already tells a CC from an NRPN.
        selectedControlType_ = type;
        selectedControlNumber_ = number;
        return;
    }
    // The map's index is read, so the map must not be changing under us.
    BindingLock mapLock(controlMapLock(), std::try_to_lock);
    // A busy map lock drops this message, like a busy binding lock.
    if (!mapLock.owns_lock()) return;
    // Learning the parameter's current controller again requests nothing.
    if (currentMap_->isAssignedTo(type, number, selectedParameter_)) return;
    // A controller moved continuously requests once, not once per message.
    if (number == selectedControlNumber_) return;
    // The request goes to the map's own queue, which processAssignments drains on the UI thread.
    currentMap_->requestAssignment(type, number, selectedParameter_, value);
    selectedControlType_ = type;
    selectedControlNumber_ = number;
}

void ControlMapBinding::processControl(int type, int number, float value) {
    BindingLock lock(controlBindingLock(), std::try_to_lock);
    if (!lock.owns_lock() || currentMap_ == nullptr) return;
    // Only the binding lock is tried here; the map's processControl tries the map lock itself.
    currentMap_->processControl(table_, type, number, value);
}

// Example: current 0 and target 1 gives a difference of 1, above kSlowZone, so the fast
// coefficient applies and the first step gives about 0.0224. Once within 0.05 the slow coefficient
// takes over until the value lands.
void ControlMapBinding::smoothStep(ControlMapHandler& handler) {
    BindingLock lock(controlBindingLock(), std::try_to_lock);
    if (!lock.owns_lock() || currentMap_ == nullptr) return;
    for (auto& [parameter, entry] : table_) {
        if (entry.pending == 0) continue;
        const float difference = entry.target - entry.current;
        const float coefficient = std::fabs(difference) > kSlowZone ? kFastCoefficient : kSlowCoefficient;
        const float next = entry.current + coefficient * difference;
        // The snap test is made on the stepped value. For example, with target 0.5 and current
        // 0.496 the step stays below 0.005 of the target, so the value lands exactly on 0.5 and
        // the entry stops being pending.
        if (std::fabs(next - entry.target) >= kSnapDistance) {
            entry.current = next;
        } else {
            entry.current = entry.target;
            entry.pending = 0;
        }
        // The handler is called on every step, the landing one included, so the last value it
        // receives is exactly the target.
        handler.setParameterFromControl(parameter, entry.current);
    }
}

// ---- UI thread: assignments ----

void ControlMapBinding::processAssignments() {
    {
        std::lock_guard<std::recursive_mutex> lock(controlBindingLock());
        // With a map, the map's own queue is drained. With neither a map nor queued learns there
        // is nothing to do, and no configuration is made.
        if (currentMap_ != nullptr || unmappedRequests_.empty()) {
            if (currentMap_ != nullptr) currentMap_->processAssignments(table_);
            return;
        }
        // Binding lock, then the repository's lock inside these calls, as the lock order requires.
        adoptFirstConfiguration();
        ControlMap::AssignmentRequest request;
        // Moves the learns, in order, from the binding's queue into the new map's queue, so that
        // the map applies them as if learned there.
        while (unmappedRequests_.pop(request))
            currentMap_->requestAssignment(request.type, request.number, request.parameter, request.value);
        currentMap_->processAssignments(table_);
        // Saved into the repository while still under the lock. The write to disk waits until
        // after the lock is released, so the audio thread's tries are not blocked by file I/O.
        saveCurrentConfiguration();
    }
    writeFirstConfiguration();
}

// Outside the binding lock, which the audio thread tries: the write may wait for another process's.
void ControlMapBinding::writeFirstConfiguration() { repository_->writeNow(); }

void ControlMapBinding::adoptFirstConfiguration() {
    // createConfiguration empties an existing map, so a map of this name that already exists is
    // selected instead, keeping its assignments.
    static const std::string kName = "Default";
    if (repository_->contains(kName))
        selectConfiguration(kName);
    else
        createConfiguration(kName);
    // Makes the repository's current configuration this one, so that later instances start from
    // it.
    markCurrentInRepository();
}

void ControlMapBinding::assign(int type, int number, ParameterId parameter) {
    bool first = false;
    {
        std::lock_guard<std::recursive_mutex> lock(controlBindingLock());
        first = currentMap_ == nullptr;
        if (first) adoptFirstConfiguration();
        // An id the instrument does not know leaves the selection and the table untouched.
        if (currentMap_ == nullptr || !currentMap_->add(type, number, parameter)) return;
        selectedControlType_ = type;
        selectedControlNumber_ = number;
        // emplace keeps an existing entry, so a parameter moved to another controller keeps its
        // glide state.
        table_.emplace(parameter, AssignedParameter{});
        if (first) saveCurrentConfiguration();
    }
    if (first) writeFirstConfiguration();
}

void ControlMapBinding::unassign(ParameterId parameter) {
    std::lock_guard<std::recursive_mutex> lock(controlBindingLock());
    if (currentMap_ == nullptr) return;
    currentMap_->remove(parameter);
    // Forgetting the control means that the next learn of any controller, the previous one
    // included, makes a request again.
    selectedControlNumber_ = -1;
    selectedControlType_ = kControlTypeNone;
    table_.erase(parameter);
}

void ControlMapBinding::selectParameter(ParameterId parameter) {
    std::lock_guard<std::recursive_mutex> lock(controlBindingLock());
    selectedParameter_ = parameter;  // also without a map: the first learn makes one
    if (currentMap_ == nullptr) {
        selectedControlNumber_ = -1;
        selectedControlType_ = kControlTypeNone;
        return;
    }
    // The remembered control lets the range getters and setters address this assignment, and lets
    // learn ignore it.
    selectedControlNumber_ = currentMap_->controllerOf(parameter);
    selectedControlType_ = currentMap_->controlTypeOf(parameter);
}

int ControlMapBinding::controllerOf(ParameterId parameter) const {
    return currentMap_ != nullptr ? currentMap_->controllerOf(parameter) : -1;
}

int ControlMapBinding::controlTypeOf(ParameterId parameter) const {
    return currentMap_ != nullptr ? currentMap_->controlTypeOf(parameter) : kControlTypeNone;
}

float ControlMapBinding::rangeMaximum(int type, int number, ParameterId parameter) const {
    if (currentMap_ != nullptr && type != kControlTypeNone && number >= 0 && parameter >= 0)
        return currentMap_->rangeMaximum(type, number, parameter);
    // Any unset part of the key (no map, type none, negative number or parameter) gives the
    // default instead.
    return defaultMaximum_;
}

float ControlMapBinding::rangeMinimum(int type, int number, ParameterId parameter) const {
    if (currentMap_ != nullptr && type != kControlTypeNone && number >= 0 && parameter >= 0)
        return currentMap_->rangeMinimum(type, number, parameter);
    return defaultMinimum_;
}

float ControlMapBinding::rangeMaximum() const {
    return rangeMaximum(selectedControlType_, selectedControlNumber_, selectedParameter_);
}

float ControlMapBinding::rangeMinimum() const {
    return rangeMinimum(selectedControlType_, selectedControlNumber_, selectedParameter_);
}

void ControlMapBinding::setRangeMaximum(float value) {
    std::lock_guard<std::recursive_mutex> lock(controlBindingLock());
    if (currentMap_ == nullptr) return;
    // With a controller, the map clamps the value. Without one, the value is stored as given as
    // the default, which rangeMaximum returns while the parameter has no controller.
    if (selectedControlType_ != kControlTypeNone && selectedControlNumber_ >= 0)
        currentMap_->setRangeMaximum(selectedControlType_, selectedControlNumber_, selectedParameter_, value);
    else
        defaultMaximum_ = value;
}

void ControlMapBinding::setRangeMinimum(float value) {
    std::lock_guard<std::recursive_mutex> lock(controlBindingLock());
    if (currentMap_ == nullptr) return;
    // Same choice as setRangeMaximum, for the lower bound.
    if (selectedControlType_ != kControlTypeNone && selectedControlNumber_ >= 0)
        currentMap_->setRangeMinimum(selectedControlType_, selectedControlNumber_, selectedParameter_, value);
    else
        defaultMinimum_ = value;
}

// ---- UI thread: configurations ----

void ControlMapBinding::selectConfiguration(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(controlBindingLock());
    // The binding lock keeps the audio thread out while the pointer and the table change.
    makeCurrent(&repository_->find(name));
}

void ControlMapBinding::selectConfigurationById(int id) {
    // Names are never empty, so an unknown id finds the shared empty map.
    selectConfiguration(repository_->nameOf(id));
}

void ControlMapBinding::createConfiguration(const std::string& name) {
    // An id is allocated even when the name already exists; it then goes unused.
    const int id = repository_->allocateId();
    if (!repository_->contains(name)) repository_->add(name, ControlMap(id, name));
    std::lock_guard<std::recursive_mutex> lock(controlBindingLock());
    makeCurrent(&repository_->find(name));
    // Clearing after makeCurrent leaves the table built from the old contents, so it is cleared
    // too.
    currentMap_->clear();
    table_.clear();
}

void ControlMapBinding::saveConfigurationAs(const std::string& name) {
    const int id = repository_->allocateId();
    ControlMap copy;
    {
        std::lock_guard<std::recursive_mutex> lock(controlBindingLock());
        // The copy is made under the lock, because the UI may be applying assignments to the
        // current map at the same time.
        if (currentMap_ != nullptr) copy = *currentMap_;
    }
    copy.setId(id);
    copy.setName(name);
    // Throws when the name is taken, so neither the selection nor the current map changes.
    repository_->add(name, copy);
    selectConfiguration(name);
}

void ControlMapBinding::removeCurrentConfiguration() {
    std::lock_guard<std::recursive_mutex> lock(controlBindingLock());
    if (currentMap_ == nullptr) return;
    // The lock is held across the removal and the replacement, so the audio thread, which only
    // tries it, never uses `currentMap_` in between.
    repository_->remove(currentMap_->getName());
    makeCurrent(repository_->current());
}

void ControlMapBinding::saveCurrentConfiguration() {
    // Only a map the repository still holds under its name is saved.
    if (currentConfigurationExists()) repository_->save(currentMap_->getName(), *currentMap_);
}

void ControlMapBinding::markCurrentInRepository() {
    if (currentMap_ != nullptr) repository_->setCurrent(currentMap_->getName());
}

bool ControlMapBinding::currentConfigurationExists() const {
    return currentMap_ != nullptr && repository_->contains(currentMap_->getName());
}

bool ControlMapBinding::isCurrent(const ControlMap& map) const {
    // Compares ids, not addresses: a copy with the same id counts as current.
    return currentMap_ != nullptr && currentMap_->getId() == map.getId();
}

bool ControlMapBinding::isRepositoryCurrent(const ControlMap& map) const {
    const ControlMap* current = repository_->current();
    return current != nullptr && current->getId() == map.getId();
}

int ControlMapBinding::configurationCount() const { return repository_->count(); }

void ControlMapBinding::listConfigurations(std::vector<std::string>& names) const { names = repository_->listNames(); }

ControlMap* ControlMapBinding::findConfiguration(const std::string& name) const {
    return repository_->contains(name) ? &repository_->find(name) : nullptr;
}

ControlMap* ControlMapBinding::repositoryCurrent() const { return repository_->current(); }

// Under the binding lock.
void ControlMapBinding::makeCurrent(ControlMap* map) {
    // `changed_` tells the UI reader to refresh. It stays set until clearChanged.
    currentMap_ = map;
    changed_ = 1;
    rebuildTable();
}

// One all-zero entry per assignment of the current map.
void ControlMapBinding::rebuildTable() {
    table_.clear();
    if (currentMap_ == nullptr) return;
    std::lock_guard<std::recursive_mutex> mapLock(controlMapLock());
    // Every entry starts with current 0 and no pending step, so the first control message glides
    // the parameter from 0.
    for (const auto& entry : currentMap_->assignments()) table_.emplace(entry.second.parameter, AssignedParameter{});
}

}  // namespace obel
