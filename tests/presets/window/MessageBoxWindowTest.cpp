// The preset store's message boxes in JUCE's alert window on the display the test runner gives, in the
// plug-in's look: the lines a box shows are the lines its text was fitted into, none broken again, and a
// message too long for the box is shortened where it says least, marked, keeping what failed.
#include "platform/gui/CMapLookAndFeel.h"
#include "platform/gui/CutText.h"
#include "presets/CCPFileIO.h"
#include "presets/UserMessages.h"
#include "tools/xerrors/XErrorReport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace obel {
namespace {

// What a box showed while it waited for the player.
struct ShownBox {
    bool found = false;
    std::string title, text;  // the text it holds, its no-break blanks as blanks
    juce::Image picture;
    juce::Rectangle<int> bounds, screen, button;
};

std::string withBlanks(std::string text) {
    const std::string noBreak = "\xC2\xA0";
    for (std::size_t at = text.find(noBreak); at != std::string::npos; at = text.find(noBreak, at))
        text.replace(at, noBreak.size(), " ");
    return text;
}

// Reads the alert window that waits once it is there, then closes it as its button does.
class BoxReader : public juce::Timer {
public:
    explicit BoxReader(ShownBox& shown) : shown(shown) { startTimer(20); }
    ~BoxReader() override { stopTimer(); }

    void timerCallback() override {
        auto* box = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
        if (box == nullptr) return;
        stopTimer();
        shown.found = true;
        shown.title = box->getName().toStdString();
        // For screen readers the box keeps its title, ". " and the text it holds in a label of its own.
        for (auto* child : box->getChildren()) {
            if (auto* label = dynamic_cast<juce::Label*>(child)) {
                const std::string held = label->getText().toStdString(), head = shown.title + ". ";
                shown.text = withBlanks(held.rfind(head, 0) == 0 ? held.substr(head.size()) : held);
            }
            if (auto* button = dynamic_cast<juce::TextButton*>(child)) shown.button = button->getBounds();
        }
        shown.picture = box->createComponentSnapshot(box->getLocalBounds());
        shown.bounds = box->getScreenBounds();
        shown.screen = box->getParentMonitorArea();
        box->exitModalState(0);
    }

private:
    ShownBox& shown;
};

ShownBox showAndRead(const std::string& title, const std::string& message) {
    ShownBox shown;
    BoxReader reader(shown);
    showWarning(title, message);
    return shown;
}

// The box's title and text as the box draws them (90 pixels from its left edge, 10 below its top), each
// line of its text as one line, on the box's background.
juce::Image unbrokenPicture(const ShownBox& shown) {
    juce::LookAndFeel& look = juce::LookAndFeel::getDefaultLookAndFeel();
    juce::AttributedString text;
    text.append(juce::String::fromUTF8(shown.title.c_str()), look.getAlertWindowTitleFont());
    text.append("\n\n" + juce::String::fromUTF8(shown.text.c_str()), look.getAlertWindowMessageFont());
    text.setColour(look.findColour(juce::AlertWindow::textColourId));
    text.setJustification(juce::Justification::topLeft);
    text.setWordWrap(juce::AttributedString::none);
    juce::TextLayout layout;
    layout.createLayout(text, 1.0e6f);
    juce::Image picture(juce::Image::ARGB, shown.picture.getWidth(), shown.picture.getHeight(), true);
    juce::Graphics g(picture);
    g.fillAll(look.findColour(juce::AlertWindow::backgroundColourId));
    layout.draw(g, juce::Rectangle<float>(90.0f, 10.0f, static_cast<float>(picture.getWidth() - 100),
                                          static_cast<float>(picture.getHeight() - 10)));
    return picture;
}

// The pixels of the box's text, right of its icon and above its button, that differ from that picture.
int pixelsBrokenAgain(const ShownBox& shown) {
    const juce::Image expected = unbrokenPicture(shown);
    int differing = 0;
    for (int y = 10; y < shown.button.getY() - 4; ++y)
        for (int x = 120; x < shown.picture.getWidth() - 12; ++x) {
            const juce::Colour a = shown.picture.getPixelAt(x, y), b = expected.getPixelAt(x, y);
            if (std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) +
                    std::abs(a.getBlue() - b.getBlue()) >
                24)
                ++differing;
        }
    return differing;
}

