// VST3 adapter: module loading and class choice, parameters, processing, state, editor.
#include "aaxshim/src/vst3/CFakeHostVST3.h"

#include "aaxshim/src/AAXShim_Parameters.h"
#include "aaxshim/src/CLog.h"
#include "platform/aax/AAX_ViewContainer.h"

#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "public.sdk/source/common/memorystream.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using Corvane::Vst3::CPlugFrame;
using Corvane::Vst3::CVST3Loader;

namespace {

// Log categories the adapter writes under.
constexpr const char* kFakeHost = "fakehost";
constexpr const char* kBundle = "bundle";
constexpr const char* kProcess = "process";
constexpr const char* kGui = "gui";
// Category string compared with each class's category to choose the audio class.
constexpr const char* kAudioModuleClass = "Audio Module Class";

// UTF-16 titles to the system's multi-byte encoding (UTF-8 here); empty when the text is not
// valid UTF-16.
std::string TitleText(const char16* title, size_t capacity) {
    std::string text;
    // Stops at the first zero unit or after capacity units, so a title that fills the whole array
    // without a terminator is still bounded.
    for (size_t i = 0; i < capacity && title[i] != 0; ++i) {
        uint32_t code = static_cast<uint16_t>(title[i]);
        // A high surrogate must be followed, within capacity, by a low one; the pair forms one
        // code point, e.g. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (code >= 0xD800 && code < 0xDC00) {
            if (i + 1 >= capacity || static_cast<uint16_t>(title[i + 1]) < 0xDC00 ||
                static_cast<uint16_t>(title[i + 1]) >= 0xE000)
                return {};
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint16_t>(title[++i]) - 0xDC00);
        } else if (code >= 0xDC00 && code < 0xE000)
            return {};
        // One to four bytes by range (below 0x80, 0x800, 0x10000, else four); e.g. 0xE9 becomes
        // the two bytes C3 A9.
        if (code < 0x80)
            text += static_cast<char>(code);
        else if (code < 0x800) {
            text += static_cast<char>(0xC0 | (code >> 6));
            text += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            text += static_cast<char>(0xE0 | (code >> 12));
            text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (code >> 18));
            text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return text;
}

// The content size is found by seeking to the end; the seek back to the start lets the caller read
// the stream from byte 0.
int32 StreamSize(MemoryStream& stream) {
    int64 end = 0;
    stream.seek(0, IBStream::kIBSeekEnd, &end);
    stream.seek(0, IBStream::kIBSeekSet, nullptr);
    return static_cast<int32>(end);
}

// A stream over a copy of size bytes.
void FillStream(MemoryStream& stream, const char* bytes, int32 size) {
    int32 written = 0;
    // A size of 0 or less writes nothing and leaves an empty stream; the stream is rewound so the
    // plug-in reads from its start.
    if (size > 0) stream.write(const_cast<char*>(bytes), size, &written);
    stream.seek(0, IBStream::kIBSeekSet, nullptr);
}

// A missing loader yields null, which each caller takes as no plug-in.
IComponent* ComponentOf(CVST3Loader* loader) { return loader != nullptr ? loader->GetComponent() : nullptr; }
IEditController* ControllerOf(CVST3Loader* loader) { return loader != nullptr ? loader->GetEditController() : nullptr; }

}  // namespace

