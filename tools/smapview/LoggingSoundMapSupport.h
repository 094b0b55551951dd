// Passes every Sound MAP call on to the plug-in and prints it with its arguments on stdout. The many
// per-parameter queries on the map's own program blocks are counted and printed as one line.
#pragma once

#include "soundmap/ISoundMapSupport.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace obel::smapview {

// Each override prints a line and then forwards to the wrapped object, so the line comes before
// the call's effects; the wrapped object must outlive this one.
class LoggingSoundMapSupport : public ISoundMapSupport {
public:
    explicit LoggingSoundMapSupport(ISoundMapSupport& plugin) : plugin(plugin) {}

    // Prints a line of the harness's own (actions, selections), after the pending count. Lines may
    // come from more than one thread.
    void note(const std::string& text) {
        std::lock_guard<std::mutex> oneLineAtATime(printing);
        // The live parameters of a drag come one by one between block queries: counted over the run.
        if (text.rfind("support setParameterValue", 0) != 0) flushCount();
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }

    int nextMapParameter(int index) override {
        // Counted instead of printed; the counter is atomic, so calls from any thread add to it
        // without the print lock.
        ++blockQueries;
        return plugin.nextMapParameter(index);
    }
    float getParameterWeight(int index) override {
        ++blockQueries;
        return plugin.getParameterWeight(index);
    }
    bool isLiveMorphParameter(int index) override {
        ++blockQueries;
        return plugin.isLiveMorphParameter(index);
    }
    int getMorphMode(int index) override {
        ++blockQueries;
        return plugin.getMorphMode(index);
    }
    ProgramRecord* getDefaultProgram(ProgramRecord* block) override {
        log("getDefaultProgram");
        return plugin.getDefaultProgram(block);
    }
    ProgramRecord* getCurrentProgram(ProgramRecord* block) override {
        log("getCurrentProgram");
        return plugin.getCurrentProgram(block);
    }
    void setCurrentProgram(const ProgramRecord* block) override {
        log("setCurrentProgram");
        plugin.setCurrentProgram(block);
    }
    ProgramRecord* getPresetProgram(int id, ProgramRecord* block) override {
        log("getPresetProgram " + std::to_string(id));
        return plugin.getPresetProgram(id, block);
    }
    void getParameterVector(std::vector<float>& values, const ProgramRecord* block) override {
        log("getParameterVector");
        plugin.getParameterVector(values, block);
    }
    void getMatrixVector(std::vector<float>& values, const ProgramRecord* block) override {
        log("getMatrixVector");
        plugin.getMatrixVector(values, block);
    }
    void notifyPresetChanged() override {
        log("notifyPresetChanged");
        plugin.notifyPresetChanged();
    }
    void closeMapWindow() override {
        log("closeMapWindow");
        plugin.closeMapWindow();
    }
    // A null block means the current program, which is printed with its index; a query on any
    // block is only counted.
    float getParameterValue(int index, const ProgramRecord* block) override {
        if (block != nullptr)
            ++blockQueries;
        else
            log("getParameterValue " + std::to_string(index) + " current");
        return plugin.getParameterValue(index, block);
    }
    void setParameterValue(int index, ProgramRecord* block, float value) override {
        if (block != nullptr)
            ++blockQueries;
        else
            log("setParameterValue " + std::to_string(index) + " current " + std::to_string(value));
        plugin.setParameterValue(index, block, value);
    }
    int nextPreset(int id) override {
        log("nextPreset " + std::to_string(id));
        return plugin.nextPreset(id);
    }
    int countPresetsPastIdRange() override {
        log("countPresetsPastIdRange");
        return plugin.countPresetsPastIdRange();
    }
    void selectPreset(int id) override {
        log("selectPreset " + std::to_string(id));
        plugin.selectPreset(id);
    }
    std::string getPresetName(int id) override {
        log("getPresetName " + std::to_string(id));
        return plugin.getPresetName(id);
    }
    std::string getBankName(int id) override {
        log("getBankName " + std::to_string(id));
        return plugin.getBankName(id);
    }
    int getPresetCategory(int id) override {
        log("getPresetCategory " + std::to_string(id));
        return plugin.getPresetCategory(id);
    }
    std::string getPresetCachePath() override {
        log("getPresetCachePath");
        return plugin.getPresetCachePath();
    }
    std::string getMapBackgroundPath(bool absolute) override {
        log(std::string("getMapBackgroundPath ") + (absolute ? "absolute" : "relative"));
        return plugin.getMapBackgroundPath(absolute);
    }
    ProcessLockImpl& getProcessLock() override {
        log("getProcessLock");
        return plugin.getProcessLock();
    }
    // Forwarded without a line, unlike the other calls that take no program block.
    const PathSettings& getPathSettings() const override { return plugin.getPathSettings(); }
    std::string getLibraryVersion() override {
        log("getLibraryVersion");
        return plugin.getLibraryVersion();
    }

private:
    void flushCount() {
        // exchange reads and resets the count in one step, so an increment from another thread
        // lands in this count or the next, never lost.
        if (const long counted = blockQueries.exchange(0); counted > 0)
            std::printf("  (%ld per-parameter queries on the map's program blocks)\n", counted);
    }
    // The "support " prefix is what note matches, so a live setParameterValue line leaves the
    // count pending.
    void log(const std::string& call) { note("support " + call); }

    ISoundMapSupport& plugin;
    // Held only inside note, which also prints the pending count, so a count and its following
    // line never interleave with another thread's lines.
    std::mutex printing;
    std::atomic<long> blockQueries{0};
};

}  // namespace obel::smapview
