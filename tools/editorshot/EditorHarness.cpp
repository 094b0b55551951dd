// The headless editor harness.
#include "tools/editorshot/EditorHarness.h"

#include "entry/ObelvEditorFactory.h"
#include "gui/editor/ObelGuiInterface.h"
#include "gui/editor/ObelvEdit.h"
#include "gui/widgets/AFrame.h"
#include "gui/widgets/BitmapCache.h"
#include "platform/gui/DrawContext.h"
#include "platform/gui/Frame.h"
#include "platform/gui/OptionMenu.h"
#include "plugin/Obelv.h"
#include "plugin/PluginEntry.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <stdexcept>

namespace obel {

EditorHarness::EditorHarness() {
    {
        // The loading scope covers only the creation call; it closes at the inner brace before the
        // null check and attach run.
        vsthost::RecordingHost::LoadingScope scope(recorder);
        instance = createEffectInstance(&vsthost::RecordingHost::callback, kStereoVariant, makeObelvEdit);
    }
    // Throwing here means the destructor never runs, so no Close is dispatched through a null
    // instance.
    if (instance == nullptr) throw std::runtime_error("the plug-in could not be made");
    recorder.attach(instance->getAeffect());
    // Widgets read time from the atomic counter, which moves only through idle and advance; the
    // destructor clears the clock because this lambda captures this.
    setMillisecondClock([this] { return clock.load(); });
}

EditorHarness::~EditorHarness() {
    // As a host's close: the plug-in closes an editor still open.
    instance->getAeffect()->dispatcher(instance->getAeffect(), static_cast<int32_t>(vst2::EffectOpcode::Close), 0, 0,
                                       nullptr, 0.0f);
    setMillisecondClock({});
}

// Casts whatever editor the instance holds to ObelvEdit; the instance is made with makeObelvEdit.
ObelvEdit& EditorHarness::editor() { return *static_cast<ObelvEdit*>(instance->getEditor()); }

// When the headless open fails, no idle is run and the caller gets false.
bool EditorHarness::open() {
    if (!editor().openHeadless()) return false;
    idle();
    return true;
}

void EditorHarness::close() { editor().close(); }

// The clock moves before idleNow, so the idle already sees the new time.
void EditorHarness::idle(int stepMs) {
    clock += stepMs;
    editor().idleNow();
}

// Time passes in whole 10 ms steps and rounds up: advance(25) idles at passed 0, 10 and 20, so 30
// ms pass; advance(0) or a negative value does nothing.
void EditorHarness::advance(int ms) {
    for (int passed = 0; passed < ms; passed += kIdleStepMs) idle(kIdleStepMs);
}

namespace {

// The entry a shown menu highlights, kept per open menu.
gui::OptionMenu* steeredMenu = nullptr;
// File-scope state: it carries over between run calls and is shared by every harness in the
// process.
int highlighted = -1;

// A change of open menu resets the highlight to -1. Down and Up scan from the next index and skip
// disabled entries and separators, leaving the highlight unchanged when nothing usable is found.
// From -1, Down starts at 0, but Up starts at -2 and finds nothing. Return with a highlight
// chooses highlighted + 1; Escape, or Return with no highlight, chooses 0. steeredMenu is cleared
// before choosing, so the next key starts over.
void steerMenu(AFrame* frame, const std::string& key) {
    gui::OptionMenu* menu = frame != nullptr ? frame->getOpenMenu() : nullptr;
    if (menu != steeredMenu) {
        steeredMenu = menu;
        highlighted = -1;
    }
    if (menu == nullptr) return;
    const int count = menu->getEntryCount();
    auto usable = [&](int i) { return menu->getEntry(i).enabled && !menu->getEntry(i).separator; };
    if (key == "Down" || key == "Up") {
        const int direction = key == "Down" ? 1 : -1;
        for (int i = highlighted + direction; i >= 0 && i < count; i += direction)
            if (usable(i)) {
                highlighted = i;
                break;
            }
    } else if (key == "Return" && highlighted >= 0) {
        steeredMenu = nullptr;
        menu->chooseItem(highlighted + 1);
    } else if (key == "Escape" || key == "Return") {
        steeredMenu = nullptr;
        menu->chooseItem(0);
    }
}

}  // namespace

bool EditorHarness::run(const std::vector<vsthost::ScriptStep>& steps, std::string& error) {
    using Kind = vsthost::ScriptStep::Kind;
    // Buttons pressed at the last Down are kept, so Move steps between Down and Up report them as
    // a drag.
    int32_t held = 0;
    for (const vsthost::ScriptStep& step : steps) {
        const gui::Point at{step.x, step.y};
        switch (step.kind) {
            case Kind::Move: editor().withEditor([&](ObelvEdit& e) { e.getFrame()->mouseMoved(at, held); }); break;
            case Kind::Down:
                held = step.buttons;
                editor().withEditor([&](ObelvEdit& e) { e.getFrame()->mouseDown(at, held); });
                break;
            case Kind::Up:
                // Up reports the step's own buttons, not the held ones, and then clears held.
                editor().withEditor([&](ObelvEdit& e) { e.getFrame()->mouseUp(at, step.buttons); });
                held = 0;
                break;
            case Kind::Click:
                editor().withEditor([&](ObelvEdit& e) {
                    e.getFrame()->mouseDown(at, step.buttons);
                    e.getFrame()->mouseUp(at, step.buttons);
                });
                break;
            case Kind::Wheel:
                editor().withEditor([&](ObelvEdit& e) { e.getFrame()->mouseWheel(at, step.amount, 0); });
                break;
            case Kind::NoteOn:
            // Both kinds make the same call with the step's key and velocity.
            case Kind::NoteOff: instance->noteOnOff(step.key, step.velocity, 0); break;
            case Kind::Controller: {
                vst2::VstMidiEvent event{};
                event.type = vst2::event_type::Midi;
                event.byteSize = sizeof event;
                // Status byte 0xB0 is a MIDI control change on channel 1; the step's key is the
                // controller number and its velocity the value.
                event.midiData[0] = static_cast<char>(0xB0);
                event.midiData[1] = static_cast<char>(step.key);
                event.midiData[2] = static_cast<char>(step.velocity);
                // A one-entry event list is built in an aligned stack buffer; both it and the
                // event only live until processEvents returns.
                alignas(vst2::VstEvents) unsigned char list[vst2::vstEventsSize(1)];
                auto* events = reinterpret_cast<vst2::VstEvents*>(list);
                events->numEvents = 1;
                events->reserved = 0;
                events->events[0] = reinterpret_cast<vst2::VstEvent*>(&event);
                instance->processEvents(events);
                break;
            }
            case Kind::Type:
            case Kind::Screen:
            case Kind::Chunk:
            case Kind::Restore:
            case Kind::Program:
            case Kind::Window:
            case Kind::Close:
            case Kind::Gone:
            case Kind::AwaitOutput:
            case Kind::AwaitFile:
            case Kind::GoneFile:
            case Kind::Unloaded:
            case Kind::Threads:
            case Kind::CloseEditor:
            case Kind::CloseInstance:
                // These steps need a real window or host process, so the whole run stops at the
                // first one and reports its script line.
                error = "line " + std::to_string(step.line) + ": keys and windows need the windowed host";
                return false;
            case Kind::Set:  // as a host sets it: host parameters only
                // Goes through the AEffect entry, as a host would, and not through the plug-in's
                // own setParameter.
                instance->getAeffect()->setParameter(instance->getAeffect(), step.id, step.amount);
                break;
            case Kind::Wait: advance(step.milliseconds); break;
            case Kind::Await: break;  // headless, a menu or window is open as soon as its click is played
            case Kind::Key:
                // The open menu (none is shown without a window) answers the keys as a shown one does:
                // down and up move the highlight over the enabled entries, return chooses, escape closes.
                editor().withEditor([&](ObelvEdit& e) { steerMenu(e.getFrameControl(), step.path); });
                break;
            case Kind::Shot: {
                // An idle without moving the clock, so pending redraws land before the render.
                idle(0);
                const auto image = shot();
                if (image == nullptr || !writePng(*image, step.path, error)) {
                    // When shot returns null, writePng is not called; the default message is used
                    // only if error is still empty.
                    if (error.empty()) error = "no editor to take a shot of";
                    error = "line " + std::to_string(step.line) + ": " + error;
                    return false;
                }
                break;
            }
        }
    }
    return true;
}

void EditorHarness::selectVoices(const std::vector<int>& voices) {
    editor().withEditor([&](ObelvEdit& e) {
        // Voices 0 to 7 are each set selected exactly when listed; listed numbers outside that
        // range have no effect.
        for (int v = 0; v < 8; ++v)
            e.getGuiInterface()->setVoiceSelected(v, std::find(voices.begin(), voices.end(), v) != voices.end());
    });
}

namespace {

class HarnessSweepTarget : public vsthost::SweepTarget {
public:
    explicit HarnessSweepTarget(EditorHarness& harness) : harness(harness) {}
    // The bool and the callback are ignored, and a script error from run is discarded; an idle
    // always follows, so the editor catches up before the sweep reads results.
    void perform(const std::vector<vsthost::ScriptStep>& steps, bool, const std::function<bool()>&) override {
        std::string error;
        harness.run(steps, error);
        harness.idle();
    }
    float hostParameter(int id) override {
        // Reads through the AEffect, the same path a host uses.
        vst2::AEffect* effect = harness.plugin().getAeffect();
        return effect->getParameter(effect, id);
    }
    std::vector<char> chunk() override {
        void* data = nullptr;
        // Copies the bytes out of the buffer the plug-in reports, so the returned vector holds its
        // own copy.
        const int32_t size = harness.plugin().getChunk(&data, false);
        return std::vector<char>(static_cast<char*>(data), static_cast<char*>(data) + size);
    }
    vsthost::RecordingHost& recorder() override { return harness.host(); }

private:
    EditorHarness& harness;
};

}  // namespace

std::vector<std::string> EditorHarness::sweep(const std::vector<vsthost::SweepControl>& controls,
                                              const std::vector<int>& voices, std::FILE* log) {
    // The voices are selected and an idle runs before the sweep, so the panel shows them when the
    // first control is tried.
    selectVoices(voices);
    idle();
    HarnessSweepTarget target(*this);
    return vsthost::runSweep(controls, voices, target, log);
}

std::unique_ptr<gui::OffscreenContext> EditorHarness::shot() { return editor().render(); }

bool EditorHarness::writePng(const gui::OffscreenContext& image, const std::string& path, std::string& error) {
    // The path is resolved against the current working directory.
    juce::File file(juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str())));
    // A JUCE FileOutputStream appends to an existing file, so the old file is deleted first.
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (!out.openedOk()) {
        error = "cannot write " + path;
        return false;
    }
    juce::PNGImageFormat png;
    if (!png.writeImageToStream(image.getImage(), out)) {
        error = "cannot encode " + path;
        return false;
    }
    return true;
}

}  // namespace obel
