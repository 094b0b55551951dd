// Pieces of the VST3 hosting tests: a fixture bundle loaded into the test process, a recording AAX
// side (controller and effect-parameters owner), a MIDI node, and the fixture's journal read back.
#pragma once

#include "aaxshim/src/CLog.h"
#include "aaxshim/src/vst3/CHandleMidi.h"
#include "aaxshim/src/vst3/CVST3Loader.h"
#include "platform/aax/AAX_EffectParameters.h"
#include "platform/aax/AAX_Midi.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace obel::vst3test {

// Builds the bundle folder path by appending "/" + name + ".vst3" to OBEL_VST3_FIXTURE_ROOT, so a
// name "X" gives "<root>/X.vst3".
inline std::string FixtureBundle(const std::string& name) {
    return std::string(OBEL_VST3_FIXTURE_ROOT) + "/" + name + ".vst3";
}

// Inside the bundle the shared library sits at Contents/x86_64-linux/<name>.so, which is the VST3
// bundle layout for 64-bit Linux.
inline std::string FixtureLibrary(const std::string& name) {
    return FixtureBundle(name) + "/Contents/x86_64-linux/" + name + ".so";
}

// A fixture module opened in this process: ModuleEntry after loading, ModuleExit before unloading.
class FixtureModule {
public:
    explicit FixtureModule(const std::string& name) {
        // RTLD_NOW resolves every symbol at open, so an unresolved one fails here instead of at a
        // later call. RTLD_LOCAL keeps the fixture's symbols from resolving libraries loaded
        // afterwards.
        handle = dlopen(FixtureLibrary(name).c_str(), RTLD_NOW | RTLD_LOCAL);
        // When the open fails every pointer stays null: Loaded() is false, Journal() is empty,
        // ClearJournal() does nothing and the destructor returns at once.
        if (handle == nullptr) return;
        using Entry = bool (*)(void*);
        // ModuleEntry is optional and its bool result is ignored. It runs before GetPluginFactory,
        // so the factory is created by an initialised module.
        if (auto entry = reinterpret_cast<Entry>(dlsym(handle, "ModuleEntry"))) entry(handle);
        using GetFactory = Steinberg::IPluginFactory* (*)();
        if (auto get = reinterpret_cast<GetFactory>(dlsym(handle, "GetPluginFactory"))) factory = get();
        // Both journal exports are optional. Without them Journal() gives an empty string and
        // ClearJournal() does nothing.
        journal = reinterpret_cast<const char* (*)()>(dlsym(handle, "Vst3FixtureJournal"));
        clear = reinterpret_cast<void (*)()>(dlsym(handle, "Vst3FixtureJournalClear"));
    }
    ~FixtureModule() {
        if (handle == nullptr) return;
        // The order is release, then ModuleExit, then dlclose. The factory's release code lives in
        // the library, so it has to run while the library is still mapped.
        if (factory != nullptr) factory->release();
        if (auto exit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"))) exit();
        dlclose(handle);
    }
    // A copy would release the factory and dlclose the handle a second time.
    FixtureModule(const FixtureModule&) = delete;
    FixtureModule& operator=(const FixtureModule&) = delete;

    bool Loaded() const { return handle != nullptr && factory != nullptr; }
    Steinberg::IPluginFactory* Factory() const { return factory; }
    std::string Journal() const { return journal != nullptr ? journal() : ""; }
    void ClearJournal() const {
        if (clear != nullptr) clear();
    }

    // The first class of category "Audio Module Class".
    Steinberg::PClassInfo AudioClass() const {
        Steinberg::PClassInfo info{};
        for (int32_t i = 0; factory != nullptr && i < factory->countClasses(); ++i)
            if (factory->getClassInfo(i, &info) == Steinberg::kResultOk &&
                std::strcmp(info.category, "Audio Module Class") == 0)
                return info;
        // With no match, info holds whatever the last getClassInfo call wrote. It is all zeroes
        // when the factory is null or has no classes.
        return info;
    }

    // The factory gives the loader one reference it releases; this keeps ours.
    Corvane::Vst3::CVST3Loader* NewLoader(AAX_CEffectParameters* owner) const {
        // Precondition: Loaded(). The loader takes over the added reference, and our own reference
        // is released in the destructor. The caller owns the returned loader.
        factory->addRef();
        return new Corvane::Vst3::CVST3Loader(factory, AudioClass(), owner);
    }

private:
    void* handle = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
    const char* (*journal)() = nullptr;
    void (*clear)() = nullptr;
};

// getline drops each '\n' and adds no empty entry for a final newline, so "a\nb\n" gives {"a",
// "b"}. A '\r' would stay in its line.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

inline int CountLines(const std::string& text, const std::string& line) {
    int count = 0;
    // Counts whole-line matches only; the bool adds 0 or 1.
    for (const std::string& each : Lines(text)) count += each == line;
    return count;
}

inline bool HasLineStarting(const std::string& text, const std::string& start) {
    for (const std::string& each : Lines(text))
        if (each.rfind(start, 0) == 0) return true;
    return false;
}

// "  change id=.. offset=.. value=.." lines of the journal.
struct Change {
    unsigned id;
    int offset;
    double value;
};

inline std::vector<Change> Changes(const std::string& journal) {
    std::vector<Change> changes;
    for (const std::string& line : Lines(journal)) {
        Change change{};
        // The whitespace in the format matches any amount of whitespace, including none, so the
        // two-space indent is not required. A line counts only when all three fields convert: "
        // change id=3 offset=12 value=0.5" gives {3, 12, 0.5}.
        if (std::sscanf(line.c_str(), "  change id=%u offset=%d value=%lf", &change.id, &change.offset,
                        &change.value) == 3)
            changes.push_back(change);
    }
    return changes;
}

// "controller setParamNormalized id=.. value=.." lines.
inline std::vector<Change> ControllerSets(const std::string& journal) {
    std::vector<Change> sets;
    for (const std::string& line : Lines(journal)) {
        Change set{};
        // The set records reuse Change; offset stays 0 from the value-initialisation.
        if (std::sscanf(line.c_str(), "controller setParamNormalized id=%u value=%lf", &set.id, &set.value) == 2)
            sets.push_back(set);
    }
    return sets;
}

// What the AAX host was asked, one line per request.
class RecordingController : public AAX_IController {
public:
    explicit RecordingController(float rate) : rate(rate) {}
    AAX_Result GetSampleRate(float* sampleRate) const override {
        *sampleRate = rate;
        return AAX_SUCCESS;
    }
    // Packets are accepted and dropped; nothing records them.
    AAX_Result PostPacket(AAX_CFieldIndex, const void*, uint32_t) override { return AAX_SUCCESS; }
    AAX_Result PostSetValueRequest(const char* id, double value) override {
        char line[64];
        // %.17g prints enough digits for a double to round-trip, so tests can compare values
        // exactly. snprintf cuts any line longer than 63 characters.
        std::snprintf(line, sizeof line, "set %s %.17g", id, value);
        requests.push_back(line);
        return AAX_SUCCESS;
    }
    AAX_Result PostTouchRequest(const char* id) override {
        requests.push_back(std::string("touch ") + id);
        return AAX_SUCCESS;
    }
    AAX_Result PostReleaseRequest(const char* id) override {
        requests.push_back(std::string("release ") + id);
        return AAX_SUCCESS;
    }
    // One entry per request, in call order, for the tests to compare.
    std::vector<std::string> requests;

private:
    float rate;
};

// An effect-parameters object with the AAX parameters "0".."count-1".
class TestOwner : public AAX_CEffectParameters {
public:
    explicit TestOwner(int count = 48) : count(count) {}

protected:
    AAX_Result EffectInit() override {
        for (int i = 0; i < count; ++i) {
            const std::string id = std::to_string(i);
            // Each parameter uses its index string as both id and name, with a default of 0, a
            // linear taper over 0..1 and a display of two decimals.
            mParameterManager.AddParameter(new AAX_CParameter<float>(id.c_str(), id.c_str(), 0.0f,
                                                                     AAX_CLinearTaperDelegate<float, 0>(0.0f, 1.0f),
                                                                     AAX_CNumberDisplayDelegate<float, 2, 0>(), true));
        }
        return AAX_SUCCESS;
    }

private:
    int count;
};

class TestMidiNode : public AAX_IMIDINode {
public:
    AAX_CMidiStream* GetNodeBuffer() override {
        // The stream is rebuilt from packets on every call. A later Add can reallocate the vector,
        // so a caller must call again after adding. With no packets it reports a null buffer of
        // size 0.
        stream.mBufferSize = static_cast<uint32_t>(packets.size());
        stream.mBuffer = packets.empty() ? nullptr : packets.data();
        return &stream;
    }
    AAX_Result PostMIDIPacket(AAX_CMidiPacket*) override { return AAX_SUCCESS; }
    // No transport is offered; the node returns null.
    AAX_ITransport* GetTransport() override { return nullptr; }

