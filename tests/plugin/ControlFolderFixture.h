// A temporary control folder with helpers to write and read configuration files.
#pragma once

#include "controlmaps/ControlMapRepository.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

namespace obel::test {

// Each test gets its own fresh folder, made when the fixture is constructed; every helper below
// resolves file names relative to it.
class ControlFolderTest : public ::testing::Test {
protected:
    std::string folder() const { return folder_.string(); }
    std::filesystem::path pathOf(const std::string& fileName) const { return folder_ / fileName; }

    void writeFile(const std::string& fileName, const std::string& text) const { writeBytes(pathOf(fileName), text); }
    std::string readFile(const std::string& fileName) const { return readBytes(pathOf(fileName)); }
    bool exists(const std::string& fileName) const { return std::filesystem::exists(pathOf(fileName)); }

    // A configuration file with one control driving one parameter.
    static std::string mapFile(int id, const char* type, int control, int parameter, const char* min, const char* max) {
        // A stream formats the integer ids as decimals, while min and max go in as the strings
        // given, such as "0.2" and "0.8".
        std::ostringstream text;
        text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map name=\"x\" id=\"" << id << "\">\n"
             << "  <map name=\"map\">\n    <control type=\"" << type << "\" id=\"" << control << "\">\n"
             << "      <entry param=\"" << parameter << "\" min=\"" << min << "\" max=\"" << max << "\"/>\n"
             << "    </control>\n  </map>\n</map>\n";
        return text.str();
    }
    // Writes configurations.props, whose default value names the configuration to start with; the
    // name goes into the val attribute as given.
    void writeProps(const std::string& defaultName) const {
        writeFile("configurations.props",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"default\" val=\"" +
                      defaultName + "\"/>\n</PROPERTIES>\n");
    }

private:
    TempFolder made_;
    // This initializer reads made_.path, so made_ must stay declared first: members are
    // constructed in declaration order.
    const std::filesystem::path folder_{made_.path};
};

}  // namespace obel::test
