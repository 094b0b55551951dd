// MIDI control maps: which controller drives which parameters over which range, the table of
// assigned parameters that glide toward their controller's position, and the locks they share.
#pragma once

#include "controlmaps/CircularFifo.h"
#include "parameters/ParameterIds.h"
#include "platform/LockOrder.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace obel {

// Control types as the MIDI input numbers them.
constexpr int kControlTypeNone = 0;
constexpr int kControlTypeCC = 1;
constexpr int kControlTypeNrpn = 2;

// Control numbers: 0-127 for a CC, 128 + the 14-bit NRPN number for an NRPN.
constexpr int kNrpnControlBase = 128;
constexpr int kLastCCNumber = 127;
constexpr int kLastNrpnControlNumber = kNrpnControlBase + 16383;

struct ControlKey {
    int type = kControlTypeNone;
    int number = -1;
};
inline bool operator<(const ControlKey& a, const ControlKey& b) {
    return a.type != b.type ? a.type < b.type : a.number < b.number;
}
inline bool operator==(const ControlKey& a, const ControlKey& b) { return a.type == b.type && a.number == b.number; }

struct ControlAssignment {
    ParameterId parameter = -1;
    float minimum = 0.0f;
    float maximum = 1.0f;
};

// One assigned parameter's glide toward its controller's position.
struct AssignedParameter {
    std::int32_t pending = 0;  // non-zero while the value still moves toward the target
    float target = 0.0f;
    float current = 0.0f;
};
// Nodes are inserted and erased only on the UI thread under the binding lock; the audio thread
// only finds and updates entries.
using AssignedParameterTable = std::map<ParameterId, AssignedParameter>;

// Receives the smoothed values; implemented by the plug-in, which hands them to its set-parameter path.
class ControlMapHandler {
public:
    virtual void setParameterFromControl(ParameterId id, float value) = 0;

protected:
    ~ControlMapHandler() = default;
};

// Process-wide recursive locks. Order: binding lock, then the repository's own lock, then the map
// lock; all three are leaves (LockRank::Leaf): a holder takes no plug-in lock. The audio thread only
// ever tries them.
std::recursive_mutex& controlBindingLock();
std::recursive_mutex& controlMapLock();

class ControlMap;

class ControlMapInterface {
public:
    virtual void requestAssignment(int type, int number, ParameterId parameter, float value) = 0;
    virtual ~ControlMapInterface() = default;
    virtual void processControl(AssignedParameterTable& table, int type, int number, float value) = 0;
    virtual void processAssignments(AssignedParameterTable& table) = 0;
};

class SaveableInterface {
public:
    // False, with a one-line reason in `error`, when the file cannot be read or is not a valid
    // control map; the object is then left as it was.
    virtual bool load(const std::string& path, std::string& error) = 0;
    // Writes to a temporary file beside `path` and renames it over `path`. False on failure.
    virtual bool save(const std::string& path) const = 0;

protected:
    ~SaveableInterface() = default;
};

// Whether a configuration may name this parameter: every id the instrument keeps a value for.
bool isKnownControlParameter(ParameterId id);

class ControlMap : public ControlMapInterface, public SaveableInterface {
public:
    // A learned controller on its way from the audio thread to the UI thread.
    struct AssignmentRequest {
        std::int32_t type = kControlTypeNone;
        std::int32_t number = -1;
        std::int32_t parameter = -1;
        float value = 0.0f;  // 0 to 1
    };
    static constexpr std::uint32_t kRequestQueueSize = 16;
    using RequestQueue = CircularFifo<AssignmentRequest, kRequestQueueSize>;
    using Assignments = std::multimap<ControlKey, ControlAssignment>;

    ControlMap(int id = -1, std::string name = {}) : id_(id), name_(std::move(name)) {}
    ControlMap(const ControlMap&) = default;  // takes everything, queue contents included
    ControlMap& operator=(const ControlMap&) = default;
    ~ControlMap() override = default;

    // All under the map lock; UI thread.
    // A parameter has at most one controller: a different one replaces it (range back to 0..1), the
    // same one keeps its range. Ids the instrument does not know are refused (false).
    bool add(int type, int number, ParameterId parameter);
    void remove(ParameterId parameter);
    // Removes that parameter's assignment to that control, or with parameter -1 every assignment
    // of the control.
    void removeControl(int type, int number, ParameterId parameter);
    void clear();
    float rangeMaximum(int type, int number, ParameterId parameter) const;  // 1 when unassigned
    float rangeMinimum(int type, int number, ParameterId parameter) const;  // 0 when unassigned
    // Bounds are kept within 0..1, the value range of every parameter a controller may drive;
    // a value that is not a number changes nothing.
    void setRangeMaximum(int type, int number, ParameterId parameter, float value);
    void setRangeMinimum(int type, int number, ParameterId parameter, float value);

    // Without lock; UI thread, or under the map lock.
    int controllerOf(ParameterId parameter) const;   // control number, -1 when unassigned
    int controlTypeOf(ParameterId parameter) const;  // control type, 0 when unassigned
    bool isAssignedTo(int type, int number, ParameterId parameter) const;
    bool isAssigned(ParameterId parameter) const;
    std::string getName() const { return name_; }
    int getId() const { return id_; }
    void setId(int id) { id_ = id; }
    void setName(std::string name) { name_ = std::move(name); }
    const Assignments& assignments() const { return assignments_; }
    // Same assignments with the same ranges; ids and names are not compared.
    bool operator==(const ControlMap& other) const;

    // Takes the other map's assignments, id and name, keeping this map's own request queue (which
    // its audio-side producer may be filling). Under the map lock.
    void copyContentsFrom(const ControlMap& other);

    // Audio thread (learn): drops the request when the queue is full.
    void requestAssignment(int type, int number, ParameterId parameter, float value) override;
    // Audio thread: tries the map lock and drops the message when it is busy. Sets the target of
    // every table entry the control drives to min + (max - min) x value and marks it pending.
    void processControl(AssignedParameterTable& table, int type, int number, float value) override;
    // UI thread, under the binding lock: applies the queued requests in order.
    void processAssignments(AssignedParameterTable& table) override;
    RequestQueue& requestQueue() { return queue_; }

    bool load(const std::string& path, std::string& error) override;
    bool save(const std::string& path) const override;

private:
    ControlAssignment* findAssignment(int type, int number, ParameterId parameter);
    const ControlAssignment* findAssignment(int type, int number, ParameterId parameter) const;
    void eraseAssignment(ControlKey key, ParameterId parameter);

    Assignments assignments_;
    std::map<ParameterId, ControlKey> parameterIndex_;  // always holds the same assignments
    int id_;
    std::string name_;
    RequestQueue queue_;
};

}  // namespace obel