namespace Corvane::Vst3 {

// A trailing separator gives an empty filename, so the parent is used; only an existing directory
// with the .vst3 extension is mapped, e.g. /p/Foo.vst3/ becomes
// /p/Foo.vst3/Contents/x86_64-linux/Foo.so, and a filesystem error keeps the path unchanged.
std::string BundleLibraryPath(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path bundle(path);
    if (bundle.filename().empty()) bundle = bundle.parent_path();
    if (bundle.extension() != ".vst3" || !fs::is_directory(bundle, error)) return path;
    return (bundle / "Contents" / "x86_64-linux" / (bundle.stem().string() + ".so")).string();
}

// Answers only for FUnknown and IPlugFrame, adding a reference for the caller; any other interface
// sets object to null.
tresult PLUGIN_API CPlugFrame::queryInterface(const TUID iid, void** object) {
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPlugFrame::iid)) {
        addRef();
        *object = static_cast<IPlugFrame*>(this);
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API CPlugFrame::addRef() { return ++references; }

// The count starts at 1 for the creator; the frame deletes itself when the last reference is
// released.
uint32 PLUGIN_API CPlugFrame::release() {
    const uint32 remaining = --references;
    if (remaining == 0) delete this;
    return remaining;
}

// Turns the rectangle into width and height for the container, e.g. left 10 and right 410 give
// 400; the request is accepted even when there is no container.
tresult PLUGIN_API CPlugFrame::resizeView(IPlugView*, ViewRect* newSize) {
    if (newSize == nullptr) return kInvalidArgument;
    const int32 width = newSize->right - newSize->left;
    const int32 height = newSize->bottom - newSize->top;
    LogInfo(kGui, "Plugin ask to resize width=", width, " height=", height);
    AAX_Point size;
    size.vert = static_cast<float>(height);
    size.horz = static_cast<float>(width);
    if (container != nullptr) container->SetViewSize(size);
    return kResultOk;
}

}  // namespace Corvane::Vst3

CFakeHostVST3::CFakeHostVST3(AAXShim_Parameters* owner, const std::string& path) : IFakeHost(owner) {
    LogInfo(kFakeHost, SHIM_TRACE("CFakeHostVST3::CFakeHostVST3"));
    // The module validator of the VST3 SDK is not among the installed sources.
    if (LogIsEnabled(kBundle, LOG_DEBUG))
        LogDebug(kBundle, "VST3 module validator not available in this build, not run on ", path);
    LogInfo(kBundle, "Load Bundle ", path);

    // A failed load is not returned from here: its error is kept as refusal, because later steps
    // replace refusal only when the ModuleEntry call fails, when the library is loaded, or when
    // refusal is still empty.
    library = std::make_unique<CDynamicLibrary>();
    if (library->Load(Corvane::Vst3::BundleLibraryPath(path)))
        LogNotice(kProcess, "Loaded.");
    else {
        LogNotice(kProcess, "Library not found - Path = ", path);
        refusal = library->Error();
    }

    // A Linux module is entered after loading and left before unloading.
    using ModuleEntryFunction = bool (*)(void*);
    // ModuleEntry is optional; when exported it gets the native handle and must return true, else
    // construction stops with factory null, and moduleEntered tells the destructor to call
    // ModuleExit.
    if (auto entry = reinterpret_cast<ModuleEntryFunction>(library->GetFunction("ModuleEntry"))) {
        moduleEntered = entry(library->NativeHandle());
        if (!moduleEntered) {
            LogError(kBundle, SHIM_TRACE("CFakeHostVST3::CFakeHostVST3"), "ModuleEntry failed ", path);
            refusal = "its ModuleEntry failed";
            return;
        }
    }

    using GetFactoryFunction = IPluginFactory* (*)();
    if (auto getFactory = reinterpret_cast<GetFactoryFunction>(library->GetFunction("GetPluginFactory")))
        factory = getFactory();
    else if (library->IsLoaded()) {
        LogError(kBundle, SHIM_TRACE("CFakeHostVST3::CFakeHostVST3"), "Invalid Module ", path);
        refusal = "exports no GetPluginFactory";
    }
    // Without a factory the adapter stays unusable: Start creates no loader and the accessors
    // return empty values.
    if (factory == nullptr) {
        if (refusal.empty()) refusal = "its GetPluginFactory returned no factory";
        return;
    }

    // Stops at the first class whose category is the audio module class; with no match, classInfo
    // holds whatever the last query wrote.
    const int32 classes = factory->countClasses();
    for (int32 i = 0; i < classes; ++i)
        if (factory->getClassInfo(i, &classInfo) == kResultOk &&
            std::strcmp(classInfo.category, kAudioModuleClass) == 0)
            break;
    // classInfo2 is filled the same way through IPluginFactory2 and supplies GetVersion; the
    // reference queryInterface added is released right after.
    void* factory2 = nullptr;
    if (factory->queryInterface(IPluginFactory2::iid, &factory2) != kResultOk || factory2 == nullptr)
        LogInfo(kFakeHost, "VST3 cast to IPluginFactory2 failed...");
    else {
        auto* second = static_cast<IPluginFactory2*>(factory2);
        for (int32 i = 0; i < classes; ++i)
            if (second->getClassInfo2(i, &classInfo2) == kResultOk &&
                std::strcmp(classInfo2.category, kAudioModuleClass) == 0)
                break;
        second->release();
    }
    // The adapter's own reference, reached only when a factory exists and released in the
    // destructor.
    factory->addRef();
}

