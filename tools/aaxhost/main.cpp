// aaxhost: command-line front of the AAX test host (description, parameters, rendering, chunks, GUI).
#include "tools/aaxhost/AaxHost.h"
#include "tools/aaxhost/X11ViewContainer.h"
#include "tools/hostfiles/CommandLine.h"
#include "tools/hostfiles/ElfSymbols.h"
#include "tools/hostfiles/HostFiles.h"
#include "tools/xerrors/XErrorReport.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace obel::aaxhost;
using obel::vsthost::CommandLine;
using obel::vsthost::MidiEvent;

// Our own output goes through stdio: the shim may redirect the standard output stream object
// into its log file.
const char* const kUsage =
    "usage:\n"
    "  aaxhost describe SHIM.so [--fault null-effect|null-component|null-properties|add-effect-error]\n"
    "  aaxhost params SHIM.so [--restore PROJECT [--chunks ID,ID]] [--set ID=VALUE]...\n"
    "  aaxhost render SHIM.so OUT.wav [--midi FILE.mid] [--rate HZ] [--block FRAMES] [--tail SECONDS]\n"
    "                 [--tempo BPM] [--meter N/D] [--playing] [--bypass] [--set ID=VALUE]...\n"
    "                 [--instances N] [--no-private] [--null-private] [--restore PROJECT [--chunks ID,ID]]\n"
    "                 [--echo sync|queued] [--print-params] [--input-tone HZ] [--immediate]\n"
    "  aaxhost save SHIM.so PROJECT [--restore PROJECT [--chunks ID,ID]] [--set ID=VALUE]...\n"
    "  aaxhost restore SHIM.so PROJECT [--chunks ID,ID]   (restores, then lists the parameters)\n"
    "  aaxhost gui SHIM.so [--window ID] [--timer N | --seconds S] [--reopen] [--rounds N] [--render]\n"
    "                 [--screenshot FILE.png]   (an X11 window under a display, else a recording container)\n"
    "  aaxhost symbols FILE.so\n"
    "Outputs are pre-filled with a sentinel; render reports per channel RMS, peak and untouched samples.\n"
    "restore and render end with the requests the shim made of the host (set value, touch, release).\n";

// Before each block, every output sample is set to this value, and a sample that still holds it
// after rendering counts as untouched; for the first instance, that sample is written to the WAV
// file as 0.
constexpr float kSentinel = 1234.5f;

// The value is true for options this file reads with text, number or all, and false for those it
// only tests with has.
const std::map<std::string, bool> kKnownOptions = {
    {"--fault", true},         {"--restore", true},     {"--chunks", true},        {"--set", true},
    {"--midi", true},          {"--rate", true},        {"--block", true},         {"--tail", true},
    {"--tempo", true},         {"--meter", true},       {"--playing", false},      {"--bypass", false},
    {"--instances", true},     {"--no-private", false}, {"--null-private", false}, {"--echo", true},
    {"--print-params", false}, {"--window", true},      {"--timer", true},         {"--input-tone", true},
    {"--seconds", true},       {"--reopen", false},     {"--screenshot", true},    {"--rounds", true},
    {"--render", false},       {"--immediate", false}};

// This prints to stderr and returns 1, which callers pass on as the exit status; usage errors in
// main return 2 instead.
int Fail(const std::string& error) {
    std::fprintf(stderr, "aaxhost: %s\n", error.c_str());
    return 1;
}

// Loads the shim, describes it and makes initialised instances.
struct Session {
    ShimModule module;
    Description description;
    std::vector<std::unique_ptr<Instance>> instances;

    // A description without a create-parameters proc is rejected here, because AddInstance calls
    // that proc without checking it.
    bool Open(const std::string& path, std::string& error) {
        if (!module.Load(path, error)) return false;
        description = module.Describe();
        if (description.result != AAX_SUCCESS || description.createParameters == nullptr) {
            error = "the description failed (" + std::to_string(description.result) + ")";
            return false;
        }
        return true;
    }

