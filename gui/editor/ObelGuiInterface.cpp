// Voice folding of parameter changes, the voice selection and the widget descriptor tables.
#include "gui/editor/ObelGuiInterface.h"

#include "gui/editor/ObelPanel.h"
#include "gui/widgets/BitmapCache.h"
#include "gui/widgets/WidgetDescriptors.h"
#include "parameters/ParameterIds.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace obel {

namespace {

// Counts ObelGuiInterface objects built and not yet destroyed; the constructor raises it and the
// destructor lowers it, and the destructor frees the shared tables when it falls to zero.
int livingInterfaces = 0;

template <typename T, std::size_t N>
using Table = std::array<std::unique_ptr<T>, N>;

// Each table stays null until its getter's first call and is then built whole. All five are reset
// together when the last interface goes, so a later getter call builds a fresh table.
struct DescriptorTables {
    std::unique_ptr<Table<AButtonDescriptor, ObelGuiInterface::kButtonDescriptorCount>> buttons;
    std::unique_ptr<Table<AChoiceDescriptor, ObelGuiInterface::kChoiceDescriptorCount>> choices;
    std::unique_ptr<Table<AKnobDescriptor, ObelGuiInterface::kKnobDescriptorCount>> knobs;
    std::unique_ptr<Table<ASliderDescriptor, ObelGuiInterface::kSliderDescriptorCount>> sliders;
    std::unique_ptr<Table<ASwitchDescriptor, ObelGuiInterface::kSwitchDescriptorCount>> switches;
};

// Held with the plug-in file, not made at the first use: an exit destroys the objects made after the
// message thread's exit handler (MessageThread) before that handler stops the thread, whose painting
// reads them.
DescriptorTables descriptorTables;

DescriptorTables& tables() { return descriptorTables; }

// ---- Buttons ----
void buildButtons(Table<AButtonDescriptor, ObelGuiInterface::kButtonDescriptorCount>& t) {
    // A bitmap or shadow number of 0 gives a null image, so such a descriptor carries only its
    // width and height. The shadow defaults to none.
    auto make = [](int bitmap, int w, int h, int shadow = 0) {
        return std::make_unique<AButtonDescriptor>(bitmap ? getBitmap(bitmap) : nullptr,
                                                   shadow ? getBitmap(shadow) : nullptr, nullptr, w, h);
    };
    // Slot 0 is the only button that also gets a shadow bitmap.
    t[0] = make(366, 18, 18, 367);
    // Slots 1 to 11 take consecutive bitmaps: i = 1 gives 170 and i = 11 gives 180.
    for (int i = 1; i <= 11; ++i) t[i] = make(170 + i - 1, 18, 18);
    t[12] = make(181, 21, 18);
    // Slots 13 to 23 take consecutive bitmaps: i = 13 gives 184 and i = 23 gives 194.
    for (int i = 13; i <= 23; ++i) t[i] = make(184 + i - 13, 18, 21);
    t[24] = make(195, 21, 21);
    // Slots 25 and 26 have no image, only a size.
    t[25] = make(0, 9, 9);
    t[26] = make(0, 13, 13);
    t[27] = make(380, 37, 22);
    t[28] = make(381, 13, 11);
    // 29 has no look.
    t[30] = make(99002, 64, 20);
    t[31] = make(99003, 13, 13);
    t[32] = make(99004, 13, 13);
}

// ---- Knobs ----
void buildKnobs(Table<AKnobDescriptor, ObelGuiInterface::kKnobDescriptorCount>& t) {
    struct Row {
        int filmstrip, second, width, height;
        bool transparent, circular, reversed;
    };
    // One row per knob slot, in slot order. The array's size is the descriptor count, so every
    // knob slot gets a descriptor.
    const Row rows[ObelGuiInterface::kKnobDescriptorCount] = {
        {300, 0, 26, 26, true, true, false},    {302, 0, 22, 22, true, true, false},
        {301, 0, 26, 26, true, true, false},    {220, 221, 21, 30, true, false, true},
        {230, 231, 21, 30, true, false, true},  {222, 223, 21, 30, true, false, true},
        {226, 227, 21, 30, true, false, true},  {228, 229, 21, 30, true, false, true},
        {228, 229, 21, 30, true, false, false}, {230, 231, 21, 30, true, false, false},
        {310, 0, 24, 24, false, true, true},    {311, 0, 24, 24, false, true, true},
        {312, 0, 24, 24, false, true, true},    {313, 0, 24, 24, false, true, true},
        {314, 0, 24, 24, false, true, true},    {315, 0, 24, 24, false, true, true},
        {316, 0, 24, 24, false, true, true},    {317, 0, 24, 24, false, true, true}};
    constexpr int kKnobFrames = 64;
    for (int i = 0; i < ObelGuiInterface::kKnobDescriptorCount; ++i) {
        const Row& r = rows[i];
        // A transparent row loads its filmstrip through the transparent loader. A non-zero second
        // bitmap is always loaded that way, whatever the row's flag.
        Bitmap* filmstrip = r.transparent ? getTransparentBitmap(r.filmstrip) : getBitmap(r.filmstrip);
        Bitmap* second = r.second ? getTransparentBitmap(r.second) : nullptr;
        // Every knob gets the same 64 frames. The two flags are set after construction, on the
        // descriptor the slot now owns.
        t[i] = std::make_unique<AKnobDescriptor>(filmstrip, second, r.width, r.height, kKnobFrames, r.transparent);
        t[i]->circularAllowed = r.circular;
        t[i]->reversedFrames = r.reversed;
    }
}

// ---- Sliders ----
void buildSliders(Table<ASliderDescriptor, ObelGuiInterface::kSliderDescriptorCount>& t) {
    struct Row {
        int handle, shadow, positions;
    };
    // Ten rows fill slots 0 to 9 of an 11-slot table, so slot 10 keeps its null pointer. Rows with
    // 0 positions differ from the others only in that count (3, 5, 6 or 4).
    const Row rows[10] = {{200, 201, 0}, {210, 211, 0}, {204, 205, 0}, {202, 203, 0}, {206, 207, 0},
                          {208, 209, 0}, {202, 203, 3}, {202, 203, 5}, {202, 203, 6}, {200, 201, 4}};
    for (int i = 0; i < 10; ++i)
        t[i] = std::make_unique<ASliderDescriptor>(nullptr, getBitmap(rows[i].handle), 20, 51, 20, 0, 0, 15, 36,
                                                   rows[i].positions, getBitmap(rows[i].shadow));
    // 10 has no look.
}

// ---- Switches ----
void buildSwitches(Table<ASwitchDescriptor, ObelGuiInterface::kSwitchDescriptorCount>& t) {
    struct Row {
        int filmstrip, second, width, height, positions;
        bool reversed;
    };
    // A row with a filmstrip of 0 marks a slot left empty. Only row 15 has one.
    const Row rows[ObelGuiInterface::kSwitchDescriptorCount] = {
        {357, 358, 17, 37, 2, false}, {350, 351, 18, 18, 2, false}, {362, 363, 19, 19, 2, false},
        {359, 360, 17, 37, 3, false}, {364, 365, 17, 18, 5, true},  {366, 367, 18, 18, 2, false},
        {503, 0, 23, 9, 2, false},    {504, 0, 23, 9, 2, false},    {505, 0, 19, 9, 2, false},
        {506, 0, 42, 17, 2, false},   {353, 356, 26, 58, 2, false}, {354, 356, 26, 58, 2, false},
        {355, 370, 22, 58, 2, false}, {507, 0, 19, 9, 2, false},    {349, 0, 69, 27, 2, false},
        {0, 0, 0, 0, 0, false},       {368, 369, 17, 37, 2, false}};
    for (int i = 0; i < ObelGuiInterface::kSwitchDescriptorCount; ++i) {
        const Row& r = rows[i];
        // Skipping leaves the slot null, which its getter then returns.
        if (r.filmstrip == 0) continue;  // 15 has no look
        t[i] = std::make_unique<ASwitchDescriptor>(getBitmap(r.filmstrip), r.second ? getBitmap(r.second) : nullptr,
                                                   r.width, r.height, r.positions, true);
        // Only row 4 sets reversed.
        t[i]->reversed = r.reversed;
    }
}

// ---- Choices ----
std::unique_ptr<AChoiceDescriptor> fixedChoice(int size, const std::vector<std::string>& texts) {
    // All choices share one font kind and the same two colours; only the size (8 or 10) and the
    // texts differ.
    return std::make_unique<AChoiceDescriptor>(texts, gui::FontKind::Normal, size, 0, gui::Colour{0, 230, 0, 255},
                                               gui::Colour{0, 128, 0, 255}, nullptr);
}

std::vector<std::string> numbered(const char* format, int first, int last) {
    std::vector<std::string> texts;
    // A format that expands beyond the slot size is cut by snprintf to fit, so no text is longer
    // than a slot allows.
    char text[AChoiceDescriptor::kSlotSize];
    for (int i = first; i <= last; ++i) {
        // For example, numbered("Z %d", 1, 4) gives "Z 1", "Z 2", "Z 3" and "Z 4"; both bounds are
        // inclusive.
        std::snprintf(text, sizeof text, format, i);
        texts.emplace_back(text);
    }
    return texts;
}

// Fills all six choice slots; none is left null.
void buildChoices(Table<AChoiceDescriptor, ObelGuiInterface::kChoiceDescriptorCount>& t) {
    t[0] = fixedChoice(8, {"LFO 1", "LFO 2", "SubOsc", "EG Filter 1", "EG ampl 1", "EG filter 2", "EG ampl 2",
                           "Velocity", "After touch", "Ribbon", "Wheel", "Foot Exp", "Keyb.Follow", "Off"});
    // 39 entries, with "Off" as the last one (index 38).
    t[1] = fixedChoice(
        8, {"VCO 1 Freq",  "VCO 1 PW",    "Noise 1 vol", "Noise 2 vol", "VCO 2 Freq",  "VCO 2 PW",   "HP 1 cut",
            "HP 1 res",    "LP 1 cut",    "LP 1 res",    "HP 2 cut",    "HP 2 res",    "LP 2 cut",   "LP 2 res",
            "VCA 1 vol",   "VCA 2 vol",   "Sin 1 vol",   "Sin 2 vol",   "LFO 1 speed", "LFO 1 vol",  "LFO 2 speed",
            "LFO 2 vol",   "EG VCF 1 IL", "EG VCF 1 AL", "EG VCF 1 A",  "EG VCF 1 D",  "EG VCF 1 R", "EG VCF 2 IL",
            "EG VCF 2 AL", "EG VCF 2 A",  "EG VCF 2 D",  "EG VCF 2 R",  "EG VCA 1 A",  "EG VCA 1 D", "EG VCA 1 R",
            "EG VCA 2 A",  "EG VCA 2 D",  "EG VCA 2 R",  "Off"});
    std::vector<std::string> zones = numbered("Z %d", 1, 4);
    // Four zones plus "Off" make five entries.
    zones.emplace_back("Off");
    t[2] = fixedChoice(10, zones);
    std::vector<std::string> channels = numbered("Ch %d", 1, 16);
    // Sixteen channels plus "Omni" make seventeen entries.
    channels.emplace_back("Omni");
    t[3] = fixedChoice(10, channels);
    // Values 0 through 127 make 128 entries.
    t[4] = fixedChoice(10, numbered("%d", 0, 127));
    t[5] = fixedChoice(10, {"Random", "Rotate", "ReAssign", "Reset", "UniLow", "UniHigh", "UniLast"});
}

template <typename T, std::size_t N, typename Builder>
T* entry(std::unique_ptr<Table<T, N>>& table, int index, Builder build) {
    // The first call on an empty table allocates all N slots, which start null, and then lets the
    // builder fill them. Later calls only index into it.
    if (table == nullptr) {
        table = std::make_unique<Table<T, N>>();
        build(*table);
    }
    // Slots the builder skipped return null. The index is cast and used as given, without a range
    // check.
    return (*table)[static_cast<std::size_t>(index)].get();
}

}  // namespace