// The factory reference is dropped and ModuleExit called while the library is still loaded, and
// only then is the library unloaded.
CFakeHostVST3::~CFakeHostVST3() {
    LogInfo(kFakeHost, SHIM_TRACE("CFakeHostVST3::~CFakeHostVST3"));
    if (factory != nullptr) factory->release();
    factory = nullptr;
    if (moduleEntered)
        if (auto exit = reinterpret_cast<bool (*)()>(library->GetFunction("ModuleExit"))) exit();
    library.reset();
}

void CFakeHostVST3::Start() {
    // The loader is created only when a factory exists; otherwise mVst3Loader stays null and the
    // assertion below reports it.
    if (factory != nullptr) mVst3Loader = new CVST3Loader(factory, classInfo, owner);
    // The condition's text is logged as written here: the formatter must leave it alone.
    // clang-format off
    SHIM_ASSERT(mVst3Loader!=0, kBundle, "");
    // clang-format on
}

void CFakeHostVST3::SetupProcessing() {
    // Skipped when the chosen class gave the loader no processor.
    if (mVst3Loader != nullptr && mVst3Loader->GetProcessor() != nullptr) mVst3Loader->setupProcessing();
}

void CFakeHostVST3::Quit() {
    LogInfo(kFakeHost, SHIM_TRACE("CFakeHostVST3::Quit"));
    // Deleting the loader ends the plug-in instance; the accessors below then find a null loader.
    delete mVst3Loader;
    mVst3Loader = nullptr;
}

std::string CFakeHostVST3::GetVendor() {
    if (factory == nullptr) return {};
    PFactoryInfo info;
    factory->getFactoryInfo(&info);
    // strnlen bounds the vendor to its array, so an unterminated field is not read past.
    return std::string(info.vendor, strnlen(info.vendor, sizeof info.vendor));
}

std::string CFakeHostVST3::GetVersion() {
    if (factory == nullptr) return {};
    // The version is taken from classInfo2, filled only when the factory offers IPluginFactory2.
    return std::string(classInfo2.version, strnlen(classInfo2.version, sizeof classInfo2.version));
}

int32_t CFakeHostVST3::GetParameterCount() {
    IEditController* controller = ControllerOf(mVst3Loader);
    // -1 marks no controller, unlike a plug-in that has 0 parameters.
    return controller != nullptr ? controller->getParameterCount() : -1;
}

bool CFakeHostVST3::GetParameterInfo(int32_t index, std::string& name, float& value) {
    IEditController* controller = ControllerOf(mVst3Loader);
    if (controller == nullptr) return false;
    const int32_t inID = index;
    // The index must lie in 0..count-1 before any info is asked for.
    if (!SHIM_ASSERT(0 <= inID && inID < controller->getParameterCount(), kFakeHost, "Bad access to parameters info"))
        return false;
    ParameterInfo info{};
    if (controller->getParameterInfo(index, info) != kResultOk) return false;
    // The value is read by the info's id, not by the index.
    value = static_cast<float>(controller->getParamNormalized(info.id));
    name = TitleText(info.title, sizeof info.title / sizeof info.title[0]);
    const ParamID inParamIndex = static_cast<ParamID>(index);
    const std::string& outName = name;
    // The id is expected to equal the index; execution continues whichever way the check goes.
    SHIM_ASSERT(inParamIndex == info.id, kFakeHost, "Bad access to parameters info", "inParamIndex", inParamIndex,
                "info.id", info.id, "outName", outName);
    // True only for a parameter that is neither read-only nor hidden; name and value are filled
    // even when false is returned.
    return (info.flags & (ParameterInfo::kIsReadOnly | ParameterInfo::kIsHidden)) == 0;
}

