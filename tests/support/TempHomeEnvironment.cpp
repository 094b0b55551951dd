// Every test of this executable runs with HOME and XDG_DATA_HOME in a temporary folder, so no
// plug-in instance made here touches the user data of the machine.
#include "tests/support/TempDataFolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace obel::test {
namespace {

class TempHomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override { folder = std::make_unique<TempDataFolder>(); }
    void TearDown() override { folder.reset(); }

private:
    std::unique_ptr<TempDataFolder> folder;
};

[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new TempHomeEnvironment);

}  // namespace
}  // namespace obel::test
