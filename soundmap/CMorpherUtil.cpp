// The gesture of a morph and its drawing.
#include "soundmap/CMorpherUtil.h"

#include "soundmap/ISoundMapSupport.h"
#include "soundmap/MapImages.h"
#include "soundmap/MapProcessLock.h"

#include <cmath>
#include <cstring>

namespace obel {

namespace {
constexpr float kNearest = 0.000001f;  // distance floor: a press on a source gives it weight 1000000

// The morph's empty blocks: the default program, without name, path or control configuration.
void clearIdentity(ProgramRecord& block) {
    std::memset(block.programName, 0, sizeof block.programName);
    std::memset(block.programPath, 0, sizeof block.programPath);
}
}  // namespace

// The head sits at the midpoint; the second line starts at 49 % of the way rather than 50 %, so
// the two pieces overlap and leave no gap.
void drawMorphArrow(juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, float thickness) {
    const juce::Point<float> middle = (from + to) * 0.5f;
    g.drawArrow(juce::Line<float>(from, middle), thickness, 8.0f, 10.0f);
    g.drawLine(juce::Line<float>(from + (to - from) * 0.49f, to), thickness);
}

// An overlay of arrows only: clicks pass through to the pad beneath.
CMorpherArrowsComponent::CMorpherArrowsComponent(const std::array<juce::Point<float>, 4>& slotPositions)
    : positions(slotPositions) {
    setInterceptsMouseClicks(false, false);
}

void CMorpherArrowsComponent::paint(juce::Graphics& g) {
    g.setColour(juce::Colours::red);
    // Red from each filled slot (bit k of slotMask) to the pointer, green from where the press
    // began.
    for (int k = 0; k < 4; ++k)
        if ((slotMask & (1 << k)) != 0) drawMorphArrow(g, positions[static_cast<std::size_t>(k)], current, 1.0f);
    g.setColour(juce::Colour(0, 128, 0));
    drawMorphArrow(g, start, current, 1.0f);
}

CMorpherUtil::~CMorpherUtil() = default;

void CMorpherUtil::attach(juce::Component& owner, ISoundMapSupport& mapSupport) {
    // Needed before a gesture: startMorph and dragMorph return early while canvas is null,
    // applyMorph and sendLiveParameters while support is.
    canvas = &owner;
    support = &mapSupport;
    engine.bind(mapSupport);
    arrows = std::make_unique<CMorpherArrowsComponent>(positions);
    owner.addChildComponent(*arrows);
    // Each slot starts empty with the default program and no name, path or configuration, so an
    // unfilled slot holds a neutral block.
    for (int k = 0; k < kSlots; ++k) {
        sources[static_cast<std::size_t>(k)] = nullptr;
        ProgramRecord& block = blocks[static_cast<std::size_t>(k)];
        initDefaultProgram(block);
        clearIdentity(block);
        block.configurationId = 0;
    }
    clearIdentity(blocks[kResult]);
    // The cursor's hotspot is at (8, 8) of its image.
    owner.setMouseCursor(juce::MouseCursor(mapImage(MapImage::morphCursor), 8, 8));
}

void CMorpherUtil::computeMorph(float x, float y) {
    int first = -1;
    // Inverse-distance weights: 100 pixels from one filled slot gives it 0.01, 50 pixels from
    // another gives that one 0.02, twice the pull; empty slots weigh 0.
    for (int k = 0; k < kSlots; ++k) {
        const auto slot = static_cast<std::size_t>(k);
        if (sources[slot] == nullptr) {
            weights[slot] = 0.0f;
            continue;
        }
        const float dx = x - positions[slot].x, dy = y - positions[slot].y;
        weights[slot] = 1.0f / std::max(std::sqrt(dx * dx + dy * dy), kNearest);
        if (first < 0) first = k;
    }
    if (first < 0) return;  // no source: nothing to blend
    // The result starts as a copy of the first filled slot, so every field the engine does not
    // write comes from that block.
    blocks[kResult] = blocks[static_cast<std::size_t>(first)];
    const ProgramRecord* slotBlocks[kSlots] = {&blocks[0], &blocks[1], &blocks[2], &blocks[3]};
    engine.morph(blocks[kResult], slotBlocks, weights.data(), kSlots);
}

void CMorpherUtil::applyMorph() {
    if (support == nullptr) return;
    // The whole program is swapped while the support's process lock is held.
    MapLockScope silence(support->getProcessLock());
    support->setCurrentProgram(&blocks[kResult]);
}

void CMorpherUtil::sendLiveParameters() {
    if (support == nullptr) return;
    // During a drag only parameters marked live are written, with a null block, from the blended
    // result; the full program is applied only at the press.
    for (int id = support->nextMapParameter(-1); id >= 0; id = support->nextMapParameter(id))
        if (support->isLiveMorphParameter(id))
            support->setParameterValue(id, nullptr, support->getParameterValue(id, &blocks[kResult]));
}

void CMorpherUtil::startMorph(const juce::MouseEvent& e) {
    if (canvas == nullptr) return;
    active = true;
    showGesture = false;
    computeMorph(e.position.x, e.position.y);
    applyMorph();
    // Bit k is set for each filled slot; the red arrows read it.
    int mask = 0;
    for (int k = 0; k < kSlots; ++k)
        if (sources[static_cast<std::size_t>(k)] != nullptr) mask |= 1 << k;
    arrows->slotMask = mask;
    arrows->start = arrows->current = e.position;
    arrows->setBounds(canvas->getLocalBounds());
    arrows->setVisible(true);
    arrows->toFront(false);
    // The gesture is kept as fractions of the canvas, whose size counts as 1 pixel at least: a
    // press at (128, 384) on 512 × 512 stores (0.25, 0.75), so the drawn arrow follows later
    // resizes.
    const float w = static_cast<float>(juce::jmax(1, canvas->getWidth())),
                h = static_cast<float>(juce::jmax(1, canvas->getHeight()));
    gestureStart = gestureEnd = {e.position.x / w, e.position.y / h};
}

void CMorpherUtil::dragMorph(const juce::MouseEvent& e) {
    // A drag with no press before it is ignored.
    if (!active || canvas == nullptr) return;
    computeMorph(e.position.x, e.position.y);
    sendLiveParameters();
    arrows->current = e.position;
    arrows->repaint();
    const float w = static_cast<float>(juce::jmax(1, canvas->getWidth())),
                h = static_cast<float>(juce::jmax(1, canvas->getHeight()));
    gestureEnd = {e.position.x / w, e.position.y / h};
}

void CMorpherUtil::endMorph() {
    if (arrows != nullptr) arrows->setVisible(false);
    active = false;
    // The live arrows hide, and the repaint draws the finished gesture in their place.
    showGesture = true;
    if (canvas != nullptr) canvas->repaint();
}

void CMorpherUtil::paintOverlay(juce::Graphics& g) {
    if (!showGesture || canvas == nullptr) return;
    // Restores the caller's graphics state, its colour included, after the cyan arrow.
    juce::Graphics::ScopedSaveState state(g);
    const float w = static_cast<float>(canvas->getWidth()), h = static_cast<float>(canvas->getHeight());
    g.setColour(juce::Colour(0, 255, 255));
    drawMorphArrow(g, {gestureStart.x * w, gestureStart.y * h}, {gestureEnd.x * w, gestureEnd.y * h}, 3.0f);
}

}  // namespace obel
