// The preset list's rows, sorting, drawing and selection.
#include "soundmap/CPresetListComponent.h"

#include "soundmap/IPresetSelector.h"
#include "soundmap/PresetMapData.h"
#include "soundmap/ShownName.h"

#include <algorithm>

namespace obel {

namespace {

const char* const kListTexts[12] = {"Other", "Pad",   "Bass",     "Lead",    "Efx",    "FM",
                                    "Brass", "Perc.", "Sequence", "Strings", "Guitar", "Keyboard"};

// NUL-terminated byte strings compared as unsigned bytes (case-sensitive).
int compareBytes(const char* a, const char* b) {
    // Read as unsigned bytes, so bytes above 127 sort after plain ASCII letters rather than before
    // them.
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    // The loop stops at the first differing byte or at the end of a; the end of b also stops it,
    // because b's NUL then differs from a's byte. Example: "Pad" against "Pads" stops at a's NUL
    // against 's' and answers -1, so a prefix sorts first.
    while (*x != 0 && *x == *y) {
        ++x;
        ++y;
    }
    return *x < *y ? -1 : (*x > *y ? 1 : 0);
}

// Answers only -1, 0 or 1, never the difference of the two values.
int threeWay(int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Side in pixels of the category icon drawn in each Name cell; the name text starts past it.
constexpr int kIconSize = 12;

}  // namespace

// Any category outside 0-11, negative included, shows "Other", as category 0 does.
const char* categoryListText(int category) { return kListTexts[category >= 0 && category < 12 ? category : 0]; }

// The icon is a marker with no entry and is never added as a child: paintCell only borrows it to
// draw each row's category symbol.
CPresetListComponent::CPresetListComponent() : icon(nullptr, 0) {
    tableBox = std::make_unique<juce::TableListBox>("presets", this);
    addAndMakeVisible(*tableBox);
    tableBox->setColour(juce::ListBox::outlineColourId, juce::Colour(0xFF808080));
    tableBox->setOutlineThickness(1);
    auto& header = tableBox->getHeader();
    // Each column gets an id, a default width, a minimum of 30 and no maximum (-1); the four
    // default widths sum to 500 of the 512-pixel table.
    header.addColumn("Name", nameColumn, 235, 30, -1);
    header.addColumn("Instrument", instrumentColumn, 80, 30, -1);
    header.addColumn("Author", authorColumn, 125, 30, -1);
    header.addColumn("Snap", snapColumn, 60, 30, -1);
    icon.setSize(kIconSize, kIconSize);
    setSize(kSize, kSize);
}

CPresetListComponent::~CPresetListComponent() = default;

void CPresetListComponent::setEntries(const PresetMapData* list) {
    entries = list;
    rebuildRows();
}

void CPresetListComponent::setCategoryMask(int mask) {
    categoryMask = mask;
    rebuildRows();
}

void CPresetListComponent::selectEntry(const PresetMapEntry* entry) {
    // Remembered first: the table's selection calls back, and that echo must not reach the browser.
    selected = entry;
    // An entry that the category mask filtered out has no row: it is still remembered, and the
    // table's own selection is left as it was.
    const auto at = std::find(rows.begin(), rows.end(), entry);
    if (entry == nullptr)
        // No row stays selected: choosing the preset it showed is a choice again.
        tableBox->deselectAllRows();
    else if (at != rows.end())
        tableBox->selectRow(static_cast<int>(at - rows.begin()));
    // Repainted even when no row changed, since paintRowBackground and paintCell go by `selected`.
    tableBox->repaint();
}

int CPresetListComponent::snapshotNumberOf(const PresetMapEntry* entry) const {
    // Without slots set, or for a null entry, every row shows no snapshot.
    if (snapshots == nullptr || entry == nullptr) return 0;
    // Slots N, E, S, W are shown as 2, 4, 3, 1.
    static constexpr int kNumbers[4] = {2, 4, 3, 1};
    // An entry held by two slots gets the number of the first of them in this order.
    for (std::size_t slot = 0; slot < 4; ++slot)
        if ((*snapshots)[slot] == entry) return kNumbers[slot];
    return 0;
}

int CPresetListComponent::compareEntries(const PresetMapEntry& a, const PresetMapEntry& b, int column,
                                         bool descending) const {
    int r = 0;
    switch (column) {
        case nameColumn: r = compareBytes(a.name, b.name); break;
        case instrumentColumn: r = threeWay(a.category, b.category); break;
        case authorColumn: r = compareBytes(a.bankName, b.bankName); break;
        case snapColumn: r = threeWay(snapshotNumberOf(&a), snapshotNumberOf(&b)); break;
        default: break;
    }
    // Negating reverses the sort and leaves equal entries equal. Example: names "Bass" and "Pad"
    // give -1 ascending and 1 descending, so "Pad" comes first.
    return descending ? -r : r;
}

void CPresetListComponent::rebuildRows() {
    rows.clear();
    // Bit k of the mask admits category k, and `& 31` keeps the shift within an int. Example:
    // category 3 tests bit value 8, which the default mask 4095 holds.
    if (entries != nullptr)
        for (const PresetMapEntry& entry : *entries)
            if ((categoryMask & (1 << (entry.category & 31))) != 0) rows.push_back(&entry);
    // The sign of sortColumnId carries the direction (see sortOrderChanged); 0 keeps the data's
    // own order.
    if (sortColumnId != 0) {
        const int column = std::abs(sortColumnId);
        const bool descending = sortColumnId < 0;
        // std::sort is not stable: entries that compare equal, such as presets of one category,
        // may come in any order after each rebuild.
        std::sort(rows.begin(), rows.end(), [&](const PresetMapEntry* a, const PresetMapEntry* b) {
            return compareEntries(*a, *b, column, descending) < 0;
        });
    }
    // updateContent makes the table ask getNumRows again and redraw its rows from the new vector.
    tableBox->updateContent();
    tableBox->repaint();
}

const PresetMapEntry* CPresetListComponent::rowEntry(int row) const {
    // Answers null for any row outside the vector, including the -1 the table passes when no row
    // is selected.
    return row >= 0 && row < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(row)] : nullptr;
}

void CPresetListComponent::paint(juce::Graphics& g) { g.fillAll(juce::Colour(0xFF292B2A)); }

// Fixed at kSize, whatever this component's own size.
void CPresetListComponent::resized() { tableBox->setBounds(0, 0, kSize, kSize); }

int CPresetListComponent::getNumRows() { return static_cast<int>(rows.size()); }

void CPresetListComponent::paintRowBackground(juce::Graphics& g, int row, int, int, bool) {
    // The remembered entry decides, not the table's own selection (lost by every rebuild).
    const PresetMapEntry* entry = rowEntry(row);
    // Filled with the text colour; paintCell then draws that row's text in the background colour,
    // inverting the row.
    if (entry != nullptr && entry == selected) g.fillAll(findColour(juce::ListBox::textColourId));
}

juce::String CPresetListComponent::cellText(int row, int column) const {
    const PresetMapEntry* entry = rowEntry(row);
    // A row past the vector, or a column id other than the four, shows "xxx".
    if (entry == nullptr) return "xxx";
    switch (column) {
        case nameColumn: return shownName(entry->name);
        case instrumentColumn: return categoryListText(entry->category);
        case authorColumn: return shownName(entry->bankName);
        case snapColumn: {
            const int number = snapshotNumberOf(entry);
            // A slot shows as "*" and its number, e.g. slot N as "*2"; no slot shows as two
            // spaces.
            return number == 0 ? juce::String("  ") : "*" + juce::String(number);
        }
        default: return "xxx";
    }
}

void CPresetListComponent::paintCell(juce::Graphics& g, int row, int column, int width, int height, bool) {
    const PresetMapEntry* entry = rowEntry(row);
    const bool current = entry != nullptr && entry == selected;
    int textX = 0;
    // Only the Name cell draws the icon; for other columns textX stays 0 and the text starts 2
    // pixels in.
    if (entry != nullptr && column == nameColumn) {
        icon.setCategory(entry->category);
        icon.setToggleState(current, juce::dontSendNotification);
        // setOrigin is relative, so the opposite shift after painting restores the cell's origin
        // for the text: the icon sits at (2, 4) in the cell and the name text starts at x 18.
        g.setOrigin(2, 4);
        icon.paintButton(g, false, false);
        g.setOrigin(-2, -4);
        textX = 16;
    }
    g.setColour(findColour(current ? juce::ListBox::backgroundColourId : juce::ListBox::textColourId));
    g.drawText(cellText(row, column), textX + 2, 0, width - textX - 4, height, juce::Justification::centredLeft, true);
    g.setColour(juce::Colours::black.withAlpha(0.2f));
    // A one-pixel column divider along the cell's right edge.
    g.fillRect(width - 1, 0, 1, height);
}

void CPresetListComponent::sortOrderChanged(int newSortColumnId, bool isForwards) {
    // Column 2 ascending is stored as 2 and descending as -2; rebuildRows splits it back into
    // column and direction.
    sortColumnId = isForwards ? newSortColumnId : -newSortColumnId;
    rebuildRows();
}

void CPresetListComponent::selectedRowsChanged(int lastRowSelected) {
    const PresetMapEntry* entry = rowEntry(lastRowSelected);
    // Ignores presses outside the rows, a cleared selection, and the echo of selectEntry's own
    // selectRow, which finds `selected` already set.
    if (entry == nullptr || entry == selected) return;
    // Remembered first: a browser that refuses the choice selects its current entry again.
    selected = entry;
    // With no selector, the choice is remembered and shown but reported to nobody.
    if (selector != nullptr) selector->presetSelected(entry);
}

}  // namespace obel
