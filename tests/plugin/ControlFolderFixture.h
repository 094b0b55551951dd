// A temporary control folder with helpers to write and read configuration files.
#pragma once

#include "controlmaps/ControlMapRepository.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace obel::test {

class ControlFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/obel-control-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string folder() const { return folder_.string(); }
    std::filesystem::path pathOf(const std::string& fileName) const { return folder_ / fileName; }

    void writeFile(const std::string& fileName, const std::string& text) const {
        std::ofstream out(pathOf(fileName), std::ios::binary);
        out << text;
    }
    std::string readFile(const std::string& fileName) const {
        std::ifstream in(pathOf(fileName), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool exists(const std::string& fileName) const { return std::filesystem::exists(pathOf(fileName)); }

    // A configuration file with one control driving one parameter.
    static std::string mapFile(int id, const char* type, int control, int parameter, const char* min,
                               const char* max) {
        std::ostringstream text;
        text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map name=\"x\" id=\"" << id << "\">\n"
             << "  <map name=\"map\">\n    <control type=\"" << type << "\" id=\"" << control << "\">\n"
             << "      <entry param=\"" << parameter << "\" min=\"" << min << "\" max=\"" << max << "\"/>\n"
             << "    </control>\n  </map>\n</map>\n";
        return text.str();
    }
    void writeProps(const std::string& defaultName) const {
        writeFile("configurations.props",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"default\" val=\"" +
                      defaultName + "\"/>\n</PROPERTIES>\n");
    }

private:
    std::filesystem::path folder_;
};

}  // namespace obel::test
