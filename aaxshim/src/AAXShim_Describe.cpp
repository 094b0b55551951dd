// The effect description the host reads: one instrument with its stems, MIDI nodes, properties and
// the three procs.
#include "aaxshim/src/AAXShim_AlgorithmContext.h"
#include "aaxshim/src/AAXShim_Parameters.h"
#include "aaxshim/src/AAXShim_RenderAudio.h"
#include "aaxshim/src/CLog.h"
#include "aaxshim/src/CWrapperGUI.h"
#include "aaxshim/src/ProductConstants.h"
#include "aaxshim/src/Resources.h"
#include "platform/aax/AAX_Description.h"

#include <cstdio>

AAX_Result AAXShim_GetPlugInDescription(AAX_IEffectDescriptor& descriptor);
void AAXShim_DescribeAlgorithmComponent(AAX_IComponentDescriptor& component);

namespace {

constexpr const char* kDescription = "description";

// Property numbers the host reads from the component's property map.
constexpr AAX_CPropertyID kProperty_ManufacturerID = 11;
constexpr AAX_CPropertyID kProperty_ProductID = 12;
constexpr AAX_CPropertyID kProperty_NativePlugInID = 13;
constexpr AAX_CPropertyID kProperty_InputStemFormat = 51;
constexpr AAX_CPropertyID kProperty_OutputStemFormat = 52;
constexpr AAX_CPropertyID kProperty_SampleRateMask = 58;
constexpr AAX_CPropertyID kProperty_60 = 60;
constexpr AAX_CPropertyID kProperty_151 = 151;
constexpr AAX_CPropertyValue kEverySampleRate = 0x7FFFFFFF;

}  // namespace

// Log configuration is loaded before the null check, so even a call with no collection is logged.
// One descriptor is filled; it joins the collection under the bundle ID only when both the
// descriptor and its description succeed. The manufacturer, package name and package version are
// set on the collection whatever the result.
AAX_Result GetEffectDescriptions(AAX_ICollection* collection) {
    std::printf(" Entry point on our plugin %s \n", VST_PLUGIN_NAME);
    std::fflush(stdout);
    std::string path;
    if (Corvane::Resources::GetInstance()->FindFile("log.conf", path)) {
        {
            // The guard is held only around LoadConf, in its own block, and is released before
            // LogInfo runs.
            CSingleton<CLog>::Use use;
            CSingleton<CLog>::GetInstance()->LoadConf(path);
        }
        LogInfo(kDescription, "GetEffectDescriptions");
    }
    if (collection == nullptr) return AAX_ERROR_NULL_OBJECT;

    AAX_Result result = AAX_SUCCESS;
    AAX_IEffectDescriptor* descriptor = collection->NewDescriptor();
    if (descriptor == nullptr) {
        result = AAX_ERROR_NULL_OBJECT;
    } else {
        result = AAXShim_GetPlugInDescription(*descriptor);
        if (result == AAX_SUCCESS) result = collection->AddEffect(cBundleID, descriptor);
    }
    // These three calls also run after a failed description, so the collection always carries the
    // package identity.
    collection->SetManufacturerName(cMakerName);
    collection->AddPackageName(VST_PLUGIN_NAME);
    collection->SetPackageVersion(1);
    return result;
}

// The component is created first; if it is null the call returns before any name or category is
// added. The parameters object and the GUI are both reached only through the two create procs
// registered here, never through a direct call.
AAX_Result AAXShim_GetPlugInDescription(AAX_IEffectDescriptor& descriptor) {
    std::printf(" AAXShim_GetPlugInDescription %s \n", VST_PLUGIN_NAME);
    std::fflush(stdout);
    AAX_IComponentDescriptor* component = descriptor.NewComponentDescriptor();
    if (component == nullptr) return AAX_ERROR_NULL_OBJECT;
    descriptor.AddName(VST_PLUGIN_NAME);
    descriptor.AddCategory(AAX_ePlugInCategory_SWGenerators);
    AAXShim_DescribeAlgorithmComponent(*component);
    descriptor.AddComponent(component);
    descriptor.AddProcPtr(reinterpret_cast<void*>(&AAXShim_Parameters::Create), kAAX_ProcPtrID_Create_EffectParameters);
    descriptor.AddProcPtr(reinterpret_cast<void*>(&CWrapperGUI::Create), kAAX_ProcPtrID_Create_EffectGUI);
    return AAX_SUCCESS;
}

