// The base bridge: plain forwarding to the plug-in.
#include "gui/widgets/InstrumentInterface.h"

#include <cstring>

namespace obel {

// Goes through the automated path, so the host hears of GUI edits as well as the plug-in.
void InstrumentInterface::setParameter(int id, float value) { plugin->setParameterAutomated(id, value); }

float InstrumentInterface::getParameter(int id) { return plugin->getParameter(id); }

// The base has one value per id and no selection of several targets, so the value never differs.
void InstrumentInterface::getSelectionValue(int id, float& value, bool& differs) {
    value = getParameter(id);
    differs = false;
}

void InstrumentInterface::playNote(int note, int velocity, int channel) { plugin->noteOnOff(note, velocity, channel); }

// A release is sent as a note-on with velocity 0.
void InstrumentInterface::releaseNote(int note, int channel) { plugin->noteOnOff(note, 0, channel); }

std::string InstrumentInterface::getParameterName(int id) {
    // The plug-in's text is copied into a std::string before the next text call can overwrite the
    // shared buffer. A null pointer gives an empty string.
    const char* text = plugin->getParameterDisplayName(id);
    return text != nullptr ? text : "";
}

std::string InstrumentInterface::getParameterText(int id) {
    const char* text = plugin->getParameterText(id);
    return text != nullptr ? text : "";
}

bool InstrumentInterface::sizeWindow(int width, int height) { return plugin->sizeWindow(width, height); }

bool InstrumentInterface::isParameterAssignable(int id) { return plugin->isParameterAssignable(id); }

void InstrumentInterface::setControlParameter(int id) { plugin->selectLearnParameter(id); }

int InstrumentInterface::hostTypeOfVendor(const char* vendor) {
    struct Known {
        const char* prefix;
        int type;
    };
    // The table is searched in order, and the first matching prefix gives the type.
    static const Known known[] = {{"CorvaneAudioUnit", 1}, {"ProTools", 2},         {"Image-Line", 3},
                                  {"FXpansion Audio", 4},  {"DigitalPerformer", 5}, {"Logic", 6},
                                  {"Corvane Sondrel", 7}};
    for (const Known& k : known)
        if (std::strncmp(vendor, k.prefix, std::strlen(k.prefix)) == 0) return k.type;
    return 0;
}

int InstrumentInterface::getHostType() {
    // The buffer is zeroed and its last byte forced to the terminator. A plug-in that writes
    // nothing gives an empty text and type 0, and one that fills all 128 bytes still leaves a
    // terminated string.
    char vendor[128] = {};
    plugin->getHostVendorString(vendor, sizeof vendor);
    vendor[sizeof vendor - 1] = '\0';
    return hostTypeOfVendor(vendor);
}

bool InstrumentInterface::beginEdit(int id) { return plugin->beginEdit(id); }

bool InstrumentInterface::endEdit(int id) { return plugin->endEdit(id); }

}  // namespace obel
