// What an instance tells the host about itself and answers it: identity and output pins,
// capabilities, vendor-specific calls (the 'CorX' extension, the editor's wheel, NKS), the test
// interface and the host's identification for the editor.
#pragma once

#include "platform/vst2/EffectBase.h"
#include "plugin/NKSHostNotifier.h"
#include "plugin/PluginVariant.h"
#include "plugin/TestApi.h"
#include "parameters/ProgramRecord.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace obel {

class ISoundMapSupport;

// UI thread unless noted.
class ObelvHost : public TestAPIDispatcher {
public:
    static constexpr std::int32_t kVendorVersion = 2700;
    // Answer of the 'CorX' recognition call (sub-code -1).
    static constexpr std::intptr_t kExtensionRecognition = vst2::fourCharId("CorX");

    // Keeps the references; uses none of them while the instance is being made.
    ObelvHost(vst2::EffectBase& effect, vst2::HostCallback host, const PluginVariant& variant,
              ISoundMapSupport& soundMap);

    bool getOutputProperties(std::int32_t index, vst2::VstPinProperties* properties);
    bool getEffectName(char* name, std::size_t size);
    bool getVendorString(char* text, std::size_t size);
    bool getProductString(char* text, std::size_t size);
    std::intptr_t canDo(const char* text);
    // `current` is the program whose names the display-name call reads.
    std::intptr_t vendorSpecific(std::int32_t index, std::intptr_t value, void* ptr, float opt,
                                 const ProgramRecord& current);

    // Each asks the host again (vendor or product string).
    bool isHostFXpansion();
    bool isHostProTools();
    bool isHostDigitalPerformer();
    bool isHostLogic();
    bool isHostCorvaneAudioUnit();
    bool useFixedEditorTop() { return false; }
    bool setEditorOrigin(int x, int y);
    void getEditorOrigin(int& x, int& y) const;

    // Test interface: the preset calls go through the Sound MAP support.
    std::int32_t nextPreset(std::int32_t packedPresetId) override;
    void loadPreset(std::int32_t packedPresetId) override;
    const char* presetName(std::int32_t packedPresetId) override;

    // Queued NKS messages (key lights, key colours, arpeggiator state), sent from the message thread.
    NKSHostNotifierAsync& nks() { return nksNotifier; }

private:
    std::intptr_t handleExtensionCall(std::intptr_t value, void* ptr, float opt, const ProgramRecord& current);
    bool hostVendorIs(const char* vendor);

    vst2::EffectBase& effect;
    const PluginVariant& variant;
    ISoundMapSupport& soundMap;
    NKSHostNotifierAsync nksNotifier;
    // The answer of the test interface's presetName, valid until its next call.
    std::string testPresetName;
    int editorOriginX = 0;
    int editorOriginY = 0;
};

}  // namespace obel
