// GUI bridge: view container, size, timer and closing passed to the hosted plug-in's adapter.
#include "aaxshim/src/CWrapperGUI.h"

#include "aaxshim/src/AAXShim_Parameters.h"
#include "aaxshim/src/CLog.h"

#include <new>

namespace {
constexpr const char* kGui = "gui";
}

// Answers null instead of throwing when the allocation fails.
AAX_IEffectGUI* CWrapperGUI::Create() {
    LogDebug(kGui, "create gui aax callback");
    return new (std::nothrow) CWrapperGUI();
}

CWrapperGUI::CWrapperGUI() { LogDebug(kGui, "CWrapperGUI::CTOR"); }

CWrapperGUI::~CWrapperGUI() {
    LogDebug(kGui, "CWrapperGUI::DTOR");
    // Only the pointer is cleared; the adapter belongs to the parameters object and is not deleted
    // here.
    fakeHost = nullptr;
}

void CWrapperGUI::CreateViewContents() { LogDebug(kGui, "CWrapperGUI::CreateViewContents"); }

void CWrapperGUI::CreateViewContainer() {
    LogDebug(kGui, "CWrapperGUI::CreateViewContainer");
    // The effect-parameters object of a shim instance is always the shim's own.
    auto* parameters = static_cast<AAXShim_Parameters*>(GetEffectParameters());
    // The adapter is looked up again on each container creation; without a parameters object or
    // adapter it stays null, and every later forwarding call does nothing.
    fakeHost = parameters != nullptr ? parameters->GetFakeHost() : nullptr;
    if (fakeHost != nullptr) fakeHost->CreateGUI(GetViewContainer());
}

void CWrapperGUI::DeleteViewContainer() {
    LogDebug(kGui, "CWrapperGUI::DeleteViewContainer");
    // fakeHost is kept, so timer ticks and size queries still reach the adapter after the editor
    // closes.
    if (fakeHost != nullptr) fakeHost->CloseEditor();
}

AAX_Result CWrapperGUI::GetViewSize(AAX_Point* size) const {
    LogDebug(kGui, "CWrapperGUI::GetViewSize");
    // Without an adapter or size, size is left unchanged and success is still answered.
    if (fakeHost != nullptr && size != nullptr) fakeHost->GetViewSize(size->horz, size->vert);
    return AAX_SUCCESS;
}

AAX_Result CWrapperGUI::Draw(AAX_Rect*) const { return AAX_SUCCESS; }

AAX_Result CWrapperGUI::TimerWakeup() {
    if (fakeHost != nullptr) fakeHost->TimerWakeup();
    return AAX_SUCCESS;
}

AAX_Result CWrapperGUI::SetControlHighlightInfo(const char*, bool, int32_t) { return AAX_SUCCESS; }