ObelGuiInterface::ObelGuiInterface() { ++livingInterfaces; }

ObelGuiInterface::~ObelGuiInterface() {
    // When the last interface goes, the tables go with it. The next getter call, from a new
    // interface, rebuilds its table from scratch.
    if (--livingInterfaces == 0) {
        DescriptorTables& t = tables();
        t.buttons.reset();
        t.choices.reset();
        t.knobs.reset();
        t.sliders.reset();
        t.switches.reset();
    }
}

int ObelGuiInterface::instanceCount() { return livingInterfaces; }

bool ObelGuiInterface::descriptorTablesBuilt() {
    const DescriptorTables& t = tables();
    // True as long as any one of the five tables exists, for example after a single
    // getKnobDescriptor call.
    return t.buttons || t.choices || t.knobs || t.sliders || t.switches;
}

// The selection flags are indexed by patch: only per-patch ids depend on them (the ids from
// kPatchNumberFirstId name voices, whose patch number they hold, and reach their receptors whatever
// is selected).
static bool shownForSelection(int id, const ObelGuiInterface& gui) {
    // Ids that are not per-patch always pass. A per-patch id passes only when the voice its patch
    // number names is selected; for example, an id of patch 3 is dropped while voice 3 is
    // unselected.
    return !isPerPatchId(id) || gui.isVoiceSelected(splitParameterId(id).patch);
}