// Every field index given here comes from AAXShim_FieldIndex, whose static_asserts tie it to the
// member order of AAXShim_AlgorithmContext. The host therefore writes each field into the member
// the render callback reads.
void AAXShim_DescribeAlgorithmComponent(AAX_IComponentDescriptor& component) {
    std::printf(" AAXShim_DescribeAlgorithmComponent %s \n", VST_PLUGIN_NAME);
    std::fflush(stdout);
    component.AddAudioIn(eAlgFieldID_Inputs);
    component.AddAudioOut(eAlgFieldID_Outputs);
    component.AddAudioBufferLength(eAlgFieldID_BufferLength);
    component.AddMIDINode(eAlgFieldID_MIDIInput, AAX_eMIDINodeType_LocalInput, VST_PLUGIN_NAME, 0xFFFF);
    component.AddMIDINode(eAlgFieldID_MIDIOutput, AAX_eMIDINodeType_LocalOutput, VST_PLUGIN_NAME, 0xFFFF);
    component.AddMIDINode(eAlgFieldID_TransportNode, AAX_eMIDINodeType_Transport, VST_PLUGIN_NAME, 0xFFFF);
    component.AddSampleRate(eAlgFieldID_SampleRate);
    // The bypass packet holds one int32_t, the same size as the value behind mBypass that the
    // render callback tests for non-zero.
    component.AddDataInPort(eAlgFieldID_Bypass, sizeof(int32_t), AAX_eDataInPortType_Buffered);
    // The block holds the address of the instance's parameter object: one pointer.
    component.AddPrivateData(eAlgFieldID_PrivateData, static_cast<int32_t>(sizeof(void*)), 0);
    // The private block is one pointer wide, which is the size AAXShim_Parameters::ResetFieldData
    // needs to write its own address.
    LogInfo(kDescription, "Private data added");
    // The sixteen stereo stems are named OutputStem_0 to OutputStem_15. Together with the main
    // pair they give the 34 output channels of kShimOutputChannels.
    for (int stem = 0; stem < kShimAuxStems; ++stem) {
        char name[256];
        std::snprintf(name, sizeof name, "OutputStem_%d", stem);
        component.AddAuxOutputStem(0, AAX_eStemFormat_Stereo, name);
    }
    AAX_IPropertyMap* properties = component.NewPropertyMap();
    // Without a property map the function returns early, and no process proc is registered.
    if (properties == nullptr) return;
    properties->AddProperty(kProperty_ManufacturerID, static_cast<AAX_CPropertyValue>(cManufacturerID));
    properties->AddProperty(kProperty_ProductID, static_cast<AAX_CPropertyValue>(cWrapper_ProductID));
    properties->AddProperty(kProperty_60, 1);
    properties->AddProperty(kProperty_151, 0);
    properties->AddProperty(kProperty_InputStemFormat, AAX_eStemFormat_Stereo);
    properties->AddProperty(kProperty_OutputStemFormat, AAX_eStemFormat_Stereo);
    properties->AddProperty(kProperty_NativePlugInID, static_cast<AAX_CPropertyValue>(cWrapper_ProductID));
    properties->AddProperty(kProperty_SampleRateMask, kEverySampleRate);
    // The render function takes an array of context pointers and an end address, and is cast to
    // the host's generic proc type.
    component.AddProcessProc_Native(reinterpret_cast<AAX_CProcessProc>(&AAXShim_RenderAudio), properties, nullptr,
                                    nullptr, nullptr);
}