    Instance* AddInstance(float rate, EchoMode echo, bool withPrivateData, std::string& error) {
        // The instance is kept in the session even when Initialize fails, so the session destroys
        // it at teardown like any other instance.
        instances.push_back(
            std::make_unique<Instance>(description.createParameters(), description, rate, echo, withPrivateData));
        Instance* instance = instances.back().get();
        if (instance->Initialize() != AAX_SUCCESS) {
            error = "the instance did not initialise";
            return nullptr;
        }
        return instance;
    }

    // Instances are cleared before Unload so the plug-in's objects are destroyed while the library
    // is still loaded; member destruction order alone would not run Unload at all.
    ~Session() {
        instances.clear();
        module.Unload();
    }
};

bool ApplyRestore(const CommandLine& arguments, Instance& instance, std::string& error) {
    // Without --restore, this succeeds and changes nothing.
    if (!arguments.has("--restore")) return true;
    std::vector<Chunk> chunks;
    if (!ReadProject(arguments.text("--restore"), chunks, error)) return false;
    // If --chunks is absent, only stays empty and RestoreChunks restores every chunk in the
    // project.
    std::vector<AAX_CTypeID> only;
    for (const std::string& text : obel::vsthost::splitList(arguments.text("--chunks"))) {
        AAX_CTypeID id = 0;
        if (!ParseChunkId(text, id)) {
            error = "bad chunk id " + text;
            return false;
        }
        only.push_back(id);
    }
    if (!RestoreChunks(*instance.Parameters(), chunks, only, error)) return false;
    // In queued echo mode, the set requests the shim made while the chunks were being set are
    // delivered here, so the caller sees the restored state.
    instance.PumpEchoes();
    return true;
}

bool ApplySets(const CommandLine& arguments, Instance& instance, std::string& error) {
    for (const std::string& set : arguments.all("--set")) {
        const size_t equals = set.find('=');
        char* end = nullptr;
        // strtod runs only when '=' exists; otherwise value is 0 and end stays null, and the check
        // below fails on its first test before end is read.
        const double value = equals == std::string::npos ? 0.0 : std::strtod(set.c_str() + equals + 1, &end);
        // This rejects a missing '=', an empty value and trailing text; "Gain=0.5" gives id "Gain"
        // and 0.5, while "Gain=0.5x" fails because *end is 'x'.
        if (equals == std::string::npos || end == set.c_str() + equals + 1 || *end != '\0') {
            error = "--set needs ID=VALUE, not " + set;
            return false;
        }
        const AAX_Result result = instance.HostSetParameter(set.substr(0, equals), value);
        // Any failing result from HostSetParameter is reported as an unknown parameter.
        if (result != AAX_SUCCESS) {
            error = "no parameter " + set.substr(0, equals);
            return false;
        }
    }
    return true;
}

// What the instances' shim asked of the host: set-value, touch and release requests.
void PrintHostRequests(const std::vector<std::unique_ptr<Instance>>& instances) {
    int sets = 0, touches = 0, releases = 0;
    for (const auto& instance : instances)
        for (const std::string& call : instance->controllerCalls) {
            // rfind with position 0 is a prefix test, so each call is counted by its first word.
            if (call.rfind("set ", 0) == 0) ++sets;
            if (call.rfind("touch ", 0) == 0) ++touches;
            if (call.rfind("release ", 0) == 0) ++releases;
        }
    std::printf("host requests: set %d, touch %d, release %d\n", sets, touches, releases);
}

