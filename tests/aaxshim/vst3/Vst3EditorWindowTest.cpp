// The fixture module's editor in a real X11 window (run on its own X server with a window manager):
// embedded into the AAX container's window, resized through the frame, reopened, closed. The
// window's picture is written to vst3_editor.ppm for looking at.
#include "tests/aaxshim/vst3/Vst3TestSupport.h"

#include "aaxshim/src/vst3/CFakeHostVST3.h"
#include "platform/aax/AAX_ViewContainer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace obel::vst3test;

namespace {

// The AAX host's window: a top-level window whose id the container hands out; a size request
// resizes it.
class WindowContainer : public AAX_IViewContainer {
public:
    explicit WindowContainer(Display* display) : display(display) {
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 320, 200, 0, 0, 0x202020);
        // Unmanaged, so the window manager does not impose its own size on it.
        XSetWindowAttributes unmanaged{};
        unmanaged.override_redirect = True;
        XChangeWindowAttributes(display, window, CWOverrideRedirect, &unmanaged);
        XMapWindow(display, window);
        XSync(display, False);
    }
    ~WindowContainer() override { XDestroyWindow(display, window); }
    int32_t GetType() override { return AAX_eViewContainer_Type_X11Window; }
    void* GetPtr() override { return reinterpret_cast<void*>(static_cast<uintptr_t>(window)); }
    AAX_Result SetViewSize(AAX_Point& size) override {
        sizes.push_back(size);
        XResizeWindow(display, window, static_cast<unsigned>(size.horz), static_cast<unsigned>(size.vert));
        XSync(display, False);
        return AAX_SUCCESS;
    }
    std::vector<Window> Children() const {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        std::vector<Window> result;
        if (XQueryTree(display, window, &root, &parent, &children, &count) != 0)
            result.assign(children, children + count);
        if (children != nullptr) XFree(children);
        return result;
    }
    Display* display;
    Window window = 0;
    std::vector<AAX_Point> sizes;
};

void Settle(Display* display) {
    for (int i = 0; i < 20; ++i) {
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

unsigned long PixelAt(Display* display, Window window, int x, int y) {
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return ~0ul;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

void WritePicture(Display* display, Window window, int width, int height, const std::string& path) {
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return;
    std::ofstream file(path, std::ios::binary);
    file << "P6\n" << width << " " << height << "\n255\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const char rgb[3] = {static_cast<char>(pixel >> 16), static_cast<char>(pixel >> 8),
                                 static_cast<char>(pixel)};
            file.write(rgb, 3);
        }
    XDestroyImage(image);
}

}  // namespace

TEST(Vst3EditorWindow, TheViewEmbedsInTheContainersWindowAsksForItsSizeReopensAndCloses) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "needs a display";
    {
        WindowContainer container(display);
        CFakeHostVST3 adapter(nullptr, FixtureBundle("vst3fix_main"));
        FixtureModule module("vst3fix_main");
        adapter.Start();
        module.ClearJournal();

        adapter.CreateGUI(&container);
        Settle(display);
        EXPECT_EQ(CountLines(module.Journal(),
                             "view attached type=X11EmbedWindowID parent=" + std::to_string(container.window)),
                  1)
            << module.Journal();
        ASSERT_EQ(container.sizes.size(), 1u);
        EXPECT_EQ(container.sizes[0].horz, 800.0f);
        EXPECT_EQ(container.sizes[0].vert, 600.0f);
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, container.window, &attributes);
        EXPECT_EQ(attributes.width, 800);
        EXPECT_EQ(attributes.height, 600);
        // The view's own window sits inside the container's: teal, with a light band.
        ASSERT_EQ(container.Children().size(), 1u);
        EXPECT_EQ(PixelAt(display, container.window, 10, 10), 0x1f6f78ul);
        EXPECT_EQ(PixelAt(display, container.window, 10, 240), 0xa8d8d0ul);
        // Outside the view (640 x 480) the container's own background shows.
        EXPECT_EQ(PixelAt(display, container.window, 700, 550), 0x202020ul);
        WritePicture(display, container.window, 800, 600, "vst3_editor.ppm");

        // Reopened: the same view, detached first, one window again.
        module.ClearJournal();
        adapter.CreateGUI(&container);
        Settle(display);
        EXPECT_EQ(CountLines(module.Journal(), "controller createView editor"), 0);
        EXPECT_EQ(CountLines(module.Journal(), "view removed"), 1);
        EXPECT_EQ(container.Children().size(), 1u);
        EXPECT_EQ(PixelAt(display, container.window, 10, 10), 0x1f6f78ul);

        module.ClearJournal();
        adapter.CloseEditor();
        Settle(display);
        EXPECT_EQ(CountLines(module.Journal(), "view release -> 0"), 1) << module.Journal();
        EXPECT_TRUE(container.Children().empty());
        adapter.Quit();
    }
    XCloseDisplay(display);
}