void CFakeHostVST3::Process(AAXShim_AlgorithmContext* context) {
    // Nothing happens without a context, a loader or a plug-in inside it; the output buffers are
    // left as they are.
    if (context == nullptr || mVst3Loader == nullptr || !mVst3Loader->HasPlugin()) return;
    // The scope is held until Process returns, so the loader's buffers and lists are used only
    // inside it.
    CVST3Loader::RenderScope scope(*mVst3Loader);
    if (!scope.Entered()) {
        // The main thread is rebuilding the buses: this block stays silent.
        for (int channel = 0;
             context->mOutputs != nullptr && context->mBufferLength != nullptr && channel < kShimOutputChannels;
             ++channel)
            if (context->mOutputs[channel] != nullptr)
                std::fill(context->mOutputs[channel], context->mOutputs[channel] + *context->mBufferLength, 0.0f);
        return;
    }
    if (ProcessContext* time = mVst3Loader->GetProcessContext()) {
        *time = ProcessContext{};
        time->state =
            ProcessContext::kTimeSigValid | ProcessContext::kTempoValid | ProcessContext::kProjectTimeMusicValid;
        if (context->mSampleRate != nullptr) time->sampleRate = static_cast<double>(*context->mSampleRate);
        AAX_ITransport* transport =
            context->mTransportNode != nullptr ? context->mTransportNode->GetTransport() : nullptr;
        if (transport != nullptr) {
            transport->GetCurrentTempo(&time->tempo);
            int32_t numerator = 0, denominator = 0;
            transport->GetCurrentMeter(&numerator, &denominator);
            time->timeSigNumerator = numerator;
            time->timeSigDenominator = denominator;
            int64_t ticks = 0;
            transport->GetCurrentTickPosition(&ticks);
            // kAAX_TicksPerQuarterNote ticks make 1.0 quarter note, so twice that many ticks give
            // 2.0.
            time->projectTimeMusic = static_cast<double>(ticks) * (1.0 / kAAX_TicksPerQuarterNote);
            int64_t sample = 0;
            transport->GetCurrentNativeSampleLocation(&sample);
            time->projectTimeSamples = sample;
            bool playing = false;
            // Playing is flagged only when the query succeeds and reports true.
            if (transport->IsTransportPlaying(&playing) == AAX_SUCCESS && playing)
                time->state |= ProcessContext::kPlaying;
        }
    }
    // Input events and parameter changes from the MIDI node are queued before the buffers are
    // assigned and the block is processed.
    PushInputMidiEvents(context->mMIDIInput, mVst3Loader->GetInputEventList(), mVst3Loader->GetInputParameterChanges());
    mVst3Loader->AssignAudioBuffers(context->mInputs, kShimInputChannels, context->mOutputs, kShimOutputChannels);
    // Without a buffer length the plug-in is not processed for this block.
    if (context->mBufferLength != nullptr) mVst3Loader->Process(*context->mBufferLength);
}

void CFakeHostVST3::AddInputChangeForProcessing(int32_t index, double value) {
    // The AAX index is used as the VST3 parameter id, as in SetControllerParameter.
    if (mVst3Loader != nullptr) mVst3Loader->AddInputChange(static_cast<ParamID>(index), value, 0);
}

void CFakeHostVST3::SetControllerParameter(int32_t index, double value) {
    if (IEditController* controller = ControllerOf(mVst3Loader))
        controller->setParamNormalized(static_cast<ParamID>(index), value);
}

