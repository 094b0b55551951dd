// Loading a VST2 plug-in file with the system loader and driving it through its effect record.
#include "tools/vsthost/PluginHost.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>

namespace obel::vsthost {

using vst2::EffectOpcode;

namespace {

// dlsym on a library handle also searches that library's dependencies; an entry point counts only
// when it is defined in the plug-in file itself.
void* entryPointOf(void* library, const char* name) {
    // A null here means neither the plug-in nor anything it links defines the name, so load()
    // moves on to its next candidate.
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) return nullptr;
    link_map* map = nullptr;
    Dl_info where{};
    // The link map entry gives the path the loader used for the plug-in, and dladdr names the
    // object that holds the symbol. A failure of either lookup counts as not found.
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || dladdr(symbol, &where) == 0 || map == nullptr) return nullptr;
    // Equal paths mean the definition lives in the plug-in file. A symbol that resolved into any
    // dependency carries that dependency's path and is rejected.
    return std::strcmp(where.dli_fname, map->l_name) == 0 ? symbol : nullptr;
}

}  // namespace

std::string fourCharText(int32_t id) {
    std::string text;
    // Bytes are read from most to least significant, so an id built as 'O'<<24|'B'<<16|'V'<<8|'2'
    // prints in that order on any byte order.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((static_cast<uint32_t>(id) >> shift) & 0xFF);
        // Only printable ASCII 0x20..0x7E is kept, so a zero byte or 0x80 becomes '?' and the text
        // is always four characters.
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

std::string describeFlags(int32_t flags) {
    namespace f = vst2::effect_flags;
    // Names come out in the order of this table, not in the order of the bits.
    const std::pair<int32_t, const char*> names[] = {
        {f::HasEditor, "HasEditor"},
        {f::HasClip, "HasClip"},
        {f::HasVu, "HasVu"},
        {f::CanMono, "CanMono"},
        {f::CanReplacing, "CanReplacing"},
        {f::ProgramChunks, "ProgramChunks"},
        {f::IsSynth, "IsSynth"},
        {f::NoSoundInStop, "NoSoundInStop"},
        {f::CanDoubleReplacing, "CanDoubleReplacing"},
    };
    std::string text;
    // known collects every listed bit, so bits outside the table can be reported together.
    int32_t known = 0;
    for (const auto& [bit, name] : names) {
        known |= bit;
        if ((flags & bit) != 0) text += (text.empty() ? "" : " ") + std::string(name);
    }
    // flags & ~known keeps only the bits no name covers. They are printed as one lowercase hex
    // number inside "Other(0x…)".
    if ((flags & ~known) != 0)
        text += (text.empty() ? "" : " ") + std::string("Other(0x") + [&] {
            // Sixteen characters hold the at most eight hex digits of a 32-bit value plus the
            // terminator.
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(flags & ~known));
            return std::string(hex);
        }() + ")";
    return text;
}

PluginHost::~PluginHost() { unload(); }

bool PluginHost::load(const std::string& path, std::string& error) {
    // Loading over a loaded plug-in first closes the old effect and file, so one PluginHost never
    // holds two.
    unload();
    // RTLD_NOW resolves every symbol now, so a missing dependency fails load() here. RTLD_LOCAL
    // keeps the plug-in's symbols out of the scope that resolves libraries loaded later.
    library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // dlerror is read right after the failing call, because the next dl call may replace its
        // message.
        const char* reason = dlerror();
        error = "cannot open " + path + ": " + (reason != nullptr ? reason : "unknown reason");
        return false;
    }
    void* entry = entryPointOf(library, "VSTPluginMain");
    if (entry == nullptr) entry = entryPointOf(library, "main");
    if (entry == nullptr) {
        error = path + " exports neither VSTPluginMain nor main";
        // Only the file is closed here, since effect is still null.
        unload();
        return false;
    }
    vst2::AEffect* created = nullptr;
    {
        // The scope holds a process-wide lock while the entry point runs, so the plug-in's calls
        // made before effect->user exists reach this recorder. Loads on other threads wait
        // meanwhile.
        RecordingHost::LoadingScope scope(recorder);
        created = reinterpret_cast<vst2::PluginEntryProc>(entry)(&RecordingHost::callback);
    }
    if (created == nullptr) {
        error = path + ": the entry point answered no effect";
        unload();
        return false;
    }
    // Both checks must pass before any dispatch, since dispatch() calls effect->dispatcher without
    // checking it once effect is set.
    if (created->magic != vst2::kEffectMagic || created->dispatcher == nullptr) {
        error = path + ": the entry point answered a record without the VstP magic";
        unload();  // the record is not trustworthy enough to close
        return false;
    }
    // user is written before effect is set. From here the plug-in's calls are routed through its
    // record, because the loading scope has already ended.
    recorder.attach(created);  // read by callbacks on any thread
    effect = created;
    // effect must be set first, because dispatch() does nothing while it is null.
    dispatch(EffectOpcode::Open);
    return true;
}

