// Control-map assignments, controller input and the MIDI-learn request queue.
#include "controlmaps/ControlMap.h"

#include <algorithm>
#include <cmath>

namespace obel {

namespace {
// Both locks are shared by every ControlMap; a recursive mutex lets the thread that holds it take
// it again.
std::recursive_mutex gBindingLock;
std::recursive_mutex gMapLock;

// A NaN bound keeps the old one; anything else is held to the 0..1 value range.
bool limitBound(float& value) {
    // Returning false makes both range setters leave the old bound unchanged.
    if (std::isnan(value)) return false;
    // For example, 1.3 becomes 1.0 and -0.2 becomes 0.0.
    value = std::clamp(value, 0.0f, 1.0f);
    return true;
}
}  // namespace

std::recursive_mutex& controlBindingLock() { return gBindingLock; }
std::recursive_mutex& controlMapLock() { return gMapLock; }

bool isKnownControlParameter(ParameterId id) { return isAddressableId(id) || id == kListenFrequencyId; }

bool ControlMap::add(int type, int number, ParameterId parameter) {
    // An unknown parameter is rejected before the lock is taken.
    if (!isKnownControlParameter(parameter)) return false;
    std::lock_guard<std::recursive_mutex> lock(controlMapLock());
    const ControlKey key{type, number};
    // parameterIndex_ gives each parameter at most one controller, while a controller key may
    // drive several parameters in the assignments_ multimap.
    const auto existing = parameterIndex_.find(parameter);
    if (existing != parameterIndex_.end()) {
        // Moving a parameter to another controller removes its old assignment, and the new one
        // starts at the full 0..1 range.
        if (existing->second == key) return true;  // same controller: the range is kept
        eraseAssignment(existing->second, parameter);
    }
    assignments_.emplace(key, ControlAssignment{parameter, 0.0f, 1.0f});
    parameterIndex_[parameter] = key;
    return true;
}

void ControlMap::remove(ParameterId parameter) {
    std::lock_guard<std::recursive_mutex> lock(controlMapLock());
    const auto existing = parameterIndex_.find(parameter);
    if (existing != parameterIndex_.end()) eraseAssignment(existing->second, parameter);
}

void ControlMap::removeControl(int type, int number, ParameterId parameter) {
    std::lock_guard<std::recursive_mutex> lock(controlMapLock());
    const ControlKey key{type, number};
    // A non-negative parameter removes only its pairing with this controller; a negative one
    // removes every parameter driven by the controller.
    if (parameter >= 0) {
        if (isAssignedTo(type, number, parameter)) eraseAssignment(key, parameter);
        return;
    }
    const auto range = assignments_.equal_range(key);
    // The index entries are removed while the range's iterators are still valid, before the range
    // itself is erased.
    for (auto it = range.first; it != range.second; ++it) parameterIndex_.erase(it->second.parameter);
    assignments_.erase(range.first, range.second);
}

void ControlMap::clear() {
    std::lock_guard<std::recursive_mutex> lock(controlMapLock());
    assignments_.clear();
    parameterIndex_.clear();
}

float ControlMap::rangeMaximum(int type, int number, ParameterId parameter) const {
    std::lock_guard<std::recursive_mutex> lock(controlMapLock());
    const ControlAssignment* assignment = findAssignment(type, number, parameter);
    // An unassigned pair reports the full range: maximum 1 here and minimum 0 below.
    return assignment != nullptr ? assignment->maximum : 1.0f;
}

float ControlMap::rangeMinimum(int type, int number, ParameterId parameter) const {
    std::lock_guard<std::recursive_mutex> lock(controlMapLock());
    const ControlAssignment* assignment = findAssignment(type, number, parameter);
    return assignment != nullptr ? assignment->minimum : 0.0f;
}

void ControlMap::setRangeMaximum(int type, int number, ParameterId parameter, float value) {
    if (!limitBound(value)) return;
    std::lock_guard<std::recursive_mutex> lock(controlMapLock());
    // Setting a bound for a pair with no assignment does nothing.
    if (ControlAssignment* assignment = findAssignment(type, number, parameter)) assignment->maximum = value;
}

void ControlMap::setRangeMinimum(int type, int number, ParameterId parameter, float value) {
    if (!limitBound(value)) return;
    std::lock_guard<std::recursive_mutex> lock(controlMapLock());
    if (ControlAssignment* assignment = findAssignment(type, number, parameter)) assignment->minimum = value;
}

int ControlMap::controllerOf(ParameterId parameter) const {
    // Unlike the methods above, this lookup and the three after it do not take controlMapLock.
    const auto it = parameterIndex_.find(parameter);
    return it != parameterIndex_.end() ? it->second.number : -1;
}

int ControlMap::controlTypeOf(ParameterId parameter) const {
    const auto it = parameterIndex_.find(parameter);
    return it != parameterIndex_.end() ? it->second.type : kControlTypeNone;
}

bool ControlMap::isAssignedTo(int type, int number, ParameterId parameter) const {
    const auto it = parameterIndex_.find(parameter);
    return it != parameterIndex_.end() && it->second == ControlKey{type, number};
}

bool ControlMap::isAssigned(ParameterId parameter) const { return parameterIndex_.count(parameter) != 0; }

bool ControlMap::operator==(const ControlMap& other) const {
    // A parameter appears at most once, so equal sizes plus a match with the same range for every
    // entry mean the same assignments; id_ and name_ are not compared.
    if (assignments_.size() != other.assignments_.size()) return false;
    for (const auto& [key, assignment] : assignments_) {
        const ControlAssignment* match = other.findAssignment(key.type, key.number, assignment.parameter);
        if (match == nullptr || match->minimum != assignment.minimum || match->maximum != assignment.maximum)
            return false;
    }
    return true;
}

void ControlMap::copyContentsFrom(const ControlMap& other) {
    if (this == &other) return;
    // One global lock covers both maps, so other is read under it as well.
    std::lock_guard<std::recursive_mutex> lock(controlMapLock());
    assignments_ = other.assignments_;
    parameterIndex_ = other.parameterIndex_;
    id_ = other.id_;
    name_ = other.name_;
}

void ControlMap::requestAssignment(int type, int number, ParameterId parameter, float value) {
    // This is queue_'s producer side; processAssignments consumes the requests and applies them.
    queue_.push(AssignmentRequest{type, number, parameter, value});
}

void ControlMap::processControl(AssignedParameterTable& table, int type, int number, float value) {
    // If another thread holds the map lock, the message is dropped instead of waited on, so the
    // calling thread never blocks here.
    std::unique_lock<std::recursive_mutex> lock(controlMapLock(), std::try_to_lock);
    if (!lock.owns_lock()) return;
    const auto range = assignments_.equal_range(ControlKey{type, number});
    for (auto it = range.first; it != range.second; ++it) {
        const auto entry = table.find(it->second.parameter);
        if (entry == table.end()) continue;
        const ControlAssignment& assignment = it->second;
        // The value is mapped linearly into the assignment's range; with minimum 0.2, maximum 0.6
        // and value 0.5, the target is 0.4.
        entry->second.target = assignment.minimum + (assignment.maximum - assignment.minimum) * value;
        entry->second.pending = 1;
    }
}

// The request's value reaches only parameters already in the table: a newly learned parameter
// joins the table afterwards and follows its controller from the next message on.
void ControlMap::processAssignments(AssignedParameterTable& table) {
    AssignmentRequest request;
    while (queue_.pop(request)) {
        // A request for an unknown parameter is skipped.
        if (!add(request.type, request.number, request.parameter)) continue;
        processControl(table, request.type, request.number, request.value);
        // emplace leaves an existing table entry as it is.
        table.emplace(request.parameter, AssignedParameter{});
    }
}

ControlAssignment* ControlMap::findAssignment(int type, int number, ParameterId parameter) {
    const auto range = assignments_.equal_range(ControlKey{type, number});
    for (auto it = range.first; it != range.second; ++it)
        if (it->second.parameter == parameter) return &it->second;
    return nullptr;
}

const ControlAssignment* ControlMap::findAssignment(int type, int number, ParameterId parameter) const {
    // The const overload reuses the non-const search, which changes nothing.
    return const_cast<ControlMap*>(this)->findAssignment(type, number, parameter);
}

void ControlMap::eraseAssignment(ControlKey key, ParameterId parameter) {
    const auto range = assignments_.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second.parameter == parameter) {
            // Erasing invalidates it, so the loop stops at the one matching entry.
            assignments_.erase(it);
            break;
        }
    }
    // The index entry is erased even when no matching assignment was found.
    parameterIndex_.erase(parameter);
}

}  // namespace obel
