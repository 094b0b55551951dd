// vsthost: command-line front of the test host (properties, parameters, chunks, rendering, exports).
#include "tools/hostfiles/CommandLine.h"
#include "tools/hostfiles/ElfSymbols.h"
#include "tools/hostfiles/HostFiles.h"
#include "tools/vsthost/EditorWindowHost.h"
#include "tools/vsthost/PluginHost.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace obel::vsthost;
namespace vst2 = obel::vst2;

// Written to stderr on every usage error. The option list should match kKnownOptions, which is
// what parseCommandLine is given.
const char* const kUsage =
    "usage:\n"
    "  vsthost info PLUGIN.so [--can-do TEXT,TEXT,...]\n"
    "  vsthost params PLUGIN.so\n"
    "  vsthost get-chunk PLUGIN.so OUT.bin [--preset]\n"
    "  vsthost set-chunk PLUGIN.so IN.bin [--preset]\n"
    "  vsthost render PLUGIN.so OUT.wav [--midi FILE.mid] [--rate HZ] [--block FRAMES] [--tail SECONDS]\n"
    "                 [--tempo BPM] [--chunk IN.bin]\n"
    "  vsthost symbols FILE.so\n"
    "  vsthost editor PLUGIN.so [--script FILE] [--shot OUT.png] [--compare IN.png] [--tolerance PIXELS]\n"
    "                 [--rounds N] [--leave-open] [--trace] [--chunk IN.bin] [--knob-mode 0|1|2]\n"
    "                 [--sweep PANEL --layout controls.csv] [--wav OUT.wav] [--idle-ms MS] [--reentrant]\n"
    "                 [--audio-calls] [--instances N]\n"
    "render plays the MIDI file (or a built-in demo phrase) and writes every output as a WAV channel.\n"
    "editor opens the editor in an X11 window on $DISPLAY, plays the script as real input, and compares\n"
    "its final picture with IN.png (exit 1 when more pixels differ than the tolerance); --trace prints\n"
    "every call the plug-in makes to the host; --idle-ms sets the period of the host's editor idles\n"
    "(15 ms; 0: none at all); --reentrant answers every call the plug-in makes to the host by calling it\n"
    "back on the same thread (UpdateDisplay: the editor closed and reopened, the chunk, the program name and\n"
    "every parameter read; Automate: the parameter read and set; BeginEdit, EndEdit: the parameter and the\n"
    "chunk read; other calls: the program name read) and prints how many calls of each kind it answered;\n"
    "--audio-calls makes the host's audio thread ask for the tail size and give an idle (effIdle) after\n"
    "every process call; --instances N holds N instances of the plug-in (1), as a project does: the editor\n"
    "and the script are the first's; the others, without an editor, are made before it and closed when the\n"
    "host ends. After a script the host prints last how long its end took from the script's end.\n"
    "editor script, one step a line ('#' starts a comment; X Y are window pixels):\n"
    "  move X Y | down X Y [BUTTON...] | up X Y [BUTTON...] | click X Y [BUTTON...]\n"
    "                           BUTTON: left (default), right, middle, shift, alt\n"
    "  wheel X Y NOTCHES        positive away from the user\n"
    "  note on|off KEY [VEL]    MIDI note on channel 1;  cc NUMBER VALUE  MIDI controller on channel 1\n"
    "  type TEXT | key NAME     typed text; one key by its X name (Return, Escape, Down ...)\n"
    "  set ID VALUE             a parameter from the host's thread\n"
    "  wait MS                  the host idles the editor meanwhile (as --idle-ms says)\n"
    "  shot FILE.png [X Y W H]  the editor window (or part of it);  screen FILE.png  the whole screen\n"
    "  chunk FILE               the plug-in's chunk into FILE\n"
    "  restore FILE [N]         the chunk in FILE to the plug-in (instance N of --instances, 1 the editor's);\n"
    "                           print how long that took\n"
    "  program N                the host's program choice (SetProgram)\n"
    "  window TITLE | close TITLE  where a top-level window is; ask it to close\n"
    "  await TITLE              wait until that window is shown (\"menu\": an open menu)\n"
    "  gone TITLE               wait until no such window is shown; print how long that took\n"
    "  await-output TEXT        wait until the host's standard error (a file) holds TEXT\n"
    "  await-file PATTERN | gone-file PATTERN  wait until a path matches the glob PATTERN (relative to the\n"
    "                           working folder), or none does; print how long that took\n"
    "  unloaded                 after close-instance: wait until the plug-in file is unmapped; print how long\n"
    "  threads                  print how many threads the host's process runs\n"
    "  close-editor             the host closes the editor; print how long that took\n"
    "  close-instance           the host stops the audio and closes the instance, editor open; afterwards only\n"
    "                           wait, await, window, close and screen\n";