// Line I or II of a per-patch id that belongs to one line (not the patch's common words or its
// modulation matrix).
static void noticeLine(int id, ObelLineChangeListener& listener) {
    // Ids that are not per-patch never cause a line notice.
    if (!isPerPatchId(id)) return;
    const ParameterAddress address = splitParameterId(id);
    // Only indices below DETUNE (plain per-patch) or below RANGE1 (extended) belong to a line. An
    // index at or past that line's offset means line II.
    if (address.kind == ParameterKind::PerPatch && address.index < static_cast<int>(PatchIndex::DETUNE))
        listener.lineChanged(address.index >= kLine2PatchIndexOffset);
    else if (address.kind == ParameterKind::PerPatchExtended && address.index < static_cast<int>(ExtendedIndex::RANGE1))
        listener.lineChanged(address.index >= kLine2ExtendedIndexOffset);
}

void ObelGuiInterface::parameterChanged(int id, float value) {
    // The three notices do not depend on one another. The line and preset listeners hear of the id
    // even when the selection hides it from the widgets.
    if (shownForSelection(id, *this)) GuiInterface::parameterChanged(foldToPatchZero(id), value);
    if (lineChangeListener != nullptr) noticeLine(id, *lineChangeListener);
    if (presetModifListener != nullptr && changesTheSound(id)) presetModifListener->presetModified();
}