void PluginHost::unload() {
    if (effect != nullptr) {
        // The plug-in is suspended before Close, since start() left it resumed.
        stop();
        dispatch(EffectOpcode::Close);
        // Cleared after Close, because the record belongs to the plug-in, which deletes it on
        // Close.
        effect = nullptr;
    }
    if (library != nullptr) {
        // The file is unloaded only after Close, since the dispatcher's code lives in it.
        dlclose(library);
        library = nullptr;
    }
}

intptr_t PluginHost::dispatch(EffectOpcode opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    // With no effect every dispatch answers 0, which callers such as info() and canDo() read as no
    // answer.
    if (effect == nullptr) return 0;
    return effect->dispatcher(effect, static_cast<int32_t>(opcode), index, value, ptr, opt);
}

void PluginHost::setParameter(int32_t index, float value) {
    if (effect != nullptr && effect->setParameter != nullptr) effect->setParameter(effect, index, value);
}

float PluginHost::getParameter(int32_t index) {
    // 0.0 stands both for no plug-in and for a plug-in without a getter.
    if (effect == nullptr || effect->getParameter == nullptr) return 0.0f;
    return effect->getParameter(effect, index);
}

// Plug-ins are asked into a buffer far larger than the convention of each text.
std::string PluginHost::queryText(EffectOpcode opcode, int32_t index) {
    // Zero-filled, so a plug-in that writes nothing yields an empty string.
    char text[512] = {};
    dispatch(opcode, index, 0, text);
    // Forcing the last byte to zero caps the result at 511 characters, even when the plug-in fills
    // the buffer without a terminator.
    text[sizeof text - 1] = '\0';
    return text;
}

PluginInfo PluginHost::info() {
    PluginInfo result;
    if (effect == nullptr) return result;
    result.magic = effect->magic;
    result.uniqueId = effect->uniqueID;
    result.version = effect->version;
    result.numPrograms = effect->numPrograms;
    result.numParams = effect->numParams;
    result.numInputs = effect->numInputs;
    result.numOutputs = effect->numOutputs;
    result.flags = effect->flags;
    result.initialDelay = effect->initialDelay;
    result.vstVersion = dispatch(EffectOpcode::GetVstVersion);
    result.category = dispatch(EffectOpcode::GetPlugCategory);
    result.vendorVersion = dispatch(EffectOpcode::GetVendorVersion);
    result.effectName = queryText(EffectOpcode::GetEffectName);
    result.vendor = queryText(EffectOpcode::GetVendorString);
    result.product = queryText(EffectOpcode::GetProductString);
    return result;
}

std::string PluginHost::parameterName(int32_t index) { return queryText(EffectOpcode::GetParamName, index); }

std::string PluginHost::parameterLabel(int32_t index) { return queryText(EffectOpcode::GetParamLabel, index); }

std::string PluginHost::parameterDisplay(int32_t index) { return queryText(EffectOpcode::GetParamDisplay, index); }

bool PluginHost::outputProperties(int32_t index, vst2::VstPinProperties& properties) {
    // Zeroing first means an unanswered query leaves empty labels and zero fields, not the
    // caller's old data.
    properties = {};
    const bool answered = dispatch(EffectOpcode::GetOutputProperties, index, 0, &properties) != 0;
    // Both labels are terminated in place, so they stay usable as C strings when the plug-in
    // filled them completely.
    properties.label[sizeof properties.label - 1] = '\0';
    properties.shortLabel[sizeof properties.shortLabel - 1] = '\0';
    return answered;
}

intptr_t PluginHost::canDo(const std::string& text) {
    // The question is copied into a writable, terminated buffer, because the dispatcher takes a
    // non-const pointer.
    std::vector<char> question(text.begin(), text.end());
    question.push_back('\0');
    return dispatch(EffectOpcode::CanDo, 0, 0, question.data());
}

std::vector<char> PluginHost::getChunk(bool isPreset) {
    void* data = nullptr;
    // The plug-in answers the byte count and writes into data a pointer to its own bytes. Index 1
    // asks for the current program, 0 for the bank.
    const intptr_t size = dispatch(EffectOpcode::GetChunk, isPreset ? 1 : 0, 0, &data);
    if (data == nullptr || size <= 0) return {};
    const char* bytes = static_cast<const char*>(data);
    // The bytes are copied into a vector the caller owns, so the result no longer depends on the
    // plug-in's memory.
    return std::vector<char>(bytes, bytes + size);
}

