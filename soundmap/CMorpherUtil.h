// The morph state shared by the map and the pad: four sources with their program blocks, the gesture,
// the arrows drawn while it goes on and the arrow of the last one.
#pragma once

#include "parameters/ProgramRecord.h"
#include "soundmap/CMorphEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace obel {

class ISoundMapSupport;
struct PresetMapEntry;

// Red arrows from each source to the cursor and a green one from the press point, over the canvas.
class CMorpherArrowsComponent : public juce::Component {
public:
    explicit CMorpherArrowsComponent(const std::array<juce::Point<float>, 4>& positions);
    void paint(juce::Graphics& g) override;

    int slotMask = 0;
    juce::Point<float> start, current;

private:
    const std::array<juce::Point<float>, 4>& positions;
};

// An arrow from `from` to `to`: a JUCE arrow to the midpoint and a line on to `to`.
void drawMorphArrow(juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, float thickness);

class CMorpherUtil {
public:
    static constexpr int kSlots = 4;
    static constexpr int kResult = 4;

    virtual ~CMorpherUtil();

    void attach(juce::Component& canvas, ISoundMapSupport& support);
    // Called by the owning view after JUCE's own handling of the same event.
    void startMorph(const juce::MouseEvent& e);
    void dragMorph(const juce::MouseEvent& e);
    void endMorph();
    void paintOverlay(juce::Graphics& g);

    // Weights from the point (owning view's pixels); the result block blended from the sources.
    void computeMorph(float x, float y);
    // The result as the plug-in's program, under the process lock.
    void applyMorph();
    // The live parameters of the result, one by one, without the lock.
    void sendLiveParameters();

    std::array<const PresetMapEntry*, kSlots> sources{};
    std::array<juce::Point<float>, kSlots> positions{};
    std::array<ProgramRecord, kSlots + 1> blocks{};
    std::array<float, kSlots> weights{};
    bool active = false;
    bool showGesture = false;
    juce::Point<float> gestureStart, gestureEnd;  // fractions of the canvas

    CMorpherArrowsComponent* arrowsComponent() { return arrows.get(); }

protected:
    ISoundMapSupport* support = nullptr;
    juce::Component* canvas = nullptr;

private:
    CMorphEngine engine;
    std::unique_ptr<CMorpherArrowsComponent> arrows;
};

}  // namespace obel
