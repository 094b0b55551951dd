// Editor scripts played on the headless harness, as the real-window host plays them.
#pragma once

#include "tools/editorshot/EditorHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace obel::test {

// Parses and plays the script's steps; a script that does not parse or a step that fails fails the
// test with the harness's words, and answers false.
inline bool runEditorScript(EditorHarness& harness, const std::string& text) {
    std::vector<vsthost::ScriptStep> steps;
    std::string error;
    if (!vsthost::parseEditorScript(text, steps, error) || !harness.run(steps, error)) {
        ADD_FAILURE() << error;
        return false;
    }
    return true;
}

}  // namespace obel::test
