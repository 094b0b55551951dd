// vsthost: command-line front of the test host (properties, parameters, chunks, rendering, exports).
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

const char* const kUsage =
    "usage:\n"
    "  vsthost info PLUGIN.so [--can-do TEXT,TEXT,...]\n"
    "  vsthost params PLUGIN.so\n"
    "  vsthost get-chunk PLUGIN.so OUT.bin [--preset]\n"
    "  vsthost set-chunk PLUGIN.so IN.bin [--preset]\n"
    "  vsthost render PLUGIN.so OUT.wav [--midi FILE.mid] [--rate HZ] [--block FRAMES] [--tail SECONDS]\n"
    "                 [--tempo BPM] [--chunk IN.bin]\n"
    "  vsthost symbols FILE.so\n"
    "  vsthost editor PLUGIN.so [--script FILE] [--shot OUT.png] [--compare IN.png] [--tolerance PIXELS] [--wav OUT.wav]\n"
    "                 [--rounds N] [--leave-open] [--quiet] [--chunk IN.bin] [--knob-mode 0|1|2]\n"
    "                 [--sweep PANEL --layout controls.csv]\n"
    "render plays the MIDI file (or a built-in demo phrase) and writes every output as a WAV channel.\n"
    "editor opens the editor in an X11 window on $DISPLAY, plays the script as real input, and compares\n"
    "its final picture with IN.png (exit 1 when more pixels differ than the tolerance).\n";

const char* const kDefaultCanDo[] = {"receiveVstEvents", "receiveVstMidiEvent", "receiveVstTimeInfo",
                                     "sendVstEvents",    "sendVstMidiEvent",    "midiProgramNames",
                                     "bypass",           "offline",             "sizeWindow"};

struct Arguments
{
    std::vector<std::string> positional;
    std::map<std::string, std::string> options; // "--name" → value ("" for a switch)
};

bool parseArguments(int argc, char** argv, Arguments& arguments, std::string& error)
{
    const std::map<std::string, bool> knownOptions = {{"--can-do", true}, {"--preset", false}, {"--midi", true},
                                                      {"--rate", true},   {"--block", true},   {"--tail", true},
                                                      {"--tempo", true},  {"--chunk", true},
                                                      {"--script", true}, {"--shot", true},    {"--compare", true},
                                                      {"--tolerance", true}, {"--rounds", true},
                                                      {"--leave-open", false}, {"--quiet", false},
                                                      {"--wav", true}, {"--knob-mode", true}, {"--sweep", true},
                                                      {"--layout", true}};
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.rfind("--", 0) != 0) {
            arguments.positional.push_back(word);
            continue;
        }
        const auto known = knownOptions.find(word);
        if (known == knownOptions.end()) {
            error = "unknown option " + word;
            return false;
        }
        if (known->second && i + 1 >= argc) {
            error = word + " needs a value";
            return false;
        }
        arguments.options[word] = known->second ? argv[++i] : "";
    }
    return true;
}

bool numberOption(const Arguments& arguments, const std::string& name, double fallback, double minimum,
                  double& value, std::string& error)
{
    const auto found = arguments.options.find(name);
    if (found == arguments.options.end()) {
        value = fallback;
        return true;
    }
    char* end = nullptr;
    value = std::strtod(found->second.c_str(), &end);
    if (end == found->second.c_str() || *end != '\0' || !(value >= minimum)) {
        error = name + " needs a number of at least " + std::to_string(minimum);
        return false;
    }
    return true;
}

std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty())
            items.push_back(item);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return items;
}

int printInfo(PluginHost& plugin, const Arguments& arguments)
{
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
    for (int32_t output = 0; output < info.numOutputs; ++output) {
        vst2::VstPinProperties pin{};
        if (plugin.outputProperties(output, pin))
            std::printf("output %-7d \"%s\" flags 0x%x\n", output, pin.label, static_cast<unsigned>(pin.flags));
        else
            std::printf("output %-7d (not described)\n", output);
    }
    std::vector<std::string> questions(std::begin(kDefaultCanDo), std::end(kDefaultCanDo));
    if (const auto found = arguments.options.find("--can-do"); found != arguments.options.end())
        questions = splitList(found->second);
    for (const std::string& question : questions)
        std::printf("canDo %-24s %ld\n", question.c_str(), static_cast<long>(plugin.canDo(question)));
    return 0;
}

int printParameters(PluginHost& plugin)
{
    const int32_t count = plugin.info().numParams;
    for (int32_t index = 0; index < count; ++index)
        std::printf("%5d  %-24s %-12s %-16s %.6f\n", index, ("\"" + plugin.parameterName(index) + "\"").c_str(),
                    ("\"" + plugin.parameterLabel(index) + "\"").c_str(),
                    ("\"" + plugin.parameterDisplay(index) + "\"").c_str(), plugin.getParameter(index));
    return 0;
}