void ObelGuiInterface::setVoiceSelected(int voice, bool selected) {
    // A voice out of range is ignored, and no listener is told.
    if (voice < 0 || voice >= kVoiceCount) return;
    voiceSelected[voice] = selected;
    // The listener learns only whether more than one voice is selected. With voices 0 and 3
    // selected, the count is 2 and it gets true.
    if (voiceEditListener != nullptr) voiceEditListener->voiceSelectionChanged(selectedVoiceCount() > 1);
}

bool ObelGuiInterface::isVoiceSelected(int voice) const {
    // Out-of-range voices read as unselected rather than indexing past the array.
    return voice >= 0 && voice < kVoiceCount && voiceSelected[voice];
}

int ObelGuiInterface::selectedVoiceCount() const {
    int count = 0;
    // Counts over all kVoiceCount flags. With the initial selection, voice 0 only, the result is
    // 1.
    for (bool selected : voiceSelected) count += selected ? 1 : 0;
    return count;
}

void ObelGuiInterface::presetModificationCleared() {
    // Does nothing without a preset listener.
    if (presetModifListener != nullptr) presetModifListener->presetModificationCleared();
}

void ObelGuiInterface::showPage(int page) {
    // Like the two below, this does nothing until a root panel has been set.
    if (rootPanel != nullptr) rootPanel->showPage(page, true);
}

void ObelGuiInterface::showAboutWindow() {
    if (rootPanel != nullptr) rootPanel->showAboutWindow();
}

void ObelGuiInterface::closeAboutWindow() {
    if (rootPanel != nullptr) rootPanel->closeAboutWindow();
}

// Each getter builds its own table on first use through entry, so it does not build the other
// tables.
AButtonDescriptor* ObelGuiInterface::getButtonDescriptor(int index) {
    return entry(tables().buttons, index, buildButtons);
}

AChoiceDescriptor* ObelGuiInterface::getChoiceDescriptor(int index) {
    return entry(tables().choices, index, buildChoices);
}

AKnobDescriptor* ObelGuiInterface::getKnobDescriptor(int index) { return entry(tables().knobs, index, buildKnobs); }

ASliderDescriptor* ObelGuiInterface::getSliderDescriptor(int index) {
    return entry(tables().sliders, index, buildSliders);
}

ASwitchDescriptor* ObelGuiInterface::getSwitchDescriptor(int index) {
    return entry(tables().switches, index, buildSwitches);
}

}  // namespace obel
