// Interfaces through which a plug-in describes its effects to the host. The host implements them;
// the plug-in only calls them during its description function.
#pragma once

#include "platform/aax/AAX_Types.h"

class AAX_IEffectParameters;
class AAX_IEffectGUI;

// Native render procedure: called with a contiguous array of algorithm-context pointers, from
// instancesBegin up to (not including) instancesEnd.
typedef void (*AAX_CProcessProc)(void* const instancesBegin[], const void* instancesEnd);
typedef int32_t (*AAX_CInstanceInitProc)(const void* instanceContext, int32_t action);
typedef int32_t (*AAX_CBackgroundProc)();
// Create procs registered with AddProcPtr; the host casts the pointer back by proc id.
typedef AAX_IEffectParameters* (*AAX_CCreateEffectParametersProc)();
typedef AAX_IEffectGUI* (*AAX_CCreateEffectGUIProc)();

class AAX_IPropertyMap {
public:
    virtual ~AAX_IPropertyMap() = default;
    virtual AAX_Result AddProperty(AAX_CPropertyID property, AAX_CPropertyValue value) = 0;
};

// The real-time algorithm: what each context member (by field index) holds, and its process proc.
class AAX_IComponentDescriptor {
public:
    virtual ~AAX_IComponentDescriptor() = default;
    virtual AAX_Result AddAudioIn(AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddAudioOut(AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddAudioBufferLength(AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddSampleRate(AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddMIDINode(AAX_CFieldIndex field, AAX_EMIDINodeType type, const char* name,
                                   uint32_t channelMask) = 0;
    virtual AAX_Result AddDataInPort(AAX_CFieldIndex field, uint32_t packetSize, AAX_EDataInPortType type) = 0;
    // The host gives each instance a zeroed block of `size` bytes and lets the effect-parameters
    // object fill it (ResetFieldData) before the first render call.
    virtual AAX_Result AddPrivateData(AAX_CFieldIndex field, int32_t size, uint32_t options) = 0;
    virtual AAX_Result AddAuxOutputStem(AAX_CFieldIndex field, int32_t stemFormat, const char* name) = 0;
    // Owned by the descriptor; null when the host cannot make one.
    virtual AAX_IPropertyMap* NewPropertyMap() = 0;
    virtual AAX_Result AddProcessProc_Native(AAX_CProcessProc proc, AAX_IPropertyMap* properties,
                                             AAX_CInstanceInitProc instanceInit, AAX_CBackgroundProc background,
                                             AAX_CSelector* procId) = 0;
};

class AAX_IEffectDescriptor {
public:
    virtual ~AAX_IEffectDescriptor() = default;
    // Owned by the effect descriptor; null when the host cannot make one.
    virtual AAX_IComponentDescriptor* NewComponentDescriptor() = 0;
    virtual AAX_Result AddComponent(AAX_IComponentDescriptor* component) = 0;
    virtual AAX_Result AddName(const char* name) = 0;
    virtual AAX_Result AddCategory(uint32_t category) = 0;
    // proc is a create proc (see AAX_CCreateEffectParametersProc and AAX_CCreateEffectGUIProc)
    // passed as an untyped code address; the proc id says which.
    virtual AAX_Result AddProcPtr(void* proc, AAX_CProcPtrID procId) = 0;
};

class AAX_ICollection {
public:
    virtual ~AAX_ICollection() = default;
    // Owned by the collection; null when the host cannot make one.
    virtual AAX_IEffectDescriptor* NewDescriptor() = 0;
    virtual AAX_Result AddEffect(const char* effectId, AAX_IEffectDescriptor* descriptor) = 0;
    virtual AAX_Result SetManufacturerName(const char* name) = 0;
    virtual AAX_Result AddPackageName(const char* name) = 0;
    virtual AAX_Result SetPackageVersion(uint32_t version) = 0;
};

// The plug-in's one description function, called by the ACF glue when the host registers the
// plug-in. Defined by the plug-in.
AAX_Result GetEffectDescriptions(AAX_ICollection* collection);
