// The map canvas's markers, zoom, filters, clicks and morph start.
#include "soundmap/CPresetMapComponent.h"

#include "presets/PackedPresetId.h"
#include "soundmap/IPresetSelector.h"
#include "soundmap/ISoundMapSupport.h"
#include "soundmap/MapBackgroundPicture.h"
#include "soundmap/MapFileJob.h"
#include "soundmap/ModalUi.h"
#include "soundmap/PresetMapLookup.h"

#include <algorithm>

namespace obel {

namespace {
// The distance kept in a slot that no marker fills.
constexpr float kFarAway = 100000.0f;
// Upper bound in pixels on a marker's side, however far the map is zoomed in.
constexpr int kMaxMarkerSize = 32;
}  // namespace

CPresetMapComponent::CPresetMapComponent(ISoundMapSupport& mapSupport) {
    recoverMapFiles(mapSupport);  // first: the pair read is whole
    data.loadCache(mapSupport.getPresetCachePath(), mapSupport.getPathSettings());
    // One marker per cached entry, placed at the entry's map coordinates, which are pixels at zoom
    // 1.
    for (int k = 0; k < data.size(); ++k) {
        auto marker = std::make_unique<PresetMapButton>(&data[k], 0);
        marker->setTopLeftPosition(static_cast<int>(data[k].x), static_cast<int>(data[k].y));
        marker->addListener(this);
        addAndMakeVisible(*marker);
        markers.push_back(std::move(marker));
    }
    attach(*this, mapSupport);
    setSize(kMapUnits, kMapUnits);
    // paint draws this picture only when the image is valid; otherwise the canvas shows the plain
    // fill alone.
    background = readMapBackground(mapSupport.getMapBackgroundPath(true));
}

CPresetMapComponent::~CPresetMapComponent() {
    // First: a build under way is stopped and waited for while everything it reaches still exists.
    rebuildStep.reset();
    for (auto& marker : markers) marker->removeListener(this);
}

void CPresetMapComponent::setZoom(float factor) {
    // Every marker gets the same side, capped at kMaxMarkerSize; findNearestFour relies on this
    // when it takes the half width of the first visible marker for all of them.
    const int side = std::min(static_cast<int>(factor * PresetMapButton::kMarkerSize), kMaxMarkerSize);
    for (int k = 0; k < data.size(); ++k)
        markers[static_cast<std::size_t>(k)]->setBounds(static_cast<int>(factor * data[k].x),
                                                        static_cast<int>(factor * data[k].y), side, side);
    // Example: factor 1.5 makes the canvas 1536 pixels square and moves an entry at (100, 200) to
    // (150, 300).
    const int size = static_cast<int>(factor * kMapUnits);
    setSize(size, size);
    repaint();
    // findNearestFour divides by this value to turn pixels back into map units.
    zoom = factor;
}

void CPresetMapComponent::setCategoryMask(int mask) {
    for (auto& marker : markers) {
        const int category = marker->getCategory();
        // Categories outside 0-31 are always hidden, since a shift by them would not be defined.
        marker->setVisible(category >= 0 && category < 32 && (mask & (1 << category)) != 0);
    }
}

void CPresetMapComponent::highlightEntries(const PresetMapEntry* const* list, int count, bool makeVisible) {
    for (auto& marker : markers) {
        // A negative count is taken as an empty list, which turns every marker off.
        const bool listed = std::find(list, list + std::max(count, 0), marker->getEntry()) != list + std::max(count, 0);
        // No click message: it would select the preset as if the user had clicked the marker.
        marker->setToggleState(listed, juce::dontSendNotification);
        // Highlighting never hides a marker: an unlisted one keeps the visibility the category
        // mask gave it.
        if (listed && makeVisible) marker->setVisible(true);
    }
}

int CPresetMapComponent::findNearestFour(float mx, float my) {
    // Slots are cleared on each call, so a slot left unfilled holds null and kFarAway.
    sources.fill(nullptr);
    slotDistances.fill(kFarAway);
    int filled = 0;
    int half = 0;
    float h = 0.0f;
    for (auto& marker : markers) {
        // Hidden markers, such as those filtered out by category, are never sources.
        if (marker == nullptr || !marker->isVisible() || marker->getEntry() == nullptr) continue;
        // The half side is taken once, from the first visible marker; h is that half in map units.
        if (half == 0) {
            half = std::max(marker->getWidth() / 2, 1);
            h = static_cast<float>(half) / zoom;
        }
        const PresetMapEntry& entry = *marker->getEntry();
        // Adding h moves the entry's top-left corner to its marker's centre, so the distance runs
        // from centre to pointer in map units; squared distances order the same as distances, so
        // no root is taken.
        const float dx = entry.x - mx / zoom + h, dy = entry.y - my / zoom + h;
        const float d2 = dx * dx + dy * dy;
        // The centre kept for the morph is in canvas pixels, unlike d2.
        const juce::Point<float> centre(static_cast<float>(half + marker->getX()),
                                        static_cast<float>(half + marker->getY()));
        int slot = -1;
        // The first kSlots visible markers fill the slots in order.
        if (filled < kSlots)
            slot = filled++;
        else {
            // Once the slots are full, a marker takes the slot of the farthest kept source, but
            // only when that source is farther than the marker. Example: kept 1, 4, 9 and 16 with
            // a new 10 replaces 16; a new 20 replaces none and is skipped.
            float greatest = d2;
            for (int k = 0; k < kSlots; ++k)
                if (slotDistances[static_cast<std::size_t>(k)] > greatest) {
                    greatest = slotDistances[static_cast<std::size_t>(k)];
                    slot = k;
                }
        }
        if (slot < 0) continue;
        sources[static_cast<std::size_t>(slot)] = &entry;
        slotDistances[static_cast<std::size_t>(slot)] = d2;
        positions[static_cast<std::size_t>(slot)] = centre;
    }
    return filled;
}

void CPresetMapComponent::paint(juce::Graphics& g) {
    g.fillAll(juce::Colour(218, 218, 225));
    if (background.isValid()) {
        g.setColour(juce::Colours::black);
        // Stretched over the whole canvas, so the picture scales with the zoom.
        g.drawImage(background, getLocalBounds().toFloat());
    }
    paintOverlay(g);
}

void CPresetMapComponent::buttonClicked(juce::Button* button) {
    // Without a listener, a marker click does nothing.
    if (selectionListener == nullptr) return;
    for (auto& marker : markers)
        if (marker.get() == button) {
            selectionListener->presetSelected(marker->getEntry());
            return;
        }
}

void CPresetMapComponent::mouseDown(const juce::MouseEvent& e) {
    juce::Component::mouseDown(e);
    if (e.mods.isRightButtonDown()) {
        offerRebuild();
        return;
    }

    // One source alone gives nothing to morph between, so a press needs at least two visible
    // markers.
    if (findNearestFour(e.position.x, e.position.y) < 2) return;
    // Every source found before any is loaded: a source that names no preset now starts nothing.
    std::array<std::int32_t, kSlots> presetIds{};
    for (std::size_t slot = 0; slot < presetIds.size(); ++slot) {
        if (sources[slot] == nullptr) continue;
        presetIds[slot] = findPresetOf(*support, data, *sources[slot]);
        if (presetIds[slot] == kNoPresetId) {
            tellMapNeedsRebuild(notice);
            return;
        }
    }
    for (std::size_t slot = 0; slot < presetIds.size(); ++slot) {
        if (sources[slot] == nullptr) continue;
        // Each source is loaded into the current program and copied into its slot's block, so
        // after the loop the current program is the last source's.
        support->selectPreset(presetIds[slot]);
        support->getCurrentProgram(&blocks[slot]);
    }
    for (auto& marker : markers) {
        // Empty slots hold null, so the null check keeps an entry-less marker from counting as a
        // source.
        const bool isSource = std::find(sources.begin(), sources.end(), marker->getEntry()) != sources.end() &&
                              marker->getEntry() != nullptr;
        marker->setToggleState(isSource, juce::dontSendNotification);
        if (isSource) marker->setVisible(true);
    }
    startMorph(e);
}

void CPresetMapComponent::mouseDrag(const juce::MouseEvent& e) {
    juce::Component::mouseDrag(e);
    dragMorph(e);
}

void CPresetMapComponent::mouseUp(const juce::MouseEvent& e) {
    juce::Component::mouseUp(e);
    endMorph();
}

// Each answer comes while this canvas holds the question it answers, so `this` is still whole there.
// The question before is let go first: a menu still open would otherwise dismiss the next one.
void CPresetMapComponent::offerRebuild() {
    juce::PopupMenu menu;
    // Item 1 is the only item; any other answer, a dismissed menu among them, does nothing.
    menu.addItem(1, "Rebuild map...");
    rebuildStep.reset();
    rebuildStep = modalUi().showPopupMenuAsync(menu, [this](int chosen) {
        rebuildStep.reset();
        if (chosen == 1) rebuildMap();
    });
}

void CPresetMapComponent::rebuildMap() {
    // The build starts only after OK; Cancel ends the sequence here.
    rebuildStep = modalUi().askOkCancelAsync(
        "Rebuild Preset Map",
        "This will recalculate the preset locations on the map, and is the only way to see recently added "
        "presets. This operation may take a while with a large library. Are you sure you want to proceed now?",
        [this](bool ok) {
            rebuildStep.reset();
            if (ok) runRebuild();
        });
}

void CPresetMapComponent::runRebuild() {
    rebuildStep = modalUi().startMapBuilder(*support, [this](bool completed) {
        rebuildStep.reset();
        // A build that did not complete goes straight to mapRebuilt, without the completion box.
        if (!completed) {
            endRebuild();
            return;
        }
        rebuildStep = modalUi().showMessageBoxAsync("Rebuild complete",
                                                    "The Sound MAP window will close now, and the updated map will "
                                                    "be available next time you open the Sound MAP.",
                                                    "OK", [this] {
                                                        rebuildStep.reset();
                                                        endRebuild();
                                                    });
    });
}

void CPresetMapComponent::endRebuild() {
    // Last: the window this canvas sits in may be deleted by the call.
    if (selectionListener != nullptr) selectionListener->mapRebuilt();
}

}  // namespace obel