void PrintParameters(AAX_IEffectParameters& parameters) {
    int32_t count = 0;
    // Return codes of these getters are ignored, so a field whose call fails prints the value it
    // was initialised with.
    parameters.GetNumberOfParameters(&count);
    std::printf("%d parameters\n", count);
    for (int32_t index = 0; index < count; ++index) {
        std::string id, name, text;
        double value = 0.0, defaultValue = 0.0;
        int32_t steps = 0;
        AAX_EParameterType type = AAX_eParameterType_Continuous;
        parameters.GetParameterIDFromIndex(index, &id);
        parameters.GetParameterName(id.c_str(), &name);
        parameters.GetParameterNormalizedValue(id.c_str(), &value);
        parameters.GetParameterDefaultNormalizedValue(id.c_str(), &defaultValue);
        parameters.GetParameterNumberOfSteps(id.c_str(), &steps);
        parameters.GetParameterType(id.c_str(), &type);
        parameters.GetParameterValueString(id.c_str(), &text);
        std::printf("%4d  \"%s\"  \"%s\"  steps %d  %s  default %.9g  value %.9g  \"%s\"\n", index, id.c_str(),
                    name.c_str(), steps, type == AAX_eParameterType_Discrete ? "discrete" : "continuous", defaultValue,
                    value, text.c_str());
    }
}

int Describe(const CommandLine& arguments) {
    DescriptionFaults faults;
    if (arguments.has("--fault")) {
        const std::string fault = arguments.text("--fault");
        if (fault == "null-effect")
            faults.nullEffectDescriptor = true;
        else if (fault == "null-component")
            faults.nullComponentDescriptor = true;
        else if (fault == "null-properties")
            faults.nullPropertyMap = true;
        else if (fault == "add-effect-error")
            faults.addEffectResult = -20010;
        else
            return Fail("unknown fault " + fault);
    }
    // The module is loaded directly instead of through Session, so a failing or faulted
    // description is still printed rather than rejected.
    ShimModule module;
    std::string error;
    if (!module.Load(arguments.positional[1], error)) return Fail(error);
    // Flushing stdio before and after registration keeps text buffered here from mixing with what
    // the shim writes during it.
    std::fflush(stdout);
    const Description d = module.Describe(faults);
    std::fflush(stdout);
    std::printf("calls:\n");
    for (const std::string& call : d.calls) std::printf("  %s\n", call.c_str());
    std::printf("result: %d\n", d.result);
    std::printf("effect: \"%s\"\nname: \"%s\"\ncategory: 0x%X\nmanufacturer: \"%s\"\npackage: \"%s\" version %u\n",
                d.effectId.c_str(), d.name.c_str(), d.category, d.manufacturer.c_str(), d.package.c_str(),
                d.packageVersion);
    for (const auto& [field, what] : d.fields) std::printf("field %d: %s\n", field, what.c_str());
    std::printf("private data: %d bytes\n", d.privateDataSize);
    for (const auto& [name, format] : d.stems) std::printf("stem %s format %d\n", name.c_str(), format);
    std::printf("output channels: %d\n", d.OutputChannels());
    for (const auto& [property, value] : d.properties) std::printf("property %d=%d\n", property, value);
    std::printf("procs: effect parameters %s, GUI %s, process %s\n", d.createParameters ? "yes" : "no",
                d.createGUI ? "yes" : "no", d.renderProc ? "yes" : "no");
    return 0;
}

int Params(const CommandLine& arguments, bool restoreFirst) {
    Session session;
    std::string error;
    if (!session.Open(arguments.positional[1], error)) return Fail(error);
    Instance* instance = session.AddInstance(44100.0f, EchoMode::Synchronous, true, error);
    if (instance == nullptr) return Fail(error);
    // For restore, a copy of the arguments gets the project path as --restore, so ApplyRestore
    // handles it together with any --chunks option; the sets below then read the original
    // arguments.
    CommandLine effective = arguments;
    if (restoreFirst) effective.options["--restore"] = {arguments.positional[2]};
    if (!ApplyRestore(effective, *instance, error) || !ApplySets(arguments, *instance, error)) return Fail(error);
    PrintParameters(*instance->Parameters());
    if (restoreFirst) PrintHostRequests(session.instances);
    return 0;
}