int render(PluginHost& plugin, const Arguments& arguments, const std::string& outputPath)
{
    std::string error;
    double rate = 0, block = 0, tail = 0, tempo = 0;
    if (!numberOption(arguments, "--rate", 44100.0, 8000.0, rate, error)
        || !numberOption(arguments, "--block", 512.0, 1.0, block, error)
        || !numberOption(arguments, "--tail", 2.0, 0.0, tail, error)
        || !numberOption(arguments, "--tempo", 120.0, 1.0, tempo, error)) {
        std::fprintf(stderr, "vsthost: %s\n", error.c_str());
        return 2;
    }
    if (const auto chunk = arguments.options.find("--chunk"); chunk != arguments.options.end()) {
        std::vector<char> data;
        if (!readBinaryFile(chunk->second, data, error)) {
            std::fprintf(stderr, "vsthost: %s\n", error.c_str());
            return 1;
        }
        plugin.setChunk(data, arguments.options.count("--preset") != 0);
    }
    std::vector<MidiEvent> events;
    if (const auto midi = arguments.options.find("--midi"); midi != arguments.options.end()) {
        if (!readMidiFile(midi->second, rate, events, error)) {
            std::fprintf(stderr, "vsthost: %s\n", error.c_str());
            return 1;
        }
    } else {
        events = demoPhrase(rate);
    }
    const auto blockSize = static_cast<int32_t>(block);
    const int64_t totalFrames = endOfEvents(events) + static_cast<int64_t>(tail * rate);
    plugin.start(rate, blockSize, tempo);
    const auto channels = plugin.render(events, totalFrames, blockSize);
    plugin.stop();
    if (!writeWavFile(outputPath, channels, rate, error)) {
        std::fprintf(stderr, "vsthost: %s\n", error.c_str());
        return 1;
    }
    std::printf("wrote %s: %zu channels, %lld frames at %.0f Hz, host block %d\n", outputPath.c_str(),
                channels.size(), static_cast<long long>(totalFrames), rate, blockSize);
    return 0;
}

int run(const Arguments& arguments)
{
    const std::vector<std::string>& words = arguments.positional;
    if (words.size() < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string& command = words[0];
    std::string error;
    if (command == "symbols") {
        std::vector<std::string> names;
        if (!definedDynamicSymbols(words[1], names, error)) {
            std::fprintf(stderr, "vsthost: %s\n", error.c_str());
            return 1;
        }
        for (const std::string& name : names)
            std::printf("%s\n", name.c_str());
        return 0;
    }
    if (command == "editor") {
        if (words.size() != 2) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        EditorWindowOptions options;
        options.pluginPath = words[1].find('/') == std::string::npos ? "./" + words[1] : words[1];
        const auto text = [&](const char* name) {
            const auto found = arguments.options.find(name);
            return found != arguments.options.end() ? found->second : std::string();
        };
        options.scriptPath = text("--script");
        options.chunkPath = text("--chunk");
        options.shotPath = text("--shot");
        options.comparePath = text("--compare");
        options.wavPath = text("--wav");
        double tolerance = 0, rounds = 1;
        if (!numberOption(arguments, "--tolerance", 0.0, 0.0, tolerance, error)
            || !numberOption(arguments, "--rounds", 1.0, 1.0, rounds, error)) {
            std::fprintf(stderr, "vsthost: %s\n", error.c_str());
            return 2;
        }
        options.tolerance = static_cast<int>(tolerance);
        options.rounds = static_cast<int>(rounds);
        options.leaveOpen = arguments.options.count("--leave-open") != 0;
        options.sweepPanel = text("--sweep");
        options.layoutPath = text("--layout");
        double knobMode = -1;
        if (!numberOption(arguments, "--knob-mode", -1.0, -1.0, knobMode, error)) {
            std::fprintf(stderr, "vsthost: %s\n", error.c_str());
            return 2;
        }
        options.knobMode = static_cast<int>(knobMode);
        options.quiet = arguments.options.count("--quiet") != 0;
        return runEditorWindowHost(options);
    }
    const std::map<std::string, std::size_t> wordCounts = {
        {"info", 2}, {"params", 2}, {"get-chunk", 3}, {"set-chunk", 3}, {"render", 3}};
    const auto expected = wordCounts.find(command);
    if (expected == wordCounts.end() || words.size() != expected->second) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // A bare file name means the file in the current folder, not a search of the library path.
    const std::string pluginPath = words[1].find('/') == std::string::npos ? "./" + words[1] : words[1];
    PluginHost plugin;
    if (!plugin.load(pluginPath, error)) {
        std::fprintf(stderr, "vsthost: %s\n", error.c_str());
        return 1;
    }
    const bool isPreset = arguments.options.count("--preset") != 0;
    if (command == "info")
        return printInfo(plugin, arguments);
    if (command == "params")
        return printParameters(plugin);
    if (command == "get-chunk") {
        const std::vector<char> chunk = plugin.getChunk(isPreset);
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
        const intptr_t answer = plugin.setChunk(chunk, isPreset);
        std::printf("set %zu bytes: answer %ld; the plug-in now gives %zu bytes\n", chunk.size(),
                    static_cast<long>(answer), plugin.getChunk(isPreset).size());
        return 0;
    }
    return render(plugin, arguments, words[2]);
}

} // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    std::string error;
    if (!parseArguments(argc, argv, arguments, error)) {
        std::fprintf(stderr, "vsthost: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    return run(arguments);
}
