// Test support for the set-parameter dispatcher: a recording host, an engine-call recorder with a
// routing table that behaves like the engine's, and a fixture with an initialised engine.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/SynthEngine.h"
#include "plugin/ParameterDispatcher.h"
#include "parameters/ProgramRecord.h"

namespace obel::test {

// Routes as the engine keeps them: per destination and voice up to six cells (summing
// destinations) or one; connect fills the first free cell, disconnect of source -1 clears the row.
class RouteTable {
public:
    RouteTable() {
        for (auto& destination : cells_)
            for (auto& row : destination) std::fill(std::begin(row), std::end(row), -1);
        // The audio defaults of the engine's init: each oscillator straight into its amplifier.
        for (int voice = 0; voice < kDispatcherVoiceCount; ++voice) {
            connect(0, 57, voice);
            connect(3, 64, voice);
        }
    }

    static int inputCount(int destination) {
        static const int kSumming[] = {2,  5,  6,  10, 13, 14, 17, 18, 25, 26, 33, 34, 41,  42, 53,
                                       54, 55, 56, 63, 70, 72, 73, 74, 75, 82, 83, 84, 85,  86, 87,
                                       88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101};
        if (destination < 0 || destination >= kRoutingDestinationCount) return 0;
        return std::find(std::begin(kSumming), std::end(kSumming), destination) != std::end(kSumming) ? 6 : 1;
    }

    bool connect(int source, int destination, int voice) {
        if (source < 0) return false;
        for (int cell = 0; cell < inputCount(destination); ++cell) {
            if (cells_[destination][voice][cell] < 0) {
                cells_[destination][voice][cell] = source;
                return true;
            }
        }
        failedConnects_++;
        return false;
    }

    void disconnect(int destination, int source, int voice) {
        if (destination < 0) return;
        for (int cell = 0; cell < inputCount(destination); ++cell) {
            int& held = cells_[destination][voice][cell];
            if ((source == -1 && held >= 0) || held == source) held = -1;
        }
    }

    std::vector<int> sources(int destination, int voice) const {
        std::vector<int> found;
        for (int cell = 0; cell < inputCount(destination); ++cell)
            if (cells_[destination][voice][cell] >= 0) found.push_back(cells_[destination][voice][cell]);
        return found;
    }

    int failedConnects() const { return failedConnects_; }
    // The same sources into every destination of every voice; the cells of a summing destination
    // may hold them in another order.
    bool sameRoutes(const RouteTable& other) const {
        for (int destination = 0; destination < kRoutingDestinationCount; ++destination) {
            for (int voice = 0; voice < kDispatcherVoiceCount; ++voice) {
                std::vector<int> mine = sources(destination, voice), theirs = other.sources(destination, voice);
                std::sort(mine.begin(), mine.end());
                std::sort(theirs.begin(), theirs.end());
                if (mine != theirs) return false;
            }
        }
        return true;
    }

private:
    int cells_[kRoutingDestinationCount][kDispatcherVoiceCount][kRoutingCellCount];
    int failedConnects_ = 0;
};

// The sources the engine's own routing table holds for a destination and voice, sorted.
inline std::vector<int> engineSources(const SynthEngine& engine, int destination, int voice) {
    std::vector<int> found;
    for (int cell = 0; cell < kRoutingCellCount; ++cell) {
        const int source = engine.routingCell(destination, voice, cell);
        if (source >= 0) found.push_back(source);
    }
    std::sort(found.begin(), found.end());
    return found;
}

struct RecordedCommand {
    EngineCommandCode code;
    EngineCommand command;
};

class EngineCallRecorder : public EngineCallObserver {
public:
    void onCommand(const EngineCommand& command, EngineCommandCode code) override {
        if (keepCommands) commands.push_back({code, command});
    }
    void onConnect(int source, int destination, int voice) override {
        ++routingCalls;
        routes.connect(source, destination, voice);
    }
    void onDisconnect(int destination, int source, int voice) override {
        ++routingCalls;
        routes.disconnect(destination, source, voice);
    }

