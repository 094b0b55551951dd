// Modal questions answered from a script, each one recorded. The asynchronous ones are answered from
// the message loop, as JUCE's are, and only while the asker holds the question.
#pragma once

#include "soundmap/ModalUi.h"

#include <functional>
#include <memory>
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
    // The text of each message box, in order.
    std::vector<std::string> messages;
    // How many asynchronous questions get their answer (negative: all); the one after stays open.
    int answersLeft = -1;
    // Questions whose asker let them go before their answer came.
    int abandoned = 0;

    void showMessageBox(const juce::String& title, const juce::String& message, const juce::String&) override {
        asked.push_back("message " + title.toStdString());
        messages.push_back(message.toStdString());
    }
    int showPopupMenu(const juce::PopupMenu& menu) override {
        asked.push_back("menu " + itemTexts(menu));
        return menuAnswer;
    }
    int runDialog(juce::Component& content, const juce::String& title, juce::Component*) override {
        asked.push_back("dialog " + title.toStdString());
        if (editDialog) editDialog(content);
        return dialogAnswer;
    }
    std::unique_ptr<Pending> showPopupMenuAsync(const juce::PopupMenu& menu, std::function<void(int)> answer) override {
        asked.push_back("menu " + itemTexts(menu));
        return answerLater([answer, chosen = menuAnswer] { answer(chosen); });
    }
    std::unique_ptr<Pending> askOkCancelAsync(const juce::String& title, const juce::String&,
                                              std::function<void(bool)> answer) override {
        asked.push_back("ok/cancel " + title.toStdString());
        return answerLater([answer, ok = okAnswer] { answer(ok); });
    }
    std::unique_ptr<Pending> showMessageBoxAsync(const juce::String& title, const juce::String& message,
                                                 const juce::String&, std::function<void()> dismissed) override {
        asked.push_back("message " + title.toStdString());
        messages.push_back(message.toStdString());
        return answerLater(std::move(dismissed));
    }
    std::unique_ptr<Pending> startMapBuilder(ISoundMapSupport&, std::function<void(bool)> ended) override {
        asked.push_back("build");
        return answerLater([ended, built = buildAnswer] { ended(built); });
    }

private:
    struct Held : Pending {
        explicit Held(int& abandoned) : abandoned(abandoned) {}
        ~Held() override {
            if (!*answered) ++abandoned;
            *alive = false;
        }
        int& abandoned;
        std::shared_ptr<bool> alive = std::make_shared<bool>(true);
        std::shared_ptr<bool> answered = std::make_shared<bool>(false);
    };

    std::unique_ptr<Pending> answerLater(std::function<void()> answer) {
        auto held = std::make_unique<Held>(abandoned);
        if (answersLeft == 0) return held;
        if (answersLeft > 0) --answersLeft;
        juce::MessageManager::callAsync([alive = held->alive, answered = held->answered, answer] {
            if (!*alive) return;
            *answered = true;
            answer();
        });
        return held;
    }
    static std::string itemTexts(const juce::PopupMenu& menu) {
        juce::PopupMenu::MenuItemIterator items(menu);
        std::string texts;
        while (items.next()) texts += items.getItem().text.toStdString() + ";";
        return texts;
    }
};

}  // namespace obel::test
