// Entry of the window tests: JUCE's GUI runs on this thread, on the display the test runner gives.
#include "tools/xerrors/XErrorReport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // As a host does: an X error (a window manager's frame that went with a closed window, asked
    // about a moment later) is reported and the tests go on; Xlib's own handler would end them.
    obel::xerrors::reportXErrors();
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