int Save(const CommandLine& arguments) {
    Session session;
    std::string error;
    if (!session.Open(arguments.positional[1], error)) return Fail(error);
    Instance* instance = session.AddInstance(44100.0f, EchoMode::Synchronous, true, error);
    // The order is restore, then sets, then save, so values given with --set override restored
    // ones in the written project.
    if (instance == nullptr || !ApplyRestore(arguments, *instance, error) || !ApplySets(arguments, *instance, error))
        return Fail(error);
    std::vector<Chunk> chunks;
    if (!SaveChunks(*instance->Parameters(), chunks, error) || !WriteProject(arguments.positional[2], chunks, error))
        return Fail(error);
    for (const Chunk& chunk : chunks)
        std::printf("chunk '%s' (%u): %zu bytes\n", FourCCText(chunk.id).c_str(), chunk.id, chunk.data.size());
    return 0;
}

// count covers every sample, while sumSquares and peak cover only samples the plug-in wrote.
struct ChannelStats {
    double sumSquares = 0.0;
    float peak = 0.0f;
    long untouched = 0;
    long count = 0;
    bool finite = true;
};

int Render(const CommandLine& arguments) {
    std::string error;
    double rate = 0, block = 0, tail = 0, tempo = 0, instancesWanted = 0, inputTone = 0;
    if (!arguments.number("--rate", 44100.0, 1000.0, rate, error) ||
        !arguments.number("--block", 512, 1, block, error) || !arguments.number("--tail", 2.0, 0.0, tail, error) ||
        !arguments.number("--tempo", 120.0, 1.0, tempo, error) ||
        !arguments.number("--instances", 1, 1, instancesWanted, error) ||
        !arguments.number("--input-tone", 0, 0, inputTone, error))
        return Fail(error);
    // The built-in phrase is used unless --midi is given; in that case the file's events replace
    // it.
    std::vector<MidiEvent> events = obel::vsthost::demoPhrase(rate);
    if (arguments.has("--midi") && !obel::vsthost::readMidiFile(arguments.text("--midi"), rate, events, error))
        return Fail(error);
    // The render length runs to the last event plus the tail; for example, a 2 s tail at 44100 Hz
    // adds 88200 frames.
    const int64_t total = obel::vsthost::endOfEvents(events) + static_cast<int64_t>(tail * rate);
    const int32_t frames = static_cast<int32_t>(block);

    Session session;
    if (!session.Open(arguments.positional[1], error)) return Fail(error);
    // Any --echo value other than "queued", including none, selects synchronous echo.
    const EchoMode echo = arguments.text("--echo") == "queued" ? EchoMode::Queued : EchoMode::Synchronous;
    std::vector<Instance*> batch;
    for (int i = 0; i < static_cast<int>(instancesWanted); ++i) {
        Instance* instance = session.AddInstance(static_cast<float>(rate), echo, !arguments.has("--no-private"), error);
        if (instance == nullptr || !ApplyRestore(arguments, *instance, error) ||
            !ApplySets(arguments, *instance, error))
            return Fail(error);
        // Each instance gets the same restore, sets, private-block mode, bypass and transport, in
        // that order, so a bypass set here overrides any bypass value from a restore or a set.
        if (arguments.has("--null-private")) instance->SetPrivateBlockToNull();
        if (arguments.has("--bypass")) instance->HostSetParameter("MasterBypassID", 1.0);
        instance->inputToneHz = inputTone;
        instance->transport.state.tempo = tempo;
        instance->transport.state.playing = arguments.has("--playing");
        if (arguments.has("--meter")) {
            const std::vector<std::string> meter = obel::vsthost::splitList(arguments.text("--meter"), '/');
            if (meter.size() != 2) return Fail("--meter needs N/D");
            instance->transport.state.meterNumerator = std::atoi(meter[0].c_str());
            instance->transport.state.meterDenominator = std::atoi(meter[1].c_str());
        }
        batch.push_back(instance);
    }
    // All instances come from the same description, so the first instance's output count is used
    // for every instance.
    const int channels = batch.front()->OutputCount();
    std::vector<std::vector<ChannelStats>> stats(batch.size(),
                                                 std::vector<ChannelStats>(static_cast<size_t>(channels)));
    std::vector<std::vector<float>> wav(static_cast<size_t>(channels));
    size_t next = 0;
    for (int64_t start = 0; start < total; start += frames) {
        // The last block is shorter; for example, with 1000 frames and blocks of 512, the lengths
        // are 512 and 488.
        const int32_t length = static_cast<int32_t>(std::min<int64_t>(frames, total - start));
        std::vector<AAX_CMidiPacket> packets;
        // Events are consumed in order while their frame is before the block's end, and next
        // carries over to the following block; so the events must be sorted by frame.
        for (; next < events.size() && events[next].frame < start + length; ++next) {
            const MidiEvent& event = events[next];
            // A packet holds at most four data bytes, so empty events, longer events and
            // system-exclusive messages are dropped.
            if (event.bytes.empty() || event.bytes.size() > 4 || event.bytes[0] == 0xF0) continue;
            AAX_CMidiPacket packet;
            // Timestamps are relative to the block start and clamped at 0.
            packet.mTimestamp = static_cast<uint32_t>(std::max<int64_t>(0, event.frame - start));
            packet.mLength = static_cast<uint32_t>(event.bytes.size());
            packet.mIsImmediate = arguments.has("--immediate");
            std::memcpy(packet.mData, event.bytes.data(), event.bytes.size());
            packets.push_back(packet);
        }
        for (Instance* instance : batch) {
            instance->PrepareBlock(length, packets, kSentinel);
            instance->transport.state.samplePosition = start;
            // At 960000 ticks per quarter note, a block starting at frame 44100 at 44100 Hz and
            // 120 BPM is 1 s, which is 2 beats, or 1920000 ticks.
            instance->transport.state.ticks =
                static_cast<int64_t>(static_cast<double>(start) / rate * tempo / 60.0 * 960000.0);
        }
        // A single call processes every instance's context for this block.
        RenderBatch(session.description.renderProc, batch);
        for (size_t i = 0; i < batch.size(); ++i) {
            Instance* instance = batch[i];
            // Set requests queued during rendering are delivered here, between blocks, on the
            // calling thread.
            instance->PumpEchoes();
            for (int c = 0; c < channels; ++c) {
                const float* out = instance->Output(c);
                ChannelStats& s = stats[i][static_cast<size_t>(c)];
                for (int32_t f = 0; f < length; ++f) {
                    ++s.count;
                    if (out[f] == kSentinel) {
                        ++s.untouched;
                        // Only the first instance feeds the WAV file; an untouched sample becomes
                        // silence there.
                        if (i == 0) wav[static_cast<size_t>(c)].push_back(0.0f);
                        continue;
                    }
                    if (!std::isfinite(out[f])) s.finite = false;
                    s.sumSquares += static_cast<double>(out[f]) * out[f];
                    s.peak = std::max(s.peak, std::fabs(out[f]));
                    if (i == 0) wav[static_cast<size_t>(c)].push_back(out[f]);
                }
            }
        }
    }
    for (size_t i = 0; i < batch.size(); ++i)
        for (int c = 0; c < channels; ++c) {
            const ChannelStats& s = stats[i][static_cast<size_t>(c)];
            const long written = s.count - s.untouched;
            // RMS is taken over written samples only, and 1e-30 keeps log10 finite: all-silent or
            // untouched output prints about -600 dBFS.
            const double rms = written > 0 ? std::sqrt(s.sumSquares / static_cast<double>(written)) : 0.0;
            std::printf("instance %zu channel %2d: rms %8.2f dBFS  peak %8.2f dBFS  untouched %ld of %ld%s\n", i + 1, c,
                        20.0 * std::log10(rms + 1e-30), 20.0 * std::log10(s.peak + 1e-30), s.untouched, s.count,
                        s.finite ? "" : "  NON-FINITE");
        }
    if (!obel::vsthost::writeWavFile(arguments.positional[2], wav, rate, error)) return Fail(error);
    if (arguments.has("--print-params")) PrintParameters(*batch.front()->Parameters());
    std::printf("wrote %s: %d channels, %lld frames\n", arguments.positional[2].c_str(), channels,
                static_cast<long long>(total));
    PrintHostRequests(session.instances);
    return 0;
}

