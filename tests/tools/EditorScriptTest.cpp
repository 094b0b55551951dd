// The editor script's restore step: which instance of the host it goes to, and the lines refused.
#include "tools/vsthost/EditorScript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace obel::vsthost {
namespace {

TEST(EditorScript, ARestoreNamesTheInstanceItGoesTo) {
    struct Case {
        const char* line;
        bool accepted;
        int instance;
    } cases[] = {
        {"restore a.bin", true, 1},     {"restore a.bin 2", true, 2},
        {"restore a.bin 1", true, 1},   {"restore a.bin 0", false, 0},
        {"restore a.bin -1", false, 0}, {"restore a.bin two", false, 0},
        {"restore", false, 0},          {"restore a.bin   # the first", true, 1},
    };
    // Each case is a one-line script ended by "\n": without a number the restore goes to instance
    // 1; 0, negative numbers and words are refused, and spaces before a "#" comment are ignored.
    for (const Case& c : cases) {
        std::vector<ScriptStep> steps;
        std::string error;
        const bool accepted = parseEditorScript(std::string(c.line) + "\n", steps, error);
        EXPECT_EQ(accepted, c.accepted) << c.line << ": " << error;
        if (!c.accepted) {
            EXPECT_EQ(error, "line 1: bad arguments to restore") << c.line;
            continue;
        }
        ASSERT_EQ(steps.size(), 1u) << c.line;
        EXPECT_EQ(steps[0].kind, ScriptStep::Kind::Restore) << c.line;
        EXPECT_EQ(steps[0].path, "a.bin") << c.line;
        // The instance a restore goes to is held in the step's id.
        EXPECT_EQ(steps[0].id, c.instance) << c.line;
    }
}

}  // namespace
}  // namespace obel::vsthost
