// The shim's effect-GUI object: hands the host's view container to the hosted plug-in's adapter.
#pragma once

#include "platform/aax/AAX_EffectGUI.h"

class IFakeHost;

class CWrapperGUI : public AAX_CEffectGUI {
public:
    // The GUI create proc registered with the description. Main thread.
    static AAX_IEffectGUI* Create();

    CWrapperGUI();
    ~CWrapperGUI() override;

    AAX_Result GetViewSize(AAX_Point* size) const override;
    AAX_Result Draw(AAX_Rect* area) const override;
    AAX_Result TimerWakeup() override;
    AAX_Result SetControlHighlightInfo(const char* parameterId, bool highlighted, int32_t colour) override;

protected:
    void CreateViewContents() override;
    void CreateViewContainer() override;
    void DeleteViewContainer() override;

private:
    IFakeHost* fakeHost = nullptr;  // borrowed from the instance's parameter object
};
