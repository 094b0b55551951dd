// A process that opens the preferences file or the control folder as the plug-in does, makes the
// changes its arguments name and closes, for tests that run several at once or end one at a file
// operation (FileStepKill.cpp).
//
//   shared_files_probe preferences FILE [STEP]...
//       loads FILE, takes each step in turn and saves:
//       KEY VALUE                 sets the key
//       remove KEY                removes the key
//       wait                      as below
//   shared_files_probe configurations FOLDER [STEP]...
//       opens the control folder and takes each step in turn, then closes it (which writes):
//       learn NAME CC PARAMETER   MIDI learn of a CC for a parameter in the configuration NAME
//                                 (made when missing)
//       choose NAME               NAME becomes the current configuration
//       remove NAME               the configuration NAME is removed
//       wait                      prints "ready" and waits for a line on standard input
#include "controlmaps/ControlMapBinding.h"
#include "controlmaps/ControlMapRepository.h"
#include "platform/gui/PreferencesManager.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: shared_files_probe preferences FILE [KEY VALUE | remove KEY | wait]...\n"
                 "       shared_files_probe configurations FOLDER [learn NAME CC PARAMETER | choose NAME |"
                 " remove NAME | wait]...\n");
    return 2;
}

void waitForALine() {
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
}

int preferences(int count, char** arguments) {
    const juce::ScopedJuceInitialiser_GUI messageManager;
    obel::jucePreferencesManagerImplementation store;
    store.load(arguments[0]);
    for (int i = 1; i < count; ++i) {
        const std::string step = arguments[i];
        if (step == "wait") {
            waitForALine();
        } else if (step == "remove" && i + 1 < count) {
            store.removeValue(arguments[++i]);
        } else if (i + 1 < count) {
            store.setValue(arguments[i], arguments[i + 1]);
            ++i;
        } else {
            return usage();
        }
    }
    return store.save() ? 0 : 1;
}

void select(obel::ControlMapBinding& binding, const std::string& name) {
    if (binding.findConfiguration(name) != nullptr)
        binding.selectConfiguration(name);
    else
        binding.createConfiguration(name);
}

int configurations(int count, char** arguments) {
    obel::ControlMapRepository::Reference repository = obel::ControlMapRepository::instance();
    repository->setFolder(arguments[0]);
    obel::ControlMapBinding binding;
    for (int i = 1; i < count; ++i) {
        const std::string step = arguments[i];
        if (step == "learn" && i + 3 < count) {
            select(binding, arguments[i + 1]);
            binding.selectParameter(std::atoi(arguments[i + 3]));
            binding.setLearning(true);
            binding.learn(obel::kControlTypeCC, std::atoi(arguments[i + 2]), 0.5f);
            binding.processAssignments();
            binding.setLearning(false);
            i += 3;
        } else if (step == "choose" && i + 1 < count) {
            select(binding, arguments[++i]);
            binding.markCurrentInRepository();
        } else if (step == "remove" && i + 1 < count) {
            select(binding, arguments[++i]);
            binding.removeCurrentConfiguration();
        } else if (step == "wait") {
            waitForALine();
        } else {
            return usage();
        }
    }
    return 0;
}

}  // namespace

int main(int count, char** arguments) {
    if (count < 3) return usage();
    const std::string kind = arguments[1];
    if (kind == "preferences") return preferences(count - 2, arguments + 2);
    if (kind == "configurations") return configurations(count - 2, arguments + 2);
    return usage();
}
