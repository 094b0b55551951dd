// An instrument for widgets under test: parameter values in a map, every call the widgets make
// logged as a line of text, and the answers a test may script (texts, learning, knob mode, popups,
// differing voices).
#pragma once

#include "gui/widgets/GuiInterface.h"
#include "gui/widgets/InstrumentInterface.h"

#include <map>
#include <string>
#include <vector>

namespace obel::test {

class RecordingInstrument : public InstrumentInterface {
public:
    // The member gui is already constructed when the body runs, so its address can be installed
    // here; it lives exactly as long as the instrument.
    RecordingInstrument() : InstrumentInterface(nullptr) { setGuiInterface(&gui); }

    // Logged as "set <id> <value>".
    void setParameter(int id, float value) override {
        values[id] = value;
        // std::to_string prints six decimals, so setting 0.5 on id 3 logs "set 3 0.500000".
        log.push_back("set " + std::to_string(id) + " " + std::to_string(value));
    }
    // Checking count first keeps a read from inserting into values; an id never set reads 0.
    float getParameter(int id) override { return values.count(id) ? values[id] : 0.0f; }
    void getSelectionValue(int id, float& value, bool& differs) override {
        value = getParameter(id);
        // Whether voices differ is the same scripted answer for every id.
        differs = voicesDiffer;
    }
    std::string getParameterName(int id) override { return "Name " + std::to_string(id); }
    std::string getParameterText(int id) override { return texts.count(id) ? texts[id] : ""; }
    bool isParameterAssignable(int) override { return true; }
    void playNote(int note, int velocity, int channel) override {
        log.push_back("on " + std::to_string(note) + " " + std::to_string(velocity) + " " + std::to_string(channel));
    }
    // Only the key is logged; the release velocity is dropped.
    void releaseNote(int note, int) override { log.push_back("off " + std::to_string(note)); }
    // Edits are logged in the order they come and are always accepted.
    bool beginEdit(int id) override {
        log.push_back("begin " + std::to_string(id));
        return true;
    }
    bool endEdit(int id) override {
        log.push_back("end " + std::to_string(id));
        return true;
    }
    // Control assignments are accepted without a log line; every id reports type 0, number -1 and
    // a range of 0 to 1.
    void assignControl(int, int, int) override {}
    void removeControlAssignment(int) override {}
    int getAssignedControlType(int) override { return 0; }
    int getAssignedControlNumber(int) override { return -1; }
    void setAssignmentMinimum(float) override {}
    void setAssignmentMaximum(float) override {}
    float getAssignmentMinimum(int, int, int) override { return 0; }
    float getAssignmentMaximum(int, int, int) override { return 1; }
    bool isLearning() override { return learning; }
    // Starting learning is logged, but isLearning answers only the scripted learning flag, so it
    // does not turn true here.
    void startLearning(int id) override { log.push_back("learn " + std::to_string(id)); }
    void stopLearning() override {}
    AMidiLearnWindow* openMidiLearnWindow(AComponent*, int id, int) override {
        log.push_back("learn window " + std::to_string(id));
        return nullptr;
    }
    AMidiLearnWindow* openMidiLearnWindow(AComponent* widget, int id) override {
        // Forwards with -1 so both overloads log the same line and answer nullptr.
        return openMidiLearnWindow(widget, id, -1);
    }
    void closeMidiLearnWindow() override {}
    int getKnobMode() override { return knobMode; }
    bool isHoverPopupEnabled() override { return true; }
    bool isClickPopupEnabled() override { return clickPopups; }

    GuiInterface gui;
    std::map<int, float> values;
    std::map<int, std::string> texts;
    std::vector<std::string> log;
    bool learning = false;
    int knobMode = 2;
    bool clickPopups = false;
    bool voicesDiffer = false;
};

}  // namespace obel::test