    std::vector<RecordedCommand> withCode(EngineCommandCode code) const {
        std::vector<RecordedCommand> found;
        for (const RecordedCommand& c : commands)
            if (c.code == code) found.push_back(c);
        return found;
    }
    const EngineCommand& last(EngineCommandCode code) const {
        for (auto it = commands.rbegin(); it != commands.rend(); ++it)
            if (it->code == code) return it->command;
        ADD_FAILURE() << "no command " << code;
        static EngineCommand none{};
        return none;
    }
    std::vector<int> voicesOf(EngineCommandCode code) const {
        std::vector<int> voices;
        for (const RecordedCommand& c : withCode(code)) voices.push_back(c.command.voice);
        return voices;
    }
    void clear() {
        commands.clear();
        routingCalls = 0;
    }

    bool keepCommands = true;
    std::vector<RecordedCommand> commands;
    RouteTable routes;
    int routingCalls = 0;
};

class FakeDispatcherHost : public DispatcherHost {
public:
    void notifyEditor(ParameterId id, float value) override {
        if (keepEditorCalls) editor.emplace_back(id, value);
    }
    void reportAutomation(ParameterId id, float value) override { automation.emplace_back(id, value); }
    PresetSelection presetSelection() override { return selection; }
    void setPresetSelection(const PresetSelection& s) override { selection = s; }
    int subBankCount(int) override { return subBanks; }
    int presetCount(int, int) override { return presets; }
    void requestProgramLoad() override { ++loads; }
    ProgramPathNames programPathNames() override { return {bank.c_str(), subBank.c_str(), preset.c_str()}; }
    void reportArpeggiatorState(bool playing) override { arpeggiatorReports.push_back(playing); }

    bool keepEditorCalls = true;
    std::vector<std::pair<ParameterId, float>> editor;
    std::vector<std::pair<ParameterId, float>> automation;
    PresetSelection selection;
    int subBanks = 4;
    int presets = 5;
    int loads = 0;
    std::string bank = "Bank", subBank = "Sub", preset = "Preset";
    std::vector<bool> arpeggiatorReports;
};

// A dispatcher over an initialised engine and a default record; every engine call is recorded.
class DispatcherFixture : public ::testing::Test {
protected:
    DispatcherFixture() {
        EngineCommand init{};
        init.sampleRate = 44100.0f;
        init.count = 2;
        engine.init(init);
        dispatcher.setObserver(&recorder);
    }
    ~DispatcherFixture() override { engine.free(); }

    // Sets the eight patch numbers (each rebuild re-applies everything) and forgets the calls.
    void setPatchNumbers(const std::vector<int>& patches) {
        for (int voice = 0; voice < kDispatcherVoiceCount; ++voice)
            dispatcher.setParameter(kPatchNumberFirstId + voice, static_cast<float>(patches[voice]));
        recorder.clear();
        host.editor.clear();
    }
    void set(ParameterId id, float value) { dispatcher.setParameter(id, value); }
    // The engine's routing table agrees with the recorded routes on the given destinations.
    void expectEngineRoutes(const std::vector<int>& destinations) {
        for (int destination : destinations) {
            for (int voice = 0; voice < kDispatcherVoiceCount; ++voice) {
                std::vector<int> recorded = recorder.routes.sources(destination, voice);
                std::sort(recorded.begin(), recorded.end());
                EXPECT_EQ(engineSources(engine, destination, voice), recorded) << destination << " voice " << voice;
            }
        }
    }
    float stored(ParameterId id) const { return dispatcher.readParameter(id); }

    SynthEngine engine;
    ProgramRecord record = makeDefaultProgramRecord();
    FakeDispatcherHost host;
    EngineCallRecorder recorder;
    ParameterDispatcher dispatcher{engine, host, &record, 1};
};

}  // namespace obel::test
