// The identifier indexes: every name found, unknown text refused, and a parse still running while
// the process exits.
#include "parameters/ParameterIds.h"
#include "parameters/PatchIdentifiers.h"
#include "parameters/ProgramRecord.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace obel {
namespace {

float* noWord(ProgramRecord&, int) { return nullptr; }

// The id the text parses to in voice 0, or -1 when it names nothing.
int parsedId(const PatchIdentifiers& identifiers, const std::string& text) {
    int id = -1;
    identifiers.parseIdentifier(text.c_str(), id, 0);
    return id;
}

TEST(IdentifierIndex, FindsEveryNameOfEveryGroupAndNothingElse) {
    ProgramRecord record = makeDefaultProgramRecord();
    int listenFrequency = 0;
    const PatchIdentifiers identifiers(record, listenFrequency, noWord);
    const struct {
        IdentifierGroup group;
        int (*idOf)(int index);
    } groups[] = {
        {IdentifierGroup::global, [](int index) { return kGlobalBase + index; }},
        {IdentifierGroup::instrument, [](int index) { return kInstrumentBase + index; }},
        {IdentifierGroup::perVoice, [](int index) { return composeParameterId(index, 0, ParameterKind::PerPatch); }},
        {IdentifierGroup::extended,
         [](int index) { return composeParameterId(index, 0, ParameterKind::PerPatchExtended); }},
    };
    int found = 0;
    for (const auto& g : groups) {
        for (int index = 0; index < identifierGroupSize(g.group); ++index) {
            const std::string name = identifierAt(g.group, index);
            if (name.empty()) continue;
            EXPECT_EQ(parsedId(identifiers, name), g.idOf(index)) << name;
            ++found;
        }
    }
    EXPECT_GT(found, 200);  // every group walked
    for (const char* unknown : {"", "ATTACK", "attack_temps_vcf1", "ZONE1_INPUTX", "NUM_PATCH_VOIE9"})
        EXPECT_EQ(parsedId(identifiers, unknown), -1) << unknown;
}

// A host that quits may leave a thread reading a patch file behind; the process's exit must not
// pull the indexes from under it (under AddressSanitizer a destroyed index is a use after free).
TEST(IdentifierIndex, AParseStillRunningWhileTheProcessExitsFindsItsNames) {
    EXPECT_EXIT(
        {
            // Made on the heap and never freed: they belong to the thread that outlives main.
            auto* record = new ProgramRecord(makeDefaultProgramRecord());
            auto* listenFrequency = new int(0);
            auto* identifiers = new PatchIdentifiers(*record, *listenFrequency, noWord);
            auto* parsed = new std::atomic<long>(0);
            const std::string name = identifierAt(IdentifierGroup::instrument, 10);
            const int expected = parsedId(*identifiers, name);
            std::thread([=] {
                for (;;) {
                    if (parsedId(*identifiers, name) != expected) _exit(3);
                    parsed->fetch_add(1, std::memory_order_relaxed);
                }
            }).detach();
            while (parsed->load(std::memory_order_relaxed) < 10000) std::this_thread::yield();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace obel
