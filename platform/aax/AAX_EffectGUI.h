// The effect-GUI object: the host attaches a view container to it, asks it for the view size and
// wakes it from its main-thread timer.
#pragma once

#include "platform/aax/AAX_Types.h"
#include "platform/aax/AAX_ViewContainer.h"

class AAX_IEffectParameters;

// The host's view of a GUI object. All calls on the host's main thread.
class AAX_IEffectGUI {
public:
    virtual ~AAX_IEffectGUI() = default;
    // Binds the GUI to the instance's effect-parameters object; creates the view contents.
    virtual AAX_Result Initialize(AAX_IEffectParameters* effectParameters) = 0;
    // Removes the view container if one is attached.
    virtual AAX_Result Uninitialize() = 0;
    // A container attaches the view; null removes it.
    virtual AAX_Result SetViewContainer(AAX_IViewContainer* container) = 0;
    virtual AAX_Result GetViewSize(AAX_Point* size) const = 0;
    virtual AAX_Result Draw(AAX_Rect* area) const = 0;
    virtual AAX_Result TimerWakeup() = 0;
    virtual AAX_Result SetControlHighlightInfo(const char* parameterId, bool highlighted, int32_t colour) = 0;
};

class AAX_CEffectGUI : public AAX_IEffectGUI {
public:
    AAX_CEffectGUI();
    ~AAX_CEffectGUI() override;

    AAX_Result Initialize(AAX_IEffectParameters* effectParameters) override;
    AAX_Result Uninitialize() override;
    AAX_Result SetViewContainer(AAX_IViewContainer* container) override;
    AAX_Result GetViewSize(AAX_Point*) const override { return AAX_SUCCESS; }
    AAX_Result Draw(AAX_Rect*) const override { return AAX_SUCCESS; }
    AAX_Result TimerWakeup() override { return AAX_SUCCESS; }
    AAX_Result SetControlHighlightInfo(const char*, bool, int32_t) override { return AAX_SUCCESS; }

protected:
    virtual void CreateViewContents() {}
    virtual void CreateViewContainer() {}
    virtual void DeleteViewContainer() {}

    AAX_IEffectParameters* GetEffectParameters() const { return effectParameters; }
    AAX_IViewContainer* GetViewContainer() const { return viewContainer; }

private:
    AAX_IEffectParameters* effectParameters = nullptr;
    AAX_IViewContainer* viewContainer = nullptr;
};
