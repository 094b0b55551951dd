// Modal questions answered from a script, each one recorded.
#pragma once

#include "soundmap/ModalUi.h"

#include <functional>
#include <string>
#include <vector>

namespace obel::test {

struct ScriptedModalUi : ModalUi {
    int menuAnswer = 0;
    bool okAnswer = true;
    bool buildAnswer = true;
    int dialogAnswer = 0;
    // Runs on the dialog's content before the answer (a user editing it).
    std::function<void(juce::Component&)> editDialog;
    std::vector<std::string> asked;

    void showMessageBox(const juce::String& title, const juce::String&, const juce::String&) override {
        asked.push_back("message " + title.toStdString());
    }
    bool askOkCancel(const juce::String& title, const juce::String&) override {
        asked.push_back("ok/cancel " + title.toStdString());
        return okAnswer;
    }
    int showPopupMenu(const juce::PopupMenu& menu) override {
        juce::PopupMenu::MenuItemIterator items(menu);
        std::string texts;
        while (items.next()) texts += items.getItem().text.toStdString() + ";";
        asked.push_back("menu " + texts);
        return menuAnswer;
    }
    int runDialog(juce::Component& content, const juce::String& title, juce::Component*) override {
        asked.push_back("dialog " + title.toStdString());
        if (editDialog) editDialog(content);
        return dialogAnswer;
    }
    bool runMapBuilder(ISoundMapSupport&) override {
        asked.push_back("build");
        return buildAnswer;
    }
};

}  // namespace obel::test