intptr_t PluginHost::setChunk(const std::vector<char>& data, bool isPreset) {
    // A copy, because plug-ins take a non-const pointer, with one zero byte after the counted size:
    // some plug-ins with text chunks read them as terminated strings (amsynth does).
    std::vector<char> copy = data;
    copy.push_back('\0');
    // The value is the counted size without the extra zero, so the plug-in is told data.size()
    // bytes and finds a terminator just past them.
    return dispatch(EffectOpcode::SetChunk, isPreset ? 1 : 0, static_cast<intptr_t>(data.size()), copy.data());
}

void PluginHost::start(double sampleRate, int32_t blockSize, double tempo) {
    if (effect == nullptr) return;
    // A second start() first stops, so the plug-in is always suspended before it gets the new rate
    // and block size.
    stop();
    // The transport is reset to sample 0 before resuming, so GetTime in the first block already
    // reports the new rate and tempo.
    recorder.setTransport(sampleRate, blockSize, tempo);
    dispatch(EffectOpcode::SetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    dispatch(EffectOpcode::SetBlockSize, 0, blockSize);
    dispatch(EffectOpcode::MainsChanged, 0, 1);
    dispatch(EffectOpcode::StartProcess);
    // One silent buffer per input, at least one frame long. For example, 2 inputs and blockSize
    // 512 give two 512-sample buffers of zeros.
    silentInputs.assign(static_cast<std::size_t>(std::max(effect->numInputs, 0)),
                        std::vector<float>(static_cast<std::size_t>(std::max(blockSize, 1)), 0.0f));
    processing = true;
}

void PluginHost::stop() {
    // Only a started plug-in is stopped, so unload() and start() may call this freely.
    if (!processing || effect == nullptr) return;
    dispatch(EffectOpcode::StopProcess);
    dispatch(EffectOpcode::MainsChanged, 0, 0);
    processing = false;
}

void PluginHost::prepareEvents(const std::vector<MidiEvent>& events) {
    // The previous block's storage is dropped only here, which is why it lives until the next
    // call.
    midiEvents.clear();
    sysexEvents.clear();
    sysexData.clear();
    for (const MidiEvent& event : events) {
        // An empty event has no status byte and is skipped.
        if (event.bytes.empty()) continue;
        const auto delta = static_cast<int32_t>(event.frame);
        // A leading 0xF0 marks system exclusive, and the whole byte vector is kept as the dump.
        if (event.bytes[0] == 0xF0) {
            sysexData.emplace_back(event.bytes.begin(), event.bytes.end());
            vst2::VstMidiSysexEvent sysex{};
            sysex.type = vst2::event_type::Sysex;
            // byteSize counts the bytes after the type and byteSize fields, hence the two int32_t
            // subtracted.
            sysex.byteSize = static_cast<int32_t>(sizeof sysex - 2 * sizeof(int32_t));
            sysex.deltaFrames = delta;
            sysex.dumpBytes = static_cast<int32_t>(event.bytes.size());
            sysexEvents.push_back(sysex);
            continue;
        }
        vst2::VstMidiEvent midi{};
        midi.type = vst2::event_type::Midi;
        midi.byteSize = static_cast<int32_t>(sizeof midi - 2 * sizeof(int32_t));
        midi.deltaFrames = delta;
        // Channel messages are cut to the record's three data bytes; shorter ones leave the rest
        // zero.
        for (std::size_t i = 0; i < 3 && i < event.bytes.size(); ++i)
            midi.midiData[i] = static_cast<char>(event.bytes[i]);
        midiEvents.push_back(midi);
    }
    // The dump pointers are filled in only after both vectors have stopped growing. sysexEvents[i]
    // pairs with sysexData[i] because both were appended together.
    for (std::size_t i = 0; i < sysexEvents.size(); ++i) sysexEvents[i].sysexDump = sysexData[i].data();

    // Pointers in the order of the events' positions, MIDI and sysex merged.
    std::vector<vst2::VstEvent*> pointers;
    for (auto& midi : midiEvents) pointers.push_back(reinterpret_cast<vst2::VstEvent*>(&midi));
    for (auto& sysex : sysexEvents) pointers.push_back(reinterpret_cast<vst2::VstEvent*>(&sysex));
    // At equal frames every MIDI event stays ahead of every sysex event, since the MIDI pointers
    // were appended first and the sort is stable.
    std::stable_sort(pointers.begin(), pointers.end(),
                     [](const vst2::VstEvent* a, const vst2::VstEvent* b) { return a->deltaFrames < b->deltaFrames; });

    // The zero-filled byte buffer is sized by vstEventsSize for that many pointers, so header
    // fields not set below are 0.
    eventList.assign(vst2::vstEventsSize(pointers.size()), 0);
    auto* list = reinterpret_cast<vst2::VstEvents*>(eventList.data());
    list->numEvents = static_cast<int32_t>(pointers.size());
    // The pointer array is copied at the events member's offset. With no events only the zero
    // count is set.
    if (!pointers.empty())
        std::memcpy(eventList.data() + offsetof(vst2::VstEvents, events), pointers.data(),
                    pointers.size() * sizeof(vst2::VstEvent*));
}

void PluginHost::processBlock(const std::vector<MidiEvent>& events, float** outputs, int32_t frames) {
    // Zero or negative frames do nothing, not even the event dispatch or the transport advance.
    if (effect == nullptr || frames <= 0) return;
    prepareEvents(events);
    // ProcessEvents is sent only when there are events, once per block and before the audio call.
    if (!midiEvents.empty() || !sysexEvents.empty()) dispatch(EffectOpcode::ProcessEvents, 0, 0, eventList.data());

    std::vector<float*> inputs;
    for (auto& input : silentInputs) {
        // A block longer than the buffers grows them; a shorter block zeroes only the frames it
        // uses.
        if (input.size() < static_cast<std::size_t>(frames)) input.resize(static_cast<std::size_t>(frames), 0.0f);
        // Re-zeroed every block, since the inputs are handed over as writable pointers.
        std::fill(input.begin(), input.begin() + frames, 0.0f);
        inputs.push_back(input.data());
    }
    // A plug-in without inputs gets a null input array rather than a pointer into an empty vector.
    float** inputPointers = inputs.empty() ? nullptr : inputs.data();
    if ((effect->flags & vst2::effect_flags::CanReplacing) != 0 && effect->processReplacing != nullptr) {
        effect->processReplacing(effect, inputPointers, outputs, frames);
    } else {
        // process adds into outputs, so they are cleared first. outputs must hold numOutputs
        // channels of at least frames samples each.
        for (int32_t channel = 0; channel < effect->numOutputs; ++channel)
            std::fill(outputs[channel], outputs[channel] + frames, 0.0f);
        if (effect->process != nullptr) effect->process(effect, inputPointers, outputs, frames);
    }
    // The transport moves on after the block, so the next GetTime reports the start of the next
    // block.
    recorder.advance(frames);
}

std::vector<std::vector<float>> PluginHost::render(const std::vector<MidiEvent>& events, int64_t totalFrames,
                                                   int32_t blockSize) {
    if (effect == nullptr || totalFrames <= 0 || blockSize <= 0) return {};
    const auto channelCount = static_cast<std::size_t>(std::max(effect->numOutputs, 0));
    // Each block writes straight into its slice of these zero-initialised buffers.
    std::vector<std::vector<float>> result(channelCount, std::vector<float>(static_cast<std::size_t>(totalFrames)));

    // A stable sort by frame lets one pass hand out the events, and events at equal frames keep
    // the caller's order.
    std::vector<MidiEvent> sorted = events;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const MidiEvent& a, const MidiEvent& b) { return a.frame < b.frame; });
    std::size_t next = 0;
    std::vector<MidiEvent> blockEvents;
    std::vector<float*> outputs(channelCount);
    for (int64_t position = 0; position < totalFrames; position += blockSize) {
        // The last block is shortened. For example, totalFrames 1000 and blockSize 512 give blocks
        // of 512 and 488.
        const auto frames = static_cast<int32_t>(std::min<int64_t>(blockSize, totalFrames - position));
        blockEvents.clear();
        // next only moves forward, so each event lands in exactly one block: the first block whose
        // end lies past its frame.
        while (next < sorted.size() && sorted[next].frame < position + frames) {
            MidiEvent event = sorted[next++];
            // Frames become block-relative; frame 600 with blocks of 512 arrives at 88 in the
            // second block. A negative frame becomes 0 of the first block.
            event.frame = std::max<int64_t>(event.frame - position, 0);
            blockEvents.push_back(std::move(event));
        }
        for (std::size_t channel = 0; channel < channelCount; ++channel)
            outputs[channel] = result[channel].data() + position;
        processBlock(blockEvents, outputs.data(), frames);
    }
    return result;
}

}  // namespace obel::vsthost
