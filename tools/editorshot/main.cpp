// editorshot: renders the instrument's editor without a window into a PNG file.
#include "tools/editorshot/EditorHarness.h"

#include "gui/editor/ObelPanel.h"
#include "gui/editor/ObelvEdit.h"
#include "platform/gui/DrawContext.h"
#include "plugin/Obelv.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Printed to stderr for every argument error, with exit code 2.
const char* const kUsage =
    "usage: editorshot OUT.png [--page full|compact] [--chunk FILE] [--set ID=VALUE]... [--script FILE]\n"
    "                  [--idles N] [--save-chunk FILE] [--sweep PANEL --layout controls.csv [--voices 1,4]]\n"
    "Opens the editor without a window, applies the chunk and the values (in that order), idles it\n"
    "(50 ms apart, 8 times by default), switches the page, plays the script and writes the window;\n"
    "--save-chunk writes the plug-in's chunk at the end.\n";

// Reads the whole file in binary mode; returns false only when it cannot be opened.
bool readFile(const std::string& path, std::string& data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Runtime failures exit with 1, while argument errors exit with 2.
int fail(const std::string& message) {
    std::fprintf(stderr, "editorshot: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string output, page = "full", chunkPath, scriptPath, savePath, sweepPanel, layoutPath;
    // Without --voices, only voice 0 is swept.
    std::vector<int> voices{0};
    std::vector<std::pair<int, float>> values;
    // The default of 8 idles, 50 ms apart, matches the usage text.
    int idles = 8;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // An option given as the last word has no value, so it falls through to the usage error.
        const bool hasValue = i + 1 < argc;
        if (word == "--page" && hasValue)
            page = argv[++i];
        else if (word == "--chunk" && hasValue)
            chunkPath = argv[++i];
        else if (word == "--sweep" && hasValue)
            sweepPanel = argv[++i];
        else if (word == "--layout" && hasValue)
            layoutPath = argv[++i];
        else if (word == "--voices" && hasValue) {
            // Each occurrence of --voices replaces the list. atoi turns empty or non-numeric items
            // into 0, so "1,,4" gives 1, 0, 4.
            voices.clear();
            std::stringstream list(argv[++i]);
            std::string item;
            while (std::getline(list, item, ',')) voices.push_back(std::atoi(item.c_str()));
        } else if (word == "--save-chunk" && hasValue)
            savePath = argv[++i];
        else if (word == "--script" && hasValue)
            scriptPath = argv[++i];
        else if (word == "--idles" && hasValue)
            idles = std::atoi(argv[++i]);
        else if (word == "--set" && hasValue) {
            const std::string pair = argv[++i];
            const auto equals = pair.find('=');
            if (equals == std::string::npos) {
                std::fputs(kUsage, stderr);
                return 2;
            }
            // atoi and strtof turn unreadable parts into 0, so "x=y" sets parameter 0 to 0.
            values.emplace_back(std::atoi(pair.substr(0, equals).c_str()),
                                std::strtof(pair.substr(equals + 1).c_str(), nullptr));
        } else if (word.rfind("--", 0) != 0 && output.empty())
            output = word;
        else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (output.empty() || (page != "full" && page != "compact")) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::vector<obel::vsthost::ScriptStep> steps;
    std::string error;
    // The script is read and parsed before the plug-in is made, so a bad script fails without
    // creating an instance.
    if (!scriptPath.empty()) {
        std::string text;
        if (!readFile(scriptPath, text)) return fail("cannot read " + scriptPath);
        if (!obel::vsthost::parseEditorScript(text, steps, error)) return fail(scriptPath + ": " + error);
    }

    // The constructor throws when the plug-in cannot be made; nothing here catches it.
    obel::EditorHarness harness;
    if (!chunkPath.empty()) {
        std::string chunk;
        if (!readFile(chunkPath, chunk)) return fail("cannot read " + chunkPath);
        // The chunk goes in before the --set values, so a value given on the command line wins
        // over the chunk's.
        harness.plugin().setChunk(chunk.data(), static_cast<int32_t>(chunk.size()), false);
    }
    for (const auto& [id, value] : values) harness.plugin().setParameter(id, value);
    if (!harness.open()) return fail("the editor did not open");
    for (int i = 0; i < idles; ++i) harness.idle();
    // Page 1 is shown for compact, then the idles run again so the switch settles before the
    // script.
    if (page == "compact") {
        harness.editor().withEditor([](obel::ObelvEdit& e) { e.getRootPanel()->showPage(1, false); });
        for (int i = 0; i < idles; ++i) harness.idle();
    }
    // With no --script, the step list is empty and run returns true.
    if (!harness.run(steps, error)) return fail(error);
    if (!sweepPanel.empty()) {
        std::vector<obel::vsthost::SweepControl> controls;
        if (!obel::vsthost::loadSweepControls(layoutPath, sweepPanel, controls, error)) return fail(error);
        // Per-control output goes to stdout; any failure exits with 1 before the shot is taken.
        const auto failures = harness.sweep(controls, voices, stdout);
        std::printf("sweep: %zu controls, %zu failed\n", controls.size(), failures.size());
        if (!failures.empty()) return 1;
    }
    const auto image = harness.shot();
    if (image == nullptr) return fail("nothing to draw");
    if (!obel::EditorHarness::writePng(*image, output, error)) return fail(error);
    std::printf("wrote %s: %d x %d\n", output.c_str(), image->getWidth(), image->getHeight());
    // The chunk is saved after the shot, so it reflects the script and the sweep.
    if (!savePath.empty()) {
        void* data = nullptr;
        const int32_t size = harness.plugin().getChunk(&data, false);
        std::ofstream out(savePath, std::ios::binary);
        if (!out.write(static_cast<const char*>(data), size)) return fail("cannot write " + savePath);
    }
    return 0;
}