// These are the questions info asks canDo when --can-do is absent; the option replaces this list
// rather than adding to it.
const char* const kDefaultCanDo[] = {"receiveVstEvents",
                                     "receiveVstMidiEvent",
                                     "receiveVstTimeInfo",
                                     "sendVstEvents",
                                     "sendVstMidiEvent",
                                     "midiProgramNames",
                                     "bypass",
                                     "offline",
                                     "sizeWindow"};

// The flag is true for each option that the usage shows followed by a value. It is false for the
// bare switches --preset, --leave-open, --trace, --reentrant and --audio-calls.
const std::map<std::string, bool> kKnownOptions = {
    {"--can-do", true},     {"--preset", false},      {"--midi", true},     {"--rate", true},
    {"--block", true},      {"--tail", true},         {"--tempo", true},    {"--chunk", true},
    {"--script", true},     {"--shot", true},         {"--compare", true},  {"--tolerance", true},
    {"--rounds", true},     {"--leave-open", false},  {"--trace", false},   {"--knob-mode", true},
    {"--sweep", true},      {"--layout", true},       {"--wav", true},      {"--idle-ms", true},
    {"--reentrant", false}, {"--audio-calls", false}, {"--instances", true}};

// Prints the fixed properties, then one line per output pin, then the canDo answers. The magic and
// unique id appear both as four-character text and in hex.
int printInfo(PluginHost& plugin, const CommandLine& arguments) {
    const PluginInfo info = plugin.info();
    std::printf("magic          %s (0x%08x)\n", fourCharText(info.magic).c_str(), static_cast<unsigned>(info.magic));
    std::printf("unique id      %s (0x%08x)\n", fourCharText(info.uniqueId).c_str(),
                static_cast<unsigned>(info.uniqueId));
    std::printf("version        %d\n", info.version);
    std::printf("vst version    %ld\n", static_cast<long>(info.vstVersion));
    std::printf("category       %ld\n", static_cast<long>(info.category));
    std::printf("flags          0x%x %s\n", static_cast<unsigned>(info.flags), describeFlags(info.flags).c_str());
    std::printf("programs       %d\n", info.numPrograms);
    std::printf("parameters     %d\n", info.numParams);
    std::printf("inputs         %d\n", info.numInputs);
    std::printf("outputs        %d\n", info.numOutputs);
    std::printf("initial delay  %d\n", info.initialDelay);
    std::printf("effect name    \"%s\"\n", info.effectName.c_str());
    std::printf("vendor         \"%s\" (version %ld)\n", info.vendor.c_str(), static_cast<long>(info.vendorVersion));
    std::printf("product        \"%s\"\n", info.product.c_str());
    // A pin the plug-in does not describe still gets a line, so exactly numOutputs lines are
    // printed.
    for (int32_t output = 0; output < info.numOutputs; ++output) {
        vst2::VstPinProperties pin{};
        if (plugin.outputProperties(output, pin))
            std::printf("output %-7d \"%s\" flags 0x%x\n", output, pin.label, static_cast<unsigned>(pin.flags));
        else
            std::printf("output %-7d (not described)\n", output);
    }
    std::vector<std::string> questions(std::begin(kDefaultCanDo), std::end(kDefaultCanDo));
    if (arguments.has("--can-do")) questions = splitList(arguments.text("--can-do"));
    for (const std::string& question : questions)
        std::printf("canDo %-24s %ld\n", question.c_str(), static_cast<long>(plugin.canDo(question)));
    return 0;
}