// Layout: 4-byte component size, component bytes, 4-byte controller size, controller bytes; size
// always returns the total needed even when nothing is written, so a call with null data learns
// it, e.g. 100 and 20 bytes give 120 + kStateChunkExtraBytes.
void CFakeHostVST3::GetState(int32_t& size, char* data) {
    const int32_t capacity = size;
    IComponent* component = ComponentOf(mVst3Loader);
    IEditController* controller = ControllerOf(mVst3Loader);
    int32 componentSize = 0, controllerSize = 0;
    if (component != nullptr && controller != nullptr) {
        LogDebug(kFakeHost, "GetState ", NamedValue("outpData", static_cast<const void*>(data)));
        MemoryStream componentState, controllerState;
        component->getState(&componentState);
        controller->getState(&controllerState);
        componentSize = StreamSize(componentState);
        controllerSize = StreamSize(controllerState);
        // The caller's area holds capacity bytes, sized from an earlier call; a state that has
        // grown since is not written (the caller sees the larger size).
        const int64_t whole = static_cast<int64_t>(componentSize) + controllerSize + kStateChunkExtraBytes;
        // Writing needs both streams and a total that fits the capacity the caller passed in
        // through size.
        if (data != nullptr && componentSize >= 0 && controllerSize >= 0 && whole <= capacity) {
            int32 read = 0;
            std::memcpy(data, &componentSize, 4);
            // The component bytes follow their size at offset 4, and the controller size comes
            // right after them at 4 + componentSize.
            componentState.read(data + 4, componentSize, &read);
            std::memcpy(data + 4 + componentSize, &controllerSize, 4);
            controllerState.read(data + 8 + componentSize, controllerSize, &read);
        }
    }
    // Without a component or controller both sizes stay 0 and only kStateChunkExtraBytes is
    // reported.
    size = componentSize + controllerSize + kStateChunkExtraBytes;
    LogDebug(kFakeHost, "GetState ", NamedValue("controller_size", controllerSize),
             NamedValue("component_size", componentSize));
}

// Reads the layout GetState writes, e.g. size 40 with component size 20: 28 <= 40 fits, and the
// controller size read at byte 24 may then be at most 12.
void CFakeHostVST3::SetState(int32_t size, const char* data) {
    LogDebug(kFakeHost, "SetState ", NamedValue("inSize", size), NamedValue("inpData", static_cast<const void*>(data)));
    IComponent* component = ComponentOf(mVst3Loader);
    IEditController* controller = ControllerOf(mVst3Loader);
    if (component == nullptr || controller == nullptr || data == nullptr) return;
    // Both sizes must lie within the bytes given; a damaged chunk restores nothing.
    int32 componentSize = -1, controllerSize = -1;
    // A chunk under 4 bytes leaves componentSize at -1, which fails the check below.
    if (size >= 4) std::memcpy(&componentSize, data, 4);
    const bool componentFits = componentSize >= 0 && static_cast<int64_t>(componentSize) + 8 <= size;
    if (componentFits) std::memcpy(&controllerSize, data + 4 + componentSize, 4);
    if (!componentFits || controllerSize < 0 || static_cast<int64_t>(componentSize) + controllerSize + 8 > size) {
        LogWarning(kFakeHost, "SetState ", "state sizes beyond the chunk, nothing restored", NamedValue("inSize", size),
                   NamedValue("component_size", componentSize), NamedValue("controller_size", controllerSize));
        return;
    }
    MemoryStream componentState;
    FillStream(componentState, data + 4, componentSize);
    // The component bytes go to the component, then, rewound so they are read from the start
    // again, to the controller as the component's state, before the controller gets its own bytes.
    component->setState(&componentState);
    componentState.seek(0, IBStream::kIBSeekSet, nullptr);
    controller->setComponentState(&componentState);
    MemoryStream controllerState;
    FillStream(controllerState, data + 8 + componentSize, controllerSize);
    controller->setState(&controllerState);
    LogDebug(kFakeHost, "SetState ", NamedValue("component_size", componentSize),
             NamedValue("controller_size", controllerSize));
}

