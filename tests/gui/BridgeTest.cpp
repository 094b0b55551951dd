// The GUI's two interfaces on a recording port: voice mapping of writes, reads and gestures,
// the pseudo ids of the assignment range, host types, folding of changes onto the shown voice, and
// the process-wide widget descriptor tables.
#include "entry/ObelvEditorFactory.h"
#include "gui/editor/ObelGuiInterface.h"
#include "gui/editor/ObelInterface.h"
#include "gui/editor/ObelvEdit.h"
#include "gui/widgets/AParameterReceptor.h"
#include "gui/widgets/BitmapCache.h"
#include "gui/widgets/WidgetDescriptors.h"
#include "platform/gui/Bitmap.h"
#include "plugin/Obelv.h"
#include "tools/vsthost/RecordingHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace obel {
namespace {

using vsthost::RecordingHost;

// One recorded write: id, value and whether the automated call carried it; equality compares all
// three, so whole vectors of writes can be compared.
struct Write {
    int id;
    float value;
    bool automated;
    bool operator==(const Write& o) const { return id == o.id && value == o.value && automated == o.automated; }
};

// Lets gtest print Write values when an expectation on the vectors fails.
std::ostream& operator<<(std::ostream& out, const Write& w) {
    return out << "{" << w.id << ", " << w.value << (w.automated ? ", automated}" : "}");
}

// Records every write and gesture the GUI sends to the plug-in, then lets it run as usual.
class RecordingPort : public ObelvInstrumentPlugin {
public:
    using ObelvInstrumentPlugin::ObelvInstrumentPlugin;
    // Logged as not automated, then forwarded, so the log keeps call order.
    void setParameter(int id, float value) override {
        writes.push_back({id, value, false});
        ObelvInstrumentPlugin::setParameter(id, value);
    }
    void setParameterAutomated(int id, float value) override {
        writes.push_back({id, value, true});
        ObelvInstrumentPlugin::setParameterAutomated(id, value);
    }
    // Logs the id the bridge asked to begin editing, after any voice mapping, then forwards.
    bool beginEdit(int id) override {
        gestures.push_back(id);
        return ObelvInstrumentPlugin::beginEdit(id);
    }
    std::vector<Write> writes;
    std::vector<int> gestures;
};

// Builds a plug-in against the recording host, wraps it in a RecordingPort, and links an
// ObelInterface and an ObelGuiInterface to each other.
class Bridge : public ::testing::Test {
protected:
    void SetUp() override {
        RecordingHost::LoadingScope scope(host);
        plugin = std::make_unique<Obelv>(&RecordingHost::callback, kStereoVariant, makeObelvEdit);
        host.attach(plugin->getAeffect());
        port = std::make_unique<RecordingPort>(*plugin);
        bridge = std::make_unique<ObelInterface>(port.get(), static_cast<ObelvEdit*>(plugin->getEditor()));
        // The two interfaces are linked both ways, so each can call the other.
        bridge->setGuiInterface(&gui);
        gui.setInstrumentInterface(bridge.get());
    }
    // All eight voices are cleared first, so the new set replaces the earlier selection instead of
    // adding to it.
    void selectVoices(std::initializer_list<int> voices) {
        for (int v = 0; v < 8; ++v) gui.setVoiceSelected(v, false);
        for (int v : voices) gui.setVoiceSelected(v, true);
    }
    RecordingHost host;
    std::unique_ptr<Obelv> plugin;
    std::unique_ptr<RecordingPort> port;
    ObelGuiInterface gui;
    std::unique_ptr<ObelInterface> bridge;
};

TEST_F(Bridge, WritesReachEverySelectedVoice) {
    struct Case {
        const char* name;
        int id;
        std::vector<Write> expected;
    };
    // With voices 1 and 3 selected, the expected ids put the copy of per-voice id 5 at 5 + 62·v
    // (67, 191) and of extended id 1005 at 1005 + 44·v (1049, 1137); ids from 549 up are written
    // once and unmapped, and only 5's copies and 548 go through the automated call.
    const Case cases[] = {
        {"per-voice id through host automation", 5, {{67, 0.7f, true}, {191, 0.7f, true}}},
        {"extended per-voice id without automation", 1005, {{1049, 0.7f, false}, {1137, 0.7f, false}}},
        {"last host parameter automated", 548, {{548, 0.7f, true}}},
        {"first internal id not automated", 549, {{549, 0.7f, false}}},
        {"instrument id", 2088, {{2088, 0.7f, false}}},
        {"assignment minimum never reaches the dispatcher", 2145, {}},
        {"assignment maximum never reaches the dispatcher", 2146, {}},
    };
    selectVoices({1, 3});
    for (const Case& c : cases) {
        // Cleared per case so each expectation sees only that case's writes.
        port->writes.clear();
        bridge->setParameter(c.id, 0.7f);
        EXPECT_EQ(port->writes, c.expected) << c.name;
    }
    // An empty selection drops per-voice writes altogether.
    selectVoices({});
    port->writes.clear();
    bridge->setParameter(5, 0.3f);
    EXPECT_TRUE(port->writes.empty()) << "no voice selected: no write";
}

TEST_F(Bridge, ReadsComeFromTheFirstSelectedVoice) {
    // Voice 1's copy of id 5 is 67 and voice 3's is 191; setting them on the plug-in directly
    // keeps them out of the port's log.
    plugin->setParameter(67, 0.2f);
    plugin->setParameter(191, 0.4f);
    selectVoices({1, 3});
    // The first selected voice is 1, so its 0.2 is read, not voice 3's 0.4.
    EXPECT_FLOAT_EQ(bridge->getParameter(5), 0.2f);
    float value = 0;
    bool differs = false;
    // differs tells whether the selected voices disagree; once both copies hold 0.2 it turns
    // false.
    bridge->getSelectionValue(5, value, differs);
    EXPECT_FLOAT_EQ(value, 0.2f);
    EXPECT_TRUE(differs);
    plugin->setParameter(191, 0.2f);
    bridge->getSelectionValue(5, value, differs);
    EXPECT_FALSE(differs);
    // Id 548 has no per-voice copies, and the answer is -1.
    bridge->getSelectionValue(548, value, differs);
    EXPECT_EQ(value, -1.0f) << "not a per-voice id";
    selectVoices({});
    // With no voice selected, reads give 0 and an empty name.
    EXPECT_EQ(bridge->getParameter(5), 0.0f);
    EXPECT_EQ(bridge->getParameterName(5), "");
}

TEST_F(Bridge, GesturesMapOnlyTheFirstRange) {
    selectVoices({3});
    // Only the first per-voice range is mapped for gestures: 1005 goes out as is, while 5 becomes
    // voice 3's 191.
    bridge->beginEdit(1005);
    bridge->beginEdit(5);
    EXPECT_EQ(port->gestures, (std::vector<int>{1005, 191}));
}

TEST_F(Bridge, PopupSwitches) {
    struct Case {
        float over, click;
        bool hover, clickPopup;
    };
    // The cases fit this rule: click popups are on while the click value is below 0.5, hover
    // popups only while both values are below 0.5.
    const Case cases[] = {
        {0, 0, true, true}, {0.5f, 0, false, true}, {0, 0.5f, false, false}, {0.49f, 0.49f, true, true}};
    for (const Case& c : cases) {
        plugin->setParameter(2107, c.over);
        plugin->setParameter(2108, c.click);
        EXPECT_EQ(bridge->isHoverPopupEnabled(), c.hover) << c.over << " " << c.click;
        EXPECT_EQ(bridge->isClickPopupEnabled(), c.clickPopup) << c.over << " " << c.click;
    }
}

TEST(HostType, PrefixesOfTheKnownVendors) {
    struct Case {
        const char* vendor;
        int type;
    };
    // Matching is by prefix: a longer string that starts with a known name still matches, a known
    // name cut short by one letter does not, and the empty string and unknown vendors give 0.
    const Case cases[] = {{"CorvaneAudioUnit", 1},
                          {"ProTools", 2},
                          {"ProTool", 0},
                          {"Image-Line", 3},
                          {"FXpansion Audio", 4},
                          {"DigitalPerformer", 5},
                          {"Logic", 6},
                          {"Logic Pro X", 6},
                          {"Corvane Sondrel", 7},
                          {"", 0},
                          {"Reaper", 0}};
    for (const Case& c : cases) EXPECT_EQ(InstrumentInterface::hostTypeOfVendor(c.vendor), c.type) << c.vendor;
}

// A receptor that logs what reaches it.
struct LogReceptor : AParameterReceptor {
    explicit LogReceptor(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
    // Logs name and id; the value is dropped, as these tests check only who hears what and in
    // which order.
    void parameterChanged(int id, float) override { log.push_back(name + " " + std::to_string(id)); }
    std::string name;
    std::vector<std::string>& log;
};

// One object serves all three listener kinds and logs line, preset and selection notices into the
// same log as the receptors, so their order can be checked.
struct Listeners : ObelLineChangeListener, ObelPresetModifListener, ObelVoiceEditListener {
    explicit Listeners(std::vector<std::string>& log) : log(log) {}
    void lineChanged(bool two) override { log.push_back(two ? "line II" : "line I"); }
    void presetModified() override { log.push_back("modified"); }
    void presetModificationCleared() override { log.push_back("cleared"); }
    void voiceSelectionChanged(bool multiple) override { log.push_back(multiple ? "several" : "one"); }
    std::vector<std::string>& log;
};

TEST(GuiDispatch, FoldsVoicesOntoTheShownOne) {
    std::vector<std::string> log;
    ObelGuiInterface gui;
    Listeners listeners(log);
    LogReceptor a("a", log), b("b", log), c("c", log);
    // Two receptors on id 0 show that dispatch calls them in registration order; c sits on an
    // extended id, a global id and an id past the extended range.
    gui.addReceptor(0, &a);
    gui.addReceptor(0, &b);
    gui.addReceptor(1015, &c);
    gui.addReceptor(548, &c);
    gui.addReceptor(1352, &c);
    gui.setLineChangeListener(&listeners);
    gui.setPresetModifListener(&listeners);

    struct Case {
        const char* name;
        int id;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"voice 1 not selected: only the notices", 62, {"line I", "modified"}},
        {"voice 0: both receptors in registration order", 0, {"a 0", "b 0", "line I", "modified"}},
        {"line II of the extended range", 1044 + 15, {"line II", "modified"}},
        {"a global id whatever the selection", 548, {"c 548", "modified"}},
        {"a patch's common word belongs to no line", 48, {"modified"}},
        {"nor does its key range", 1044 + 20, {"modified"}},
        {"an id past the extended range stays itself", 1352, {"c 1352", "modified"}},
        {"the Sound MAP switch is not a change of the sound", 2144, {}},
        {"nor is the assignment range", 2146, {}},
    };
    for (const Case& k : cases) {
        log.clear();
        gui.parameterChanged(k.id, 0.5f);
        EXPECT_EQ(log, k.expected) << k.name;
    }
    // With voice 1 selected, its id 62 folds onto id 0 and reaches a and b.
    gui.setVoiceSelected(1, true);
    log.clear();
    gui.parameterChanged(62, 0.5f);
    EXPECT_EQ(log, (std::vector<std::string>{"a 0", "b 0", "line I", "modified"}));
    gui.removeReceptor(0, &a);
    EXPECT_EQ(gui.receptorCount(0), 1);
}

TEST(GuiDispatch, VoiceSelectionNotices) {
    std::vector<std::string> log;
    ObelGuiInterface gui;
    Listeners listeners(log);
    gui.setVoiceEditListener(&listeners);
    // The log shows voice 0 selected at the start: adding voice 2 gives "several", and dropping
    // voice 0 leaves "one".
    gui.setVoiceSelected(2, true);
    gui.setVoiceSelected(0, false);
    // Voices 8 and −1 lie outside the eight voices and change nothing, not even a notice.
    gui.setVoiceSelected(8, true);
    gui.setVoiceSelected(-1, true);
    EXPECT_EQ(log, (std::vector<std::string>{"several", "one"}));
    EXPECT_EQ(gui.selectedVoiceCount(), 1);
}

TEST(Descriptors, TablesLiveWithTheGuiInterfaces) {
    // Retained for the whole test and released at its end, so the cache's count is balanced.
    retainBitmapCache();
    {
        ObelGuiInterface first;
        // Creating an interface does not build the tables; the first getter call does.
        EXPECT_FALSE(ObelGuiInterface::descriptorTablesBuilt());
        AKnobDescriptor* knob = first.getKnobDescriptor(10);
        ASSERT_NE(knob, nullptr);
        // The same pointer comes back, so the tables are built once, not per call.
        EXPECT_EQ(first.getKnobDescriptor(10), knob);
        for (int i = 0; i < ObelGuiInterface::kKnobDescriptorCount; ++i)
            EXPECT_NE(first.getKnobDescriptor(i), nullptr) << "knob " << i;
        EXPECT_EQ(knob->width, 24);
        EXPECT_TRUE(knob->reversedFrames);
        EXPECT_FALSE(knob->transparent);
        EXPECT_EQ(first.getKnobDescriptor(3)->circularAllowed, false);
        EXPECT_EQ(first.getKnobDescriptor(3)->centreX, 10);
        // Ids without an entry give nullptr, not a default descriptor.
        EXPECT_EQ(first.getButtonDescriptor(29), nullptr);
        EXPECT_EQ(first.getSliderDescriptor(10), nullptr);
        EXPECT_EQ(first.getSwitchDescriptor(15), nullptr);
        EXPECT_EQ(first.getSwitchDescriptor(4)->reversed, true);
        EXPECT_EQ(first.getSliderDescriptor(8)->positionCount, 6);
        EXPECT_EQ(first.getButtonDescriptor(0)->frameOffset(1, -1), 18);
        EXPECT_EQ(first.getButtonDescriptor(0)->frameOffset(1, 1), 54);

        AChoiceDescriptor* zones = first.getChoiceDescriptor(2);
        // Choice descriptor 2 has five items; its last, "Off", has value 4.
        ASSERT_EQ(zones->itemCount(), 5);
        EXPECT_EQ(zones->textOf(0), "Z 1");
        EXPECT_EQ(zones->textOf(4), "Off");
        EXPECT_EQ(zones->valueOf(4), 4);
        // indexOf finds the item whose value is 64, and its text is "64".
        EXPECT_EQ(first.getChoiceDescriptor(4)->textOf(first.getChoiceDescriptor(4)->indexOf(64)), "64");
        EXPECT_EQ(first.getChoiceDescriptor(1)->itemCount(), 39);
        {
            ObelGuiInterface second;
            EXPECT_EQ(second.getKnobDescriptor(10), knob) << "one table for the process";
        }
        EXPECT_TRUE(ObelGuiInterface::descriptorTablesBuilt()) << "kept while one interface lives";
    }
    // Destroying the last interface frees the tables; a new interface builds them again on demand.
    EXPECT_FALSE(ObelGuiInterface::descriptorTablesBuilt()) << "freed with the last interface";
    ObelGuiInterface again;
    EXPECT_EQ(again.getChoiceDescriptor(3)->textOf(16), "Omni");
    releaseBitmapCache();
}

TEST(BitmapCache, OneMapForBothAccessorsEmptiedByTheLastRelease) {
    retainBitmapCache();
    // Both accessors share one map keyed by id: the first request for 1007 asked for transparency,
    // and a later plain getBitmap returns that same object.
    gui::Bitmap* transparent = getTransparentBitmap(1007);
    EXPECT_EQ(getBitmap(1007), transparent);
    EXPECT_TRUE(getBitmap(1007)->isTransparent()) << "the first request decided";
    gui::Bitmap* opaque = getBitmap(1001);
    EXPECT_FALSE(opaque->isTransparent());
    // An id without embedded data still gets an empty entry, so 1007, 1001 and 4242 make 3.
    EXPECT_TRUE(getBitmap(4242)->isEmpty()) << "ids the plug-in does not embed load empty";
    EXPECT_EQ(cachedBitmapCount(), 3);
    // The cache is reference counted: a nested retain and release keeps the 3 entries, and only
    // the release that balances the first retain empties it.
    retainBitmapCache();
    releaseBitmapCache();
    EXPECT_EQ(cachedBitmapCount(), 3);
    releaseBitmapCache();
    EXPECT_EQ(cachedBitmapCount(), 0);
}

}  // namespace
}  // namespace obel
