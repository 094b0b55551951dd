// Base effect-GUI object: binding to the effect-parameters object and the view container's life.
#include "platform/aax/AAX_EffectGUI.h"

#include "platform/aax/AAX_EffectParameters.h"

// Shares the live-object counter of the effect-parameters class, so that one counter covers both
// kinds of object.
AAX_CEffectGUI::AAX_CEffectGUI() { ++AAX_CEffectParameters::LiveObjectCount(); }

AAX_CEffectGUI::~AAX_CEffectGUI() { --AAX_CEffectParameters::LiveObjectCount(); }

// Stores the pointer without taking ownership, then lets a subclass build its view contents. A
// null pointer leaves the object unbound and skips CreateViewContents.
AAX_Result AAX_CEffectGUI::Initialize(AAX_IEffectParameters* parameters) {
    if (parameters == nullptr) return AAX_ERROR_NULL_OBJECT;
    effectParameters = parameters;
    CreateViewContents();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI::Uninitialize() {
    if (viewContainer != nullptr) {
        DeleteViewContainer();
        viewContainer = nullptr;
    }
    return AAX_SUCCESS;
}

// An attached container is torn down through DeleteViewContainer before a new one is stored, so a
// subclass sees at most one container at a time. Passing null only detaches.
AAX_Result AAX_CEffectGUI::SetViewContainer(AAX_IViewContainer* container) {
    if (viewContainer != nullptr) {
        DeleteViewContainer();
        viewContainer = nullptr;
    }
    if (container != nullptr) {
        viewContainer = container;
        CreateViewContainer();
    }
    return AAX_SUCCESS;
}