void CFakeHostVST3::CreateGUI(AAX_IViewContainer* container) {
    // The container type picks the platform string passed to attached; a null or unknown container
    // leaves it null.
    const int32_t type = container != nullptr ? container->GetType() : AAX_eViewContainer_Type_NULL;
    FIDString platformType = nullptr;
    switch (type) {
        case AAX_eViewContainer_Type_HWND:
            platformType = kPlatformTypeHWND;
            LogDebug(kGui, __FILE__, ":", __LINE__, " ");
            break;
        case AAX_eViewContainer_Type_NSView:
            platformType = kPlatformTypeNSView;
            LogDebug(kGui, __FILE__, ":", __LINE__, " ");
            break;
        case AAX_eViewContainer_Type_UIView:
            // A UIView container is given the HIView platform type and is also logged as an error.
            platformType = kPlatformTypeHIView;
            LogDebug(kGui, __FILE__, ":", __LINE__, " ");
            LogError(kFakeHost, SHIM_TRACE("CFakeHostVST3::CreateGUI"));
            break;
        case AAX_eViewContainer_Type_X11Window:
            platformType = kPlatformTypeX11EmbedWindowID;
            LogDebug(kGui, __FILE__, ":", __LINE__, " ");
            break;
        case AAX_eViewContainer_Type_NULL: LogError(kGui, __FILE__, ":", __LINE__, " "); break;
        default: LogError(kFakeHost, SHIM_TRACE("CFakeHostVST3::CreateGUI")); break;
    }
    IEditController* controller = ControllerOf(mVst3Loader);
    // The view is created once and kept across opens; CloseEditor releases it.
    if (mView == nullptr && controller != nullptr) mView = controller->createView(ViewType::kEditor);
    void* parent = container != nullptr ? container->GetPtr() : nullptr;
    if (mView == nullptr || parent == nullptr) {
        LogError(kGui, "Standard View not created by Controller");
        return;
    }
    // A view still attached from an earlier open is detached before it is attached again.
    if (viewAttached) {
        mView->setFrame(nullptr);
        mView->removed();
        viewAttached = false;
        ReleaseEditorFrame();
    }
    // On a failed attach no frame is made and viewAttached stays false.
    if (mView->attached(parent, platformType) != kResultOk) return;
    viewAttached = true;
    // A new frame for each attach; the adapter holds its single reference until
    // ReleaseEditorFrame.
    plugFrame = new CPlugFrame(container);
    mView->setFrame(plugFrame);
}

void CFakeHostVST3::GetViewSize(float& width, float& height) {
    // Width and height are left as the caller gave them when there is no view or getSize fails.
    if (mView == nullptr) return;
    ViewRect rect;
    if (mView->getSize(&rect) != kResultOk) return;
    width = static_cast<float>(rect.right - rect.left);
    height = static_cast<float>(rect.bottom - rect.top);
}

void CFakeHostVST3::CloseEditor() {
    // The frame is cleared before removed(), then the frame and the view are released; the
    // assertion expects the adapter held the view's last reference.
    if (mView != nullptr) {
        mView->setFrame(nullptr);
        if (viewAttached) mView->removed();
        viewAttached = false;
        ReleaseEditorFrame();
        const uint32 ret = mView->release();
        SHIM_ASSERT(ret == 0, kFakeHost, " mView not released");
    }
    mView = nullptr;
    // Also runs when there is no view, so a leftover frame is still released.
    ReleaseEditorFrame();
}

void CFakeHostVST3::ReleaseEditorFrame() {
    if (plugFrame != nullptr) plugFrame->release();
    plugFrame = nullptr;
}

int32_t CFakeHostVST3::TimerWakeup() {
    // Pumps every registered main-thread timer on each AAX GUI timer call and always returns 0.
    Corvane::Vst3::CMainThreadTimer::PumpAll();
    return 0;
}
