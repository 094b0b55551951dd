// A top-level X11 window as the AAX view container of the test host.
#pragma once

#include "platform/aax/AAX_ViewContainer.h"

#include <string>
#include <vector>

namespace obel::aaxhost {

class X11ViewContainer : public AAX_IViewContainer {
public:
    // Opens its own display connection; IsOpen() is false without a display.
    X11ViewContainer(int width, int height);
    ~X11ViewContainer() override;
    X11ViewContainer(const X11ViewContainer&) = delete;
    X11ViewContainer& operator=(const X11ViewContainer&) = delete;

    bool IsOpen() const { return window != 0; }
    int32_t GetType() override { return AAX_eViewContainer_Type_X11Window; }
    void* GetPtr() override { return reinterpret_cast<void*>(window); }
    // The window follows every size request; each is kept in sizes.
    AAX_Result SetViewSize(AAX_Point& size) override;
    // Handles pending events of this connection.
    void Pump();
    // "0x1a00003 320x200" per child window.
    std::vector<std::string> Children();
    // The window's content (children included) as 0xAARRGGBB pixels; false when it cannot be read.
    bool Capture(int& width, int& height, std::vector<uint32_t>& pixels);

    std::vector<AAX_Point> sizes;

private:
    void* display = nullptr;  // Display*
    unsigned long window = 0;
};

}  // namespace obel::aaxhost