// Opens the GUI object on a view container: a top-level X11 window under a display (or when
// --window is not given and no display exists, a recording container), wakes it every 50 ms.
int Gui(const CommandLine& arguments) {
    std::string error;
    double window = 0, timer = 0, seconds = 0, rounds = 0;
    if (!arguments.number("--window", 0, 0, window, error) || !arguments.number("--timer", 2, 0, timer, error) ||
        !arguments.number("--seconds", 0, 0, seconds, error) || !arguments.number("--rounds", 1, 1, rounds, error))
        return Fail(error);
    Session session;
    if (!session.Open(arguments.positional[1], error)) return Fail(error);
    if (session.description.createGUI == nullptr) return Fail("the description registers no GUI");
    Instance* instance = session.AddInstance(44100.0f, EchoMode::Synchronous, true, error);
    if (instance == nullptr) return Fail(error);
    // With --render, a second thread prepares one 256-frame block with no MIDI and a sentinel of
    // 0, then renders it repeatedly while the GUI calls below run on this thread.
    std::atomic<bool> stopRendering{false};
    std::thread renderer;
    if (arguments.has("--render"))
        renderer = std::thread([&] {
            instance->PrepareBlock(256, {}, 0.0f);
            while (!stopRendering.load()) RenderBatch(session.description.renderProc, {instance});
        });
    // An X11 window is used only when no --window id is given and DISPLAY is set; otherwise the
    // recording container gets the --window value as its id.
    const bool useWindow = !arguments.has("--window") && std::getenv("DISPLAY") != nullptr;
    int result = 0;
    try {
        // The GUI object is destroyed when the try block ends, which can be on an exception, and
        // this happens before the render thread is stopped.
        std::unique_ptr<AAX_IEffectGUI> gui(session.description.createGUI());
        if (gui == nullptr) throw std::runtime_error("the GUI create proc answered null");
        gui->Initialize(instance->Parameters());
        // The 11 x 7 starting size makes an unchanged answer visible when GetViewSize does not
        // write the point.
        AAX_Point before;
        before.horz = 11;
        before.vert = 7;
        gui->GetViewSize(&before);
        std::printf("size before the container: %g x %g\n", before.horz, before.vert);
        // For example, --rounds 3 with --reopen attaches a container 6 times.
        const int opens = static_cast<int>(rounds) * (arguments.has("--reopen") ? 2 : 1);
        for (int open = 0; open < opens; ++open) {
            // Each attach gets a new container, which is destroyed at the end of the iteration,
            // after the GUI has been detached from it.
            std::unique_ptr<X11ViewContainer> x11;
            std::unique_ptr<RecordingViewContainer> recording;
            AAX_IViewContainer* container = nullptr;
            if (useWindow) {
                x11 = std::make_unique<X11ViewContainer>(100, 100);
                if (!x11->IsOpen()) throw std::runtime_error("cannot open a window on the display");
                container = x11.get();
            } else {
                recording = std::make_unique<RecordingViewContainer>(static_cast<uintptr_t>(window));
                container = recording.get();
            }
            gui->SetViewContainer(container);
            AAX_Point size;
            size.horz = 11;
            size.vert = 7;
            gui->GetViewSize(&size);
            std::printf("size with the container: %g x %g\n", size.horz, size.vert);
            const auto wake = [&] {
                gui->TimerWakeup();
                if (x11) x11->Pump();
            };
            // With --seconds, the GUI is woken every 50 ms until the deadline; otherwise it is
            // woken --timer times back to back, without sleeping.
            if (seconds > 0) {
                const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
                while (std::chrono::steady_clock::now() < end) {
                    wake();
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            } else {
                for (int i = 0; i < static_cast<int>(timer); ++i) wake();
            }
            if (recording)
                for (const AAX_Point& point : recording->sizes)
                    std::printf("container sized to %g x %g\n", point.horz, point.vert);
            if (x11) {
                for (const std::string& child : x11->Children()) std::printf("child window %s\n", child.c_str());
                const std::string screenshot = arguments.text("--screenshot");
                // Only the last attach is captured; the centre pixel of a 320 x 200 capture is
                // index 100 * 320 + 160.
                if (!screenshot.empty() && open == opens - 1) {
                    int width = 0, height = 0;
                    std::vector<uint32_t> pixels;
                    if (!x11->Capture(width, height, pixels) ||
                        !obel::vsthost::writePngFile(screenshot, width, height, pixels, error))
                        throw std::runtime_error("screenshot failed: " + error);
                    std::printf("screenshot %s: %d x %d, centre 0x%08X\n", screenshot.c_str(), width, height,
                                pixels[static_cast<size_t>(height / 2) * static_cast<size_t>(width) +
                                       static_cast<size_t>(width / 2)]);
                }
            }
            // The GUI is detached before the container goes out of scope, so it never holds a
            // destroyed container.
            gui->SetViewContainer(nullptr);
        }
        gui->Uninitialize();
        if (useWindow) std::printf("X errors: %d\n", obel::xerrors::reportedXErrors());
    } catch (const std::logic_error& failure) {
        std::printf("assertion failed in the shim: %s\n", failure.what());
        result = 3;
    } catch (const std::runtime_error& failure) {
        result = Fail(failure.what());
    }
    // The render thread is stopped and joined on every path out of the try block, because an
    // std::thread that is still joinable would terminate the program when it is destroyed.
    stopRendering.store(true);
    if (renderer.joinable()) renderer.join();
    return result;
}

int Symbols(const CommandLine& arguments) {
    std::vector<std::string> names;
    std::string error;
    // This reads symbols from the file without loading it as a library.
    if (!obel::vsthost::definedDynamicSymbols(arguments.positional[1], names, error)) return Fail(error);
    for (const std::string& name : names) std::printf("%s\n", name.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine arguments;
    std::string error;
    if (!obel::vsthost::parseCommandLine(argc, argv, kKnownOptions, arguments, error))
        return Fail(error + "\n" + kUsage);
    // Each count includes the command word; for example, render needs exactly "render SHIM OUT".
    const std::map<std::string, size_t> positionalCount = {{"describe", 2}, {"params", 2}, {"render", 3}, {"save", 3},
                                                           {"restore", 3},  {"gui", 2},    {"symbols", 2}};
    if (arguments.positional.empty() || positionalCount.count(arguments.positional[0]) == 0 ||
        arguments.positional.size() != positionalCount.at(arguments.positional[0])) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The second positional argument goes through libraryPathArgument before any command uses it.
    arguments.positional[1] = obel::vsthost::libraryPathArgument(arguments.positional[1]);
    const std::string& command = arguments.positional[0];
    int result = 0;
    if (command == "describe")
        result = Describe(arguments);
    else if (command == "params")
        result = Params(arguments, false);
    else if (command == "restore")
        result = Params(arguments, true);
    else if (command == "render")
        result = Render(arguments);
    else if (command == "save")
        result = Save(arguments);
    else if (command == "gui")
        result = Gui(arguments);
    else
        result = Symbols(arguments);
    // Output is flushed explicitly before main returns its status.
    std::fflush(stdout);
    return result;
}