    void Add(uint32_t timestamp, unsigned char status, unsigned char data1, unsigned char data2,
             bool immediate = false) {
        AAX_CMidiPacket packet;
        packet.mTimestamp = timestamp;
        // Always a three-byte message: Add(0, 0x90, 60, 100) is a note-on of key 60 at velocity
        // 100 on channel 1.
        packet.mLength = 3;
        packet.mData[0] = status;
        packet.mData[1] = data1;
        packet.mData[2] = data2;
        packet.mIsImmediate = immediate;
        packets.push_back(packet);
    }
    std::vector<AAX_CMidiPacket> packets;

private:
    AAX_CMidiStream stream;
};

class TestMidiHandler : public Corvane::Vst3::CHandleMidi {
public:
    explicit TestMidiHandler(Corvane::Vst3::CVST3Loader* host) : host(host) {}

protected:
    // Hands CHandleMidi the loader given at construction; this class does not own it.
    Corvane::Vst3::CVST3Loader* MidiHostContext() override { return host; }

private:
    Corvane::Vst3::CVST3Loader* host;
};

// A temporary $HOME whose .vst3 folder holds the fixture bundle, and $XDG_DATA_DIRS beside it
// (no stray log.conf); both restored at the end of the scope.
class TempFolderForHome {
public:
    explicit TempFolderForHome(const std::string& fixture) {
        // The bundle is symlinked, not copied, so a scan of $HOME/.vst3 finds the built fixture.
        // The "pd" folder named in XDG_DATA_DIRS is never created.
        std::filesystem::create_directories(folder + "/.vst3");
        std::filesystem::create_directory_symlink(FixtureBundle(fixture), folder + "/.vst3/" + fixture + ".vst3");
        // The old values are saved before setenv; doing it afterwards would record the temporary
        // values.
        Save("HOME", home);
        Save("XDG_DATA_DIRS", dataDirs);
        setenv("HOME", folder.c_str(), 1);
        setenv("XDG_DATA_DIRS", (folder + "/pd").c_str(), 1);
    }
    ~TempFolderForHome() {
        // The destructor body runs before any member is destroyed, so the environment is restored
        // before the temporary folder goes.
        Restore("HOME", home);
        Restore("XDG_DATA_DIRS", dataDirs);
    }
    const std::string& Path() const { return folder; }

private:
    static void Save(const char* name, std::pair<bool, std::string>& saved) {
        const char* value = std::getenv(name);
        // The bool tells "unset" apart from "set to empty", so Restore can unset a variable that
        // was absent.
        saved = {value != nullptr, value != nullptr ? value : ""};
    }
    static void Restore(const char* name, const std::pair<bool, std::string>& saved) {
        if (saved.first)
            setenv(name, saved.second.c_str(), 1);
        else
            unsetenv(name);
    }
    obel::test::TempFolder made;
    // Members are initialised in declaration order, so made must stay declared before folder;
    // otherwise folder would copy an unconstructed path.
    const std::string folder = made.path;
    std::pair<bool, std::string> home, dataDirs;
};

// The shim's log engine configured from a log.conf of the given category lines, writing to a file
// read back by Text() (which stops the writer after its final drain).
class LogCapture {
public:
    explicit LogCapture(const std::string& categories) {
        // The singleton is deleted first so that GetInstance builds a fresh log engine. A
        // configuration left by an earlier test does not carry over.
        CSingleton<CLog>::DeleteInstance();
        // The conf's first line names the output file, and categories follow verbatim, so each
        // category line needs its own newline. The temporary stream closes at the end of the
        // statement, which flushes the file before LoadConf reads it.
        std::ofstream(folder + "/log.conf") << "OutputFile " << folder << "/log.txt\n" << categories;
        CSingleton<CLog>::GetInstance()->LoadConf(folder + "/log.conf");
    }
    ~LogCapture() { CSingleton<CLog>::DeleteInstance(); }
    std::string Text() {
        // Stopping the writer thread first makes sure every buffered line is in the file before it
        // is read.
        CSingleton<CLog>::GetInstance()->Buffers().StopThread();
        std::ifstream file(folder + "/log.txt");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    obel::test::TempFolder made;
    // Same declaration-order rule as in TempFolderForHome.
    const std::string folder = made.path;
};

}  // namespace obel::vst3test