// Prints one line for each index below numParams: the quoted name, label and display text, then
// the value getParameter gives.
int printParameters(PluginHost& plugin) {
    const int32_t count = plugin.info().numParams;
    for (int32_t index = 0; index < count; ++index)
        std::printf("%5d  %-24s %-12s %-16s %.6f\n", index, ("\"" + plugin.parameterName(index) + "\"").c_str(),
                    ("\"" + plugin.parameterLabel(index) + "\"").c_str(),
                    ("\"" + plugin.parameterDisplay(index) + "\"").c_str(), plugin.getParameter(index));
    return 0;
}

// Applies the chunk, prepares the events, then starts, renders and stops the plug-in, writing
// every output channel into one WAV. Returns 2 for a bad option value and 1 for a file that cannot
// be read or written.
int render(PluginHost& plugin, const CommandLine& arguments, const std::string& outputPath) {
    std::string error;
    double rate = 0, block = 0, tail = 0, tempo = 0;
    // The defaults used when an option is absent are 44100 Hz, 512 frames, 2 s and 120 BPM. The
    // first failing option stops the chain and leaves its message in error.
    if (!arguments.number("--rate", 44100.0, 8000.0, rate, error) ||
        !arguments.number("--block", 512.0, 1.0, block, error) || !arguments.number("--tail", 2.0, 0.0, tail, error) ||
        !arguments.number("--tempo", 120.0, 1.0, tempo, error)) {
        std::fprintf(stderr, "vsthost: %s\n", error.c_str());
        return 2;
    }
    // The chunk is set before start, so the render begins from it; --preset picks the preset form,
    // as in set-chunk.
    if (arguments.has("--chunk")) {
        std::vector<char> data;
        if (!readBinaryFile(arguments.text("--chunk"), data, error)) {
            std::fprintf(stderr, "vsthost: %s\n", error.c_str());
            return 1;
        }
        plugin.setChunk(data, arguments.has("--preset"));
    }
    // The built-in phrase stands unless --midi names a file, which replaces it; a file that cannot
    // be read ends the command with 1.
    std::vector<MidiEvent> events = demoPhrase(rate);
    if (arguments.has("--midi") && !readMidiFile(arguments.text("--midi"), rate, events, error)) {
        std::fprintf(stderr, "vsthost: %s\n", error.c_str());
        return 1;
    }
    // The block size is truncated to whole frames: --block 256.7 gives 256.
    const auto blockSize = static_cast<int32_t>(block);
    // The render runs from the start to the last event plus the tail; a 2 s tail at 44100 Hz adds
    // 88200 frames.
    const int64_t totalFrames = endOfEvents(events) + static_cast<int64_t>(tail * rate);
    plugin.start(rate, blockSize, tempo);
    const auto channels = plugin.render(events, totalFrames, blockSize);
    plugin.stop();
    if (!writeWavFile(outputPath, channels, rate, error)) {
        std::fprintf(stderr, "vsthost: %s\n", error.c_str());
        return 1;
    }
    std::printf("wrote %s: %zu channels, %lld frames at %.0f Hz, host block %d\n", outputPath.c_str(), channels.size(),
                static_cast<long long>(totalFrames), rate, blockSize);
    return 0;
}

