// The Sound MAP's "traditional list": the map's presets in a sortable table (name, category, bank,
// snapshot number), the current preset shown as the selected row, a row chosen by the user reported
// as a preset choice.
#pragma once

#include "soundmap/PresetBrowserHistory.h"
#include "soundmap/PresetMapButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace obel {

class IPresetSelector;
class PresetMapData;
struct PresetMapEntry;

// The category names of the list's "Instrument" column, by category 0-11.
const char* categoryListText(int category);

class CPresetListComponent : public juce::Component, public juce::TableListBoxModel {
public:
    static constexpr int kSize = 512;
    static constexpr int kAllCategories = 4095;
    enum Column { nameColumn = 1, instrumentColumn, authorColumn, snapColumn };

    CPresetListComponent();
    ~CPresetListComponent() override;

    void setSelector(IPresetSelector* newSelector) { selector = newSelector; }
    void setSnapshots(const SnapshotSlots* slots) { snapshots = slots; }
    // Both rebuild the rows.
    void setEntries(const PresetMapData* list);
    void setCategoryMask(int mask);
    // Remembers the entry as selected and selects its row, when it is one; null selects no row.
    void selectEntry(const PresetMapEntry* entry);

    // The number shown to the user for the entry's snapshot slot (1-4), 0 for none.
    int snapshotNumberOf(const PresetMapEntry* entry) const;
    // Three-way comparison of two entries by a column.
    int compareEntries(const PresetMapEntry& a, const PresetMapEntry& b, int column, bool descending) const;
    // The text a cell shows.
    juce::String cellText(int row, int column) const;

    const std::vector<const PresetMapEntry*>& shownRows() const { return rows; }
    const PresetMapEntry* selectedEntry() const { return selected; }
    int sortColumn() const { return sortColumnId; }
    juce::TableListBox& table() { return *tableBox; }

    void paint(juce::Graphics& g) override;
    void resized() override;

    int getNumRows() override;
    void paintRowBackground(juce::Graphics& g, int row, int width, int height, bool rowIsSelected) override;
    void paintCell(juce::Graphics& g, int row, int column, int width, int height, bool rowIsSelected) override;
    void sortOrderChanged(int newSortColumnId, bool isForwards) override;
    void selectedRowsChanged(int lastRowSelected) override;

private:
    void rebuildRows();
    const PresetMapEntry* rowEntry(int row) const;

    IPresetSelector* selector = nullptr;
    int categoryMask = kAllCategories;
    int sortColumnId = 0;
    const PresetMapData* entries = nullptr;
    std::vector<const PresetMapEntry*> rows;
    const PresetMapEntry* selected = nullptr;
    PresetMapButton icon;
    const SnapshotSlots* snapshots = nullptr;
    std::unique_ptr<juce::TableListBox> tableBox;
};

}  // namespace obel
