// A script of editor input (the script language the editor harness reads) run on a harness.
#pragma once

#include "tools/editorshot/EditorHarness.h"
#include "tools/vsthost/EditorScript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace obel::test {

// Parses and runs the script; a script that does not parse or run fails the test and answers false.
inline bool runScript(EditorHarness& h, const std::string& text) {
    std::vector<vsthost::ScriptStep> steps;
    std::string error;
    if (!vsthost::parseEditorScript(text, steps, error) || !h.run(steps, error)) {
        ADD_FAILURE() << error;
        return false;
    }
    return true;
}

}  // namespace obel::test