// Dispatches on the first positional word, and every command needs a file as the second. Usage
// errors give 2; failures of the plug-in or of files give 1.
int run(const CommandLine& arguments) {
    const std::vector<std::string>& words = arguments.positional;
    if (words.size() < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string& command = words[0];
    std::string error;
    // symbols prints the names definedDynamicSymbols finds, one per line, and never loads the file
    // through PluginHost.
    if (command == "symbols") {
        std::vector<std::string> names;
        if (!definedDynamicSymbols(words[1], names, error)) {
            std::fprintf(stderr, "vsthost: %s\n", error.c_str());
            return 1;
        }
        for (const std::string& name : names) std::printf("%s\n", name.c_str());
        return 0;
    }
    // editor takes only the plug-in as a positional word. Everything else comes from options, and
    // the exit status is whatever runEditorWindowHost returns.
    if (command == "editor") {
        if (words.size() != 2) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        EditorWindowOptions options;
        options.pluginPath = libraryPathArgument(words[1]);
        options.scriptPath = arguments.text("--script");
        options.chunkPath = arguments.text("--chunk");
        options.shotPath = arguments.text("--shot");
        options.comparePath = arguments.text("--compare");
        options.wavPath = arguments.text("--wav");
        // The defaults are 0 pixels, 1 round, 15 ms and 1 instance, matching the usage; these
        // doubles are truncated to int below.
        double tolerance = 0, rounds = 1, idleMs = 15, instances = 1;
        if (!arguments.number("--tolerance", 0.0, 0.0, tolerance, error) ||
            !arguments.number("--rounds", 1.0, 1.0, rounds, error) ||
            !arguments.number("--idle-ms", 15.0, 0.0, idleMs, error) ||
            !arguments.number("--instances", 1.0, 1.0, instances, error)) {
            std::fprintf(stderr, "vsthost: %s\n", error.c_str());
            return 2;
        }
        options.tolerance = static_cast<int>(tolerance);
        options.rounds = static_cast<int>(rounds);
        options.idleMs = static_cast<int>(idleMs);
        options.instances = static_cast<int>(instances);
        options.leaveOpen = arguments.has("--leave-open");
        options.trace = arguments.has("--trace");
        options.reentrant = arguments.has("--reentrant");
        options.audioCalls = arguments.has("--audio-calls");
        options.sweepPanel = arguments.text("--sweep");
        options.layoutPath = arguments.text("--layout");
        // -1 stands when --knob-mode is absent; a value above 2 is rejected here with its own
        // message.
        double knobMode = -1;
        if (!arguments.number("--knob-mode", -1.0, 0.0, knobMode, error) || knobMode > 2) {
            std::fprintf(stderr, "vsthost: --knob-mode takes 0, 1 or 2\n");
            return 2;
        }
        options.knobMode = static_cast<int>(knobMode);
        return runEditorWindowHost(options);
    }
    // Counts positional words with the command included: get-chunk, set-chunk and render also need
    // a path. An unknown command or a wrong count prints the usage and returns 2.
    const std::map<std::string, std::size_t> wordCounts = {
        {"info", 2}, {"params", 2}, {"get-chunk", 3}, {"set-chunk", 3}, {"render", 3}};
    const auto expected = wordCounts.find(command);
    if (expected == wordCounts.end() || words.size() != expected->second) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The library is loaded only after the command and word count pass, so a usage error never
    // loads it.
    PluginHost plugin;
    if (!plugin.load(libraryPathArgument(words[1]), error)) {
        std::fprintf(stderr, "vsthost: %s\n", error.c_str());
        return 1;
    }
    // Of the commands below, get-chunk and set-chunk use this value; render reads --preset itself.
    const bool isPreset = arguments.has("--preset");
    if (command == "info") return printInfo(plugin, arguments);
    if (command == "params") return printParameters(plugin);
    if (command == "get-chunk") {
        const std::vector<char> chunk = plugin.getChunk(isPreset);
        // An empty chunk counts as a failure, and no file is written.
        if (chunk.empty()) {
            std::fprintf(stderr, "vsthost: the plug-in gave no chunk\n");
            return 1;
        }
        if (!writeBinaryFile(words[2], chunk, error)) {
            std::fprintf(stderr, "vsthost: %s\n", error.c_str());
            return 1;
        }
        std::printf("wrote %zu bytes to %s\n", chunk.size(), words[2].c_str());
        return 0;
    }
    if (command == "set-chunk") {
        std::vector<char> chunk;
        if (!readBinaryFile(words[2], chunk, error)) {
            std::fprintf(stderr, "vsthost: %s\n", error.c_str());
            return 1;
        }
        // The answer is printed but not judged. Reading the chunk back shows how many bytes the
        // plug-in now gives, and the command returns 0 either way.
        const intptr_t answer = plugin.setChunk(chunk, isPreset);
        std::printf("set %zu bytes: answer %ld; the plug-in now gives %zu bytes\n", chunk.size(),
                    static_cast<long>(answer), plugin.getChunk(isPreset).size());
        return 0;
    }
    // After the checks above, only render can reach this line.
    return render(plugin, arguments, words[2]);
}

}  // namespace

// Parses the options against kKnownOptions. A parse error prints its message, then the usage, and
// returns 2.
int main(int argc, char** argv) {
    CommandLine arguments;
    std::string error;
    if (!parseCommandLine(argc, argv, kKnownOptions, arguments, error)) {
        std::fprintf(stderr, "vsthost: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    return run(arguments);
}
