// Parameter enumeration, live-morph test and category table of the Sound MAP support.
#include "plugin/SoundMapSupportImpl.h"

namespace obel {

namespace {

struct CategoryNames {
    std::int32_t category;
    std::initializer_list<const char*> names;
};

// The sub-bank names of the factory and user libraries that the map recognises as a type of sound.
const CategoryNames kCategoryNames[] = {
    {1, {"Pads"}},
    {2, {"Bass", "Basses", "Basses2", "KX_Basses"}},
    {3, {"Leads", "KX_Leads"}},
    {4, {"Effects", "EFX", "SFX"}},
    {5, {"FM", "Synth"}},
    {6, {"Brass", "Brasses", "WoodWind", "WoodWinds", "Horns", "KX_Horns"}},
    {7, {"Percussion", "Percussions", "Percussive", "Percussives"}},
    {8, {"Arpeggio", "KX_Arpeggio", "Sequenced", "Sequences", "Sequences_arp"}},
    {9, {"Tarvik"}},
    {10, {"Guitar", "Guitars"}},
    {11, {"Keyboards", "Organ", "KX_Keyboards"}},
};

}  // namespace

SoundMapSupportImpl::SoundMapSupportImpl() { buildCategoryTable(); }

void SoundMapSupportImpl::buildCategoryTable() {
    for (const CategoryNames& entry : kCategoryNames)
        for (const char* name : entry.names) categories[name] = entry.category;
}

int SoundMapSupportImpl::categoryOf(const std::string& presetTypeName) const {
    const auto found = categories.find(presetTypeName);
    return found != categories.end() ? found->second : kOtherPresetCategory;
}

const ParameterRange* SoundMapSupportImpl::rangeOf(int index) const {
    for (const ParameterRange& range : ranges)
        if (range.first <= index && index <= range.last) return &range;
    return nullptr;
}

// An entry whose last id lies below its first holds no id: it is reached only from the entry
// before it, and yields its first id once.
int SoundMapSupportImpl::nextMapParameter(int index) {
    if (index < 0) return ranges.empty() ? -1 : ranges.front().first;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (!(ranges[i].first <= index && index <= ranges[i].last)) continue;
        if (index + 1 <= ranges[i].last) return index + 1;
        return i + 1 < ranges.size() ? ranges[i + 1].first : -1;
    }
    return -1;
}

bool SoundMapSupportImpl::isLiveMorphParameter(int index) {
    const ParameterRange* range = rangeOf(index);
    return range != nullptr && (range->flags & kRangeHostParameters) != 0;
}

void SoundMapSupportImpl::getParameterVector(std::vector<float>& values, const ProgramRecord* block) {
    for (int id = nextMapParameter(-1); id >= 0; id = nextMapParameter(id))
        values.push_back(getParameterWeight(id) * getParameterValue(id, block));
}

}  // namespace obel