// Where OBEL_BOX_PICTURES names a folder, the box's picture is kept there as NAME.png, to be looked at;
// answers its path (empty without).
std::string savePicture(const ShownBox& shown, const std::string& name) {
    const char* folder = std::getenv("OBEL_BOX_PICTURES");
    if (folder == nullptr) return {};
    juce::File file(juce::String::fromUTF8(folder) + "/" + juce::String::fromUTF8(name.c_str()) + ".png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(shown.picture, out);
    return file.getFullPathName().toStdString();
}

// A data folder of about 2,300 characters, in folders of 30.
std::string deepDataFolder() {
    std::string folder = "/home/player";
    for (int i = 0; folder.size() < 2300; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "/a_rather_long_folder_name_%03d", i);
        folder += name;
    }
    return folder;
}

// Messages of each kind a box shows, in lines fitted once: the box shows each line as it was fitted.
TEST(MessageBoxWindow, ShowsTheLinesItsTextWasFittedIntoNoneBrokenAgain) {
    const std::string deep = deepDataFolder() + "/Corvane/Obel V2/save/P1/B0/I1/Parametres";
    const struct {
        const char *name, *title;
        std::string message;
    } cases[] = {
        {"refused-blank", kNameRefusedTitle, typedNameRefusedMessage("preset", "My Pad", "it holds a blank")},
        {"refused-long", kNameRefusedTitle,
         typedNameRefusedMessage("sub-bank", "A_name_that_is_far_too_long_to_be_given", "it is 39 characters long")},
        {"saved-unproven", kSavedAsNewTitle, savedUnprovenMessage("preset", "Lead", "Zeta/Keys/Lead(1)")},
        {"saved-changed", kSavedAsNewTitle, savedChangedMessage("preset", "Bright", "Mine/Pads/Bright(1)")},
        {"saved-alike", kSavedAsNewTitle, savedBesideAlikeMessage("preset", "Aone", "My Bank/Pads One/Aone(1)")},
        {"save-deep", kSaveFailedTitle, saveFailureMessage(FileFailure{deep, ENOSPC, FailureOf::file})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ShownBox shown = showAndRead(c.title, c.message);
        ASSERT_TRUE(shown.found);
        const std::string picture = savePicture(shown, c.name);
        EXPECT_EQ(pixelsBrokenAgain(shown), 0) << "lines laid out again by the box " << picture << "\n" << shown.text;
        EXPECT_TRUE(shown.screen.contains(shown.bounds)) << "the box is whole on its screen";
    }
}

// A failure in a data folder of 2,300 characters: the box holds what failed and the file's name, the path
// shortened in its middle, marked there.
TEST(MessageBoxWindow, ShortensAMessageTooLongForTheBoxInThePathKeepingWhatFailed) {
    const std::string folder = deepDataFolder();
    const std::string path = folder + "/Corvane/Obel V2/save/P1/B0/I1/Parametres";
    const ShownBox shown =
        showAndRead(kSaveFailedTitle, saveFailureMessage(FileFailure{path, ENOSPC, FailureOf::file}));
    ASSERT_TRUE(shown.found);
    const std::string& text = shown.text;
    EXPECT_EQ(text.rfind("The preset was not saved: the disk is full.", 0), 0u) << text;
    // Its words, wherever its lines break (a path after a '/').
    const auto words = [](std::string text) {
        text.erase(std::remove_if(text.begin(), text.end(), [](char b) { return b == ' ' || b == '\n'; }), text.end());
        return text;
    };
    const std::string shownWords = words(text),
                      end = words("/Obel V2/save/P1/B0/I1/Parametres\" could not be written.");
    ASSERT_GE(shownWords.size(), end.size()) << text;
    EXPECT_EQ(shownWords.substr(shownWords.size() - end.size()), end) << text;
    EXPECT_NE(shownWords.find("\"/home/player/a_rather"), std::string::npos) << text;
    EXPECT_NE(shownWords.find(gui::kCutMark), std::string::npos) << "the cut is marked: " << text;
    EXPECT_LT(text.size(), folder.size()) << text;
}

}  // namespace
}  // namespace obel

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // As a host does: an X error is reported and the tests go on; Xlib's own handler would end them.
    obel::xerrors::reportXErrors();
    juce::ScopedJuceInitialiser_GUI gui;
    // The plug-in's look, which it makes JUCE's default while its windows may open.
    obel::CMapLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel(&look);
    const int result = RUN_ALL_TESTS();
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    return result;
}
