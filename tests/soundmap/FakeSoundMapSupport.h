// A stand-in for the plug-in behind the Sound MAP: a list of presets with names, categories and one
// program each, every call recorded with the process lock's count at that moment.
#pragma once

#include "presets/ProcessLock.h"
#include "soundmap/ISoundMapSupport.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace obel::test {

struct FakePreset {
    std::string name;
    std::string bank;
    int category;
    float level;  // the value of every map parameter of its program
};

class FakeSoundMapSupport : public ISoundMapSupport {
public:
    explicit FakeSoundMapSupport(std::vector<FakePreset> presets) : presets(std::move(presets)) {}

    // Three map parameters with weights 2, 0 and 3.
    static constexpr int kMapParameters[] = {0, 7, 1000};

    std::vector<FakePreset> presets;
    std::string failingCall;                  // the call that throws, by name
    bool failingCallRunsOutOfMemory = false;  // it throws std::bad_alloc rather than std::runtime_error
    std::chrono::milliseconds loadTime{0};    // each selectPreset and getPresetProgram takes this long
    mutable std::mutex recordMutex;
    std::vector<std::string> calls;  // "name id" per call
    std::vector<int> lockCounts;     // the lock's count at each call
    std::atomic<int> loadsDone{0};

    // The ids of the calls of one name, in order.
    std::vector<int> callsNamed(const std::string& name) const {
        std::vector<int> ids;
        for (const std::string& call : calls)
            if (call.rfind(name + " ", 0) == 0) ids.push_back(std::stoi(call.substr(name.size() + 1)));
        return ids;
    }

    bool noMapParameters = false;
    int morphMode = 0;           // what getMorphMode answers for every parameter
    int presetsPastIdRange = 0;  // presets of the library that the walk passes over

    int nextMapParameter(int index) override {
        if (noMapParameters) return -1;
        if (index < 0) return kMapParameters[0];
        for (std::size_t k = 0; k + 1 < std::size(kMapParameters); ++k)
            if (kMapParameters[k] == index) return kMapParameters[k + 1];
        return -1;
    }
    float getParameterWeight(int index) override { return index == 0 ? 2.0f : index == 1000 ? 3.0f : 0.0f; }
    bool isLiveMorphParameter(int index) override { return index >= 0 && index < 549; }
    int getMorphMode(int) override { return morphMode; }
    ProgramRecord* getDefaultProgram(ProgramRecord* block) override { return block; }
    ProgramRecord* getCurrentProgram(ProgramRecord* block) override {
        record("getCurrentProgram", current);
        std::memcpy(block, &currentLevel, sizeof currentLevel);  // the level in the block's first word
        return block;
    }
    void setCurrentProgram(const ProgramRecord*) override { record("setCurrentProgram", -1); }
    // The preset's level in the block's first word; the current program stays.
    ProgramRecord* getPresetProgram(int id, ProgramRecord* block) override {
        record("getPresetProgram", id);
        if (loadTime.count() > 0) std::this_thread::sleep_for(loadTime);
        std::memcpy(block, &at(id).level, sizeof(float));
        ++loadsDone;
        return block;
    }
    std::vector<std::pair<int, float>> liveValues;  // setParameterValue without a block
    void getParameterVector(std::vector<float>& values, const ProgramRecord* block) override {
        record("getParameterVector", current);
        for (int id = nextMapParameter(-1); id >= 0; id = nextMapParameter(id))
            values.push_back(getParameterValue(id, block) * getParameterWeight(id));
    }
    void getMatrixVector(std::vector<float>&, const ProgramRecord*) override { record("getMatrixVector", current); }
    void notifyPresetChanged() override { record("notifyPresetChanged", -1); }
    void closeMapWindow() override { record("closeMapWindow", -1); }
    float getParameterValue(int, const ProgramRecord* block) override {
        float level = 0.0f;
        std::memcpy(&level, block, sizeof level);
        return level;
    }
    // Into a block: its first word holds the value of every parameter.
    void setParameterValue(int index, ProgramRecord* block, float value) override {
        if (block != nullptr)
            std::memcpy(block, &value, sizeof value);
        else {
            record("setParameterValue", index);
            liveValues.emplace_back(index, value);
        }
    }
    int nextPreset(int id) override {
        record("nextPreset", id);
        const int next = id < 0 ? 0 : id - 1001001 + 1;
        return next < static_cast<int>(presets.size()) ? 1001001 + next : -1;
    }
    int countPresetsPastIdRange() override {
        record("countPresetsPastIdRange", -1);
        return presetsPastIdRange;
    }
    void selectPreset(int id) override {
        record("selectPreset", id);
        if (loadTime.count() > 0) std::this_thread::sleep_for(loadTime);
        current = id;
        currentLevel = at(id).level;
        ++loadsDone;
    }
    std::string getPresetName(int id) override {
        record("getPresetName", id);
        return namesOf(id).name;
    }
    std::string getBankName(int id) override {
        record("getBankName", id);
        return namesOf(id).bank;
    }
    int getPresetCategory(int id) override {
        record("getPresetCategory", id);
        return namesOf(id).category;
    }
    std::string getPresetCachePath() override { return "save\\presetCache.dat"; }
    std::string getMapBackgroundPath(bool) override { return "save\\mapBackground.png"; }
    ProcessLockImpl& getProcessLock() override { return lock; }
    const PathSettings& getPathSettings() const override { return settings; }
    std::string getLibraryVersion() override { return libraryVersion; }

    ProcessLockImpl lock;
    PathSettings settings;
    std::string libraryVersion = "1";  // a test that changes `presets` changes it too

private:
    const FakePreset& at(int id) const { return presets.at(static_cast<std::size_t>(id - 1001001)); }
    // The names of an id that names none of the presets are the plug-in's library's answer there.
    const FakePreset& namesOf(int id) const {
        static const FakePreset kNone{"Error", "Error", 0, 0.0f};
        const int k = id - 1001001;
        return k >= 0 && k < static_cast<int>(presets.size()) ? presets[static_cast<std::size_t>(k)] : kNone;
    }
    void record(const char* name, int id) {
        {
            std::lock_guard<std::mutex> guard(recordMutex);
            calls.push_back(std::string(name) + " " + std::to_string(id));
            lockCounts.push_back(lock.count());
        }
        if (failingCall != name) return;
        if (failingCallRunsOutOfMemory) throw std::bad_alloc();
        throw std::runtime_error(name);
    }

    int current = -1;
    float currentLevel = 0.0f;
};

// n presets named "Preset<k>" in bank "Bank", category k mod 12, level k / n.
inline std::vector<FakePreset> fakeLibrary(int n) {
    std::vector<FakePreset> list;
    for (int k = 0; k < n; ++k)
        list.push_back({"Preset" + std::to_string(k), "Bank", k % 12, static_cast<float>(k) / static_cast<float>(n)});
    return list;
}

// The same library under the names that the window tests' cache files give it: "P<k>" in bank "B".
inline std::vector<FakePreset> fakeLibraryOfShortNames(int n) {
    std::vector<FakePreset> list = fakeLibrary(n);
    for (std::size_t k = 0; k < list.size(); ++k) {
        list[k].name = "P" + std::to_string(k);
        list[k].bank = "B";
    }
    return list;
}

}  // namespace obel::test
