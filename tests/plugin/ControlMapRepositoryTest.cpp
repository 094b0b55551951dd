// The control-map repository and its files: loading, ids, removal, writing back, refused files.
#include "controlmaps/ControlMapRepository.h"
#include "controlmaps/ControlMapFileIO.h"
#include "ControlFolderFixture.h"
#include "tests/plugin/SharedFilesProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <string>
#include <vector>

using namespace obel;
using obel::test::ControlFolderTest;

namespace {

// `levels` elements, each inside the last.
std::string nested(int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "<a>";
    for (int i = 0; i < levels; ++i) text += "</a>";
    return text;
}

int idInFile(const std::string& text) {
    const std::size_t at = text.find(" id=\"");
    return at == std::string::npos ? -100 : std::stoi(text.substr(at + 5));
}

ControlMapRepository::Reference openRepository(const std::string& folder) {
    ControlMapRepository::Reference repository = ControlMapRepository::instance();
    repository->setFolder(folder);
    return repository;
}

}  // namespace

TEST_F(ControlFolderTest, ConfigurationsAreWrittenBackAndReadAgain) {
    {
        ControlMapRepository::Reference repository = openRepository(folder());
        ControlMap stage(repository->allocateId(), "Stage");
        stage.add(kControlTypeCC, 74, 6);
        stage.add(kControlTypeCC, 74, 7);
        stage.add(kControlTypeNrpn, 128 + 1000, 2081);
        stage.setRangeMinimum(kControlTypeCC, 74, 6, 0.25f);
        stage.setRangeMaximum(kControlTypeCC, 74, 6, 0.75f);
        repository->add("Stage", stage);
        repository->add("Spare", ControlMap(repository->allocateId(), "Spare"));
        repository->setCurrent("Stage");
        EXPECT_FALSE(exists("Stage.xml"));  // files change only when the repository ends
    }
    const std::string text = readFile("Stage.xml");
    EXPECT_NE(text.find("<map name=\"Stage\" id=\"0\">"), std::string::npos) << text;
    EXPECT_NE(text.find("<map name=\"map\">"), std::string::npos) << text;
    EXPECT_NE(text.find("<control type=\"cc\" id=\"74\">"), std::string::npos) << text;
    EXPECT_NE(text.find("<entry param=\"6\" min=\"0.25\" max=\"0.75\"/>"), std::string::npos) << text;
    EXPECT_NE(text.find("<control type=\"nrpn\" id=\"1128\">"), std::string::npos) << text;
    EXPECT_NE(readFile("configurations.props").find("name=\"default\" val=\"Stage\""), std::string::npos);
    EXPECT_FALSE(exists("Stage.xml.tmp"));

    ControlMapRepository::Reference again = openRepository(folder());
    ASSERT_TRUE(again->contains("Stage"));
    ASSERT_NE(again->current(), nullptr);
    EXPECT_EQ(again->current()->getName(), "Stage");
    const ControlMap& stage = again->find("Stage");
    EXPECT_EQ(stage.getId(), 0);
    EXPECT_EQ(stage.controllerOf(7), 74);
    EXPECT_EQ(stage.controlTypeOf(2081), kControlTypeNrpn);
    EXPECT_FLOAT_EQ(stage.rangeMinimum(kControlTypeCC, 74, 6), 0.25f);
    EXPECT_FLOAT_EQ(stage.rangeMaximum(kControlTypeCC, 74, 6), 0.75f);
    EXPECT_EQ(again->find("Spare").getId(), 1);
}

TEST_F(ControlFolderTest, RemovingAConfigurationRemovesItsFileAtTheEnd) {
    writeFile("Live.xml", mapFile(0, "cc", 7, 10, "0", "1"));
    writeFile("Old.xml", mapFile(1, "cc", 8, 11, "0", "1"));
    {
        ControlMapRepository::Reference repository = openRepository(folder());
        repository->remove("Old");
        repository->remove("Live");
        ControlMap fresh(5, "Live");  // removed and added again: the new one is written
        fresh.add(kControlTypeCC, 9, 12);
        repository->add("Live", fresh);
        EXPECT_TRUE(exists("Old.xml"));
    }
    EXPECT_FALSE(exists("Old.xml"));
    ASSERT_TRUE(exists("Live.xml"));
    EXPECT_NE(readFile("Live.xml").find("id=\"5\""), std::string::npos);
}

TEST_F(ControlFolderTest, RemovingTheCurrentConfigurationMovesToTheNextByName) {
    for (const char* name : {"Alpha", "Beta", "Gamma"}) writeFile(std::string(name) + ".xml", "<map/>");
    writeProps("Beta");
    ControlMapRepository::Reference repository = openRepository(folder());
    EXPECT_EQ(repository->current()->getName(), "Beta");
    repository->remove("Beta");
    EXPECT_EQ(repository->current()->getName(), "Gamma");
    repository->remove("Gamma");  // the last by name: wraps to the first
    EXPECT_EQ(repository->current()->getName(), "Alpha");
    repository->remove("Alpha");
    EXPECT_EQ(repository->current(), nullptr);
    try {
        repository->remove("Alpha");
        FAIL() << "no exception";
    } catch (const ControlMapNotFound& error) {
        EXPECT_STREQ(error.what(), "could not remove configuration, does not exists");
    }
    try {
        repository->save("Alpha", ControlMap());
        FAIL() << "no exception";
    } catch (const ControlMapNotFound& error) {
        EXPECT_STREQ(error.what(), "could not save configuration, does not exists");
    }
}

TEST_F(ControlFolderTest, IdsAreHandedOutAndCollisionsResolvedAtLoad) {
    writeFile("Live.xml", mapFile(0, "cc", 7, 10, "0", "1"));
    writeFile("Studio.xml", mapFile(0, "cc", 7, 11, "0", "1"));
    writeFile("Bare.xml", "<map><map name=\"map\"/></map>");  // no id attribute
    writeProps("Missing");
    ControlMapRepository::Reference repository = openRepository(folder());
    EXPECT_EQ((std::set<int>{repository->find("Live").getId(), repository->find("Studio").getId()}),
              (std::set<int>{0, 1}));
    EXPECT_EQ(repository->find("Bare").getId(), -1);
    EXPECT_EQ(repository->current()->getName(), "Bare");  // props name a missing one: first by name

    repository->remove("Studio");
    repository->remove("Live");
    repository->add("Zero", ControlMap(0, "Zero"));
    repository->add("Two", ControlMap(2, "Two"));
    EXPECT_EQ(repository->allocateId(), 1);
    EXPECT_EQ(repository->allocateId(), 3);

    // A refused add releases the map's reserved id.
    const int reserved = repository->allocateId();
    EXPECT_EQ(reserved, 4);
    try {
        repository->add("Two", ControlMap(reserved, "Two"));
        FAIL() << "no exception";
    } catch (const ControlMapAlreadyExists& error) {
        EXPECT_STREQ(error.what(), "could not add configuration, already exists");
    }
    EXPECT_EQ(repository->allocateId(), 4);
    EXPECT_EQ(repository->nameOf(2), "Two");
    EXPECT_EQ(repository->nameOf(77), "");
}

TEST_F(ControlFolderTest, UnknownControlTypeLoadsAsNone) {
    writeFile("Odd.xml", mapFile(3, "pedal", 4, 10, "0", "1"));
    {
        ControlMapRepository::Reference repository = openRepository(folder());
        EXPECT_EQ(repository->find("Odd").controlTypeOf(10), kControlTypeNone);
        EXPECT_EQ(repository->find("Odd").controllerOf(10), 4);
        repository->find("Odd").add(kControlTypeCC, 5, 11);  // a change, so that it is written
    }
    EXPECT_NE(readFile("Odd.xml").find("<control type=\"none\" id=\"4\">"), std::string::npos);
}

TEST_F(ControlFolderTest, NamesThatAreNotPlainFileNamesAreRefused) {
    const std::string names[] = {
        "", ".", "..", "../Escape", "a/b", "/tmp/Absolute", "back\\slash", "tab\tname", std::string(300, 'n')};
    {
        ControlMapRepository::Reference repository = openRepository(folder());
        for (const std::string& name : names) {
            EXPECT_THROW(repository->add(name, ControlMap(1, name)), ControlMapInvalidName) << name;
            EXPECT_FALSE(repository->contains(name)) << name;
        }
        repository->add("Fine name (2)", ControlMap(1, "Fine name (2)"));
        EXPECT_STREQ(ControlMapInvalidName().what(), "could not add configuration, invalid name");
    }
    EXPECT_TRUE(exists("Fine name (2).xml"));
    EXPECT_FALSE(std::filesystem::exists(pathOf("..") / "Escape.xml"));
}

TEST_F(ControlFolderTest, MalformedFilesAreRefusedAndKept) {
    struct Fault {
        const char* file;
        std::string text;
        const char* reason;
    };
    const Fault faults[] = {
        {"Truncated.xml", "<map name=\"t\" id=\"1\"><map name=\"map\">", "not well-formed XML"},
        {"Garbage.xml", "this is not xml", "not well-formed XML"},
        {"WrongRoot.xml", "<config><map name=\"map\"/></config>", "root element"},
        {"BadMapId.xml", "<map id=\"seven\"/>", "\"id\" is not a number"},
        {"UnknownParam.xml", mapFile(2, "cc", 7, 4321, "0", "1"), "unknown parameter id 4321"},
        {"NegativeParam.xml", mapFile(2, "cc", 7, -3, "0", "1"), "unknown parameter id -3"},
        {"TextParam.xml",
         mapFile(2, "cc", 7, 0, "0", "1")
             .replace(mapFile(2, "cc", 7, 0, "0", "1").find("param=\"0\""), 9, "param=\"ten\""),
         "\"param\" is not a number"},
        {"MaxAboveOne.xml", mapFile(2, "cc", 7, 10, "0", "1.5"), "outside 0 to 1"},
        {"MinBelowZero.xml", mapFile(2, "cc", 7, 10, "-0.1", "1"), "outside 0 to 1"},
        {"NanBound.xml", mapFile(2, "cc", 7, 10, "nan", "1"), "outside 0 to 1"},
        {"CommaBound.xml", mapFile(2, "cc", 7, 10, "0,5", "1"), "\"min\" is not a number"},
        {"CCTooHigh.xml", mapFile(2, "cc", 300, 10, "0", "1"), "control number 300"},
        {"NrpnTooLow.xml", mapFile(2, "nrpn", 5, 10, "0", "1"), "control number 5"},
        {"Deep.xml", "<map>" + nested(10000) + "</map>", "nested deeper than 256"},
        {"Latin1.xml", "<map name=\"Caf\xE9\" id=\"1\"/>", "not UTF-8 text"},
    };
    for (const Fault& fault : faults) writeFile(fault.file, fault.text);
    writeFile("Good.xml", mapFile(2, "cc", 7, 10, "0.1", "0.9"));
    writeProps("Truncated");
    {
        ControlMapRepository::Reference repository = openRepository(folder());
        EXPECT_EQ(repository->listNames(), (std::vector<std::string>{"Good"}));
        EXPECT_EQ(repository->current()->getName(), "Good");
        ASSERT_EQ(repository->loadProblems().size(), std::size(faults));
        for (const Fault& fault : faults) {
            int matches = 0;
            for (const std::string& problem : repository->loadProblems())
                if (problem.find(fault.file) != std::string::npos) {
                    ++matches;
                    EXPECT_NE(problem.find(fault.reason), std::string::npos) << problem;
                }
            EXPECT_EQ(matches, 1) << fault.file;
        }
        // The refused file keeps its name: a new configuration cannot take it and overwrite the file.
        EXPECT_THROW(repository->add("Truncated", ControlMap(9, "Truncated")), ControlMapAlreadyExists);
    }
    for (const Fault& fault : faults) EXPECT_EQ(readFile(fault.file), fault.text) << fault.file;
}

TEST_F(ControlFolderTest, MissingFolderLeavesTheRepositoryEmptyUntilOneExists) {
    ControlMapRepository::Reference repository = openRepository(folder() + "/absent");
    EXPECT_EQ(repository->count(), 0);
    EXPECT_EQ(repository->current(), nullptr);
    EXPECT_EQ(repository->find("Anything").getId(), -1);
    writeFile("Live.xml", mapFile(0, "cc", 7, 10, "0", "1"));
    repository->setFolder(folder());
    EXPECT_TRUE(repository->contains("Live"));
    repository->setFolder(folder() + "/..");  // once set, never replaced
    EXPECT_EQ(repository->folder(), folder());
}

// What the parser would descend into without end, what is not a file, and what must not be
// rewritten: refused before reading or parsing, and left as it was.
TEST_F(ControlFolderTest, DeepNestingAndPipesAreRefusedBeforeParsingAndLeftAlone) {
    ASSERT_EQ(::mkfifo(pathOf("Pipe.xml").c_str(), 0600), 0);
    const std::string deepProps = "<PROPERTIES>" + nested(10000) + "</PROPERTIES>";
    writeFile("configurations.props", deepProps);
    writeFile("Good.xml", mapFile(2, "cc", 7, 10, "0", "1"));
    {
        const auto start = std::chrono::steady_clock::now();
        ControlMapRepository::Reference repository = openRepository(folder());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(repository->listNames(), (std::vector<std::string>{"Good"}));
        EXPECT_EQ(repository->current()->getName(), "Good");
        ASSERT_EQ(repository->loadProblems().size(), 1u);
        EXPECT_NE(repository->loadProblems()[0].find("Pipe.xml: not a regular file"), std::string::npos);
    }
    EXPECT_EQ(std::filesystem::status(pathOf("Pipe.xml")).type(), std::filesystem::file_type::fifo);
    EXPECT_EQ(readFile("configurations.props"), deepProps);
    EXPECT_EQ(xmlNestingDepth("<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY e \"<a>\">]><m a=\"<b>\"><!-- <c> -->"
                              "<![CDATA[<d>]]><n/><n><o></o></n></m>"),
              3);
}

// Two files stating one id: the older keeps it, whatever their names and the directory's order, and
// only the newcomers' files change, once.
TEST_F(ControlFolderTest, OfTwoFilesWithOneIdTheOlderKeepsIt) {
    writeFile("Zulu.xml", mapFile(3, "cc", 7, 10, "0", "1"));
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    std::filesystem::last_write_time(pathOf("Zulu.xml"), old);
    const std::string good = readFile("Zulu.xml");
    for (int i = 0; i < 50; ++i) writeFile("Copy " + std::to_string(i) + ".xml", good);

    std::string copiesAfterFirst;
    for (int round = 0; round < 10; ++round) {
        { ControlMapRepository::Reference repository = openRepository(folder()); }
        EXPECT_EQ(idInFile(readFile("Zulu.xml")), 3) << "round " << round;
        std::set<int> ids{3};
        std::string copies;
        for (int i = 0; i < 50; ++i) {
            const std::string copy = readFile("Copy " + std::to_string(i) + ".xml");
            ids.insert(idInFile(copy));
            copies += copy;
        }
        EXPECT_EQ(ids.size(), 51u) << "every id once";
        if (round == 0) copiesAfterFirst = copies;
        EXPECT_EQ(copies, copiesAfterFirst) << "the newcomers' new ids stay";
    }
}

// Each configuration goes back to the file it came from, whatever its name looks like.
TEST_F(ControlFolderTest, OddFileNamesAreWrittenBackToTheirOwnFiles) {
    const std::string longName = std::string(250, 'L') + ".xml";
    const std::string names[] = {".xml", "Upper.XML", "Mixed.Xml", longName, "Live.xml", "Live.XML"};
    for (int i = 0; i < 6; ++i) writeFile(names[i], mapFile(i, "cc", 7, 10 + i, "0", "1"));
    std::filesystem::last_write_time(pathOf("Live.XML"),
                                     std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
    const std::string newer = readFile("Live.XML");
    {
        ControlMapRepository::Reference repository = openRepository(folder());
        EXPECT_EQ(repository->count(), 5);
        EXPECT_EQ(repository->find(std::string(250, 'L')).controllerOf(13), 7);
        EXPECT_EQ(repository->find("Live").getId(), 4) << "the older of the two same-named files";
        ASSERT_EQ(repository->loadProblems().size(), 1u);
        EXPECT_NE(repository->loadProblems()[0].find("Live.XML"), std::string::npos);
        // Each one changed, so that each is written.
        for (const std::string& name : repository->listNames()) repository->find(name).add(kControlTypeCC, 100, 20);
    }
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder())) found.insert(entry.path().filename());
    std::set<std::string> expected(std::begin(names), std::end(names));
    expected.insert(".configurations.lock");  // taken by the writers of the folder in turn
    EXPECT_EQ(found, expected);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(idInFile(readFile(names[i])), i) << names[i];
        EXPECT_NE(readFile(names[i]).find("<control type=\"cc\" id=\"100\">"), std::string::npos) << names[i];
    }
    EXPECT_EQ(readFile("Live.XML"), newer);
}

// A control folder named under a Latin-1 locale ("x", E9, "t", E9): its configurations are read, written
// back and chosen there; a file whose own name is not UTF-8 text is refused, told by its bytes, and
// kept; nothing is made under another reading of those bytes.
TEST_F(ControlFolderTest, AFolderOfAnyBytesKeepsItsConfigurations) {
    const std::string control = folder() + "/x\xe9t\xe9/control";
    const std::string refused = mapFile(1, "cc", 8, 11, "0", "1");
    test::writeBytes(control + "/Live.xml", mapFile(0, "cc", 7, 10, "0", "1"));
    test::writeBytes(control + "/Caf\xe9.xml", refused);
    {
        ControlMapRepository::Reference repository = openRepository(control);
        EXPECT_EQ(repository->listNames(), std::vector<std::string>{"Live"});
        ASSERT_EQ(repository->loadProblems().size(), 1u);
        EXPECT_NE(repository->loadProblems()[0].find("Caf\xe9.xml"), std::string::npos);
        repository->add("Stage", ControlMap(repository->allocateId(), "Stage"));
        repository->find("Live").add(kControlTypeCC, 74, 6);
        repository->setCurrent("Stage");
    }
    EXPECT_NE(test::readBytes(control + "/Stage.xml").find("<map name=\"Stage\""), std::string::npos);
    EXPECT_NE(test::readBytes(control + "/Live.xml").find("<control type=\"cc\" id=\"74\">"), std::string::npos);
    EXPECT_NE(test::readBytes(control + "/configurations.props").find("val=\"Stage\""), std::string::npos);
    EXPECT_EQ(test::readBytes(control + "/Caf\xe9.xml"), refused);
    {
        ControlMapRepository::Reference again = openRepository(control);
        ASSERT_NE(again->current(), nullptr);
        EXPECT_EQ(again->current()->getName(), "Stage");
        EXPECT_EQ(again->find("Live").controllerOf(6), 74);
    }
    std::set<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder())) entries.insert(entry.path().filename());
    EXPECT_EQ(entries, std::set<std::string>{"x\xe9t\xe9"});
}

namespace {

std::vector<std::string> probeSteps(const std::string& folder, const std::vector<std::string>& steps) {
    std::vector<std::string> arguments{"configurations", folder};
    arguments.insert(arguments.end(), steps.begin(), steps.end());
    return arguments;
}

// Each configuration with its controllers and the parameters they drive, and the current one:
// "Live cc7>12 | Studio cc8>13 | current Live".
std::string stateOf(ControlMapRepository& repository) {
    std::string state;
    for (const std::string& name : repository.listNames()) {
        state += name;
        for (const auto& [key, assignment] : repository.find(name).assignments())
            state += " cc" + std::to_string(key.number) + ">" + std::to_string(assignment.parameter);
        state += " | ";
    }
    return state + "current " + (repository.current() != nullptr ? repository.current()->getName() : "none");
}

// A folder that processes share: "Live" (CC 7 drives parameter 12) is current, "Studio" and "Old"
// are beside it.
class SharedControlFolderTest : public ControlFolderTest {
protected:
    void writeStartingFolder() const {
        std::filesystem::remove_all(folder());
        writeFile("Live.xml", oldLive);
        writeFile("Studio.xml", mapFile(1, "cc", 8, 13, "0", "1"));
        writeFile("Old.xml", mapFile(2, "cc", 9, 14, "0", "1"));
        writeProps("Live");
    }

    const std::string oldLive = mapFile(0, "cc", 7, 12, "0", "1");
};

}  // namespace

// Two processes on one control folder (two hosts open at once, or a host that runs each plug-in in a
// process of its own): the first opens it, then the second opens it, changes it and closes, and the
// first closes last. What the second changed survives the first's close, and the first writes what it
// changed itself onto the files as the second left them; where both changed one thing, the first's
// later change stands. A configuration the first removed but the second changed stays, and the first
// says so on standard output.
TEST_F(SharedControlFolderTest, AChangeOfOneProcessSurvivesTheCloseOfAnotherThatReadTheFolderBefore) {
    using Steps = std::vector<std::string>;
    struct Case {
        const char* what;
        Steps first;            // before it waits for the second's close
        Steps second;           // from opening to closing
        const char* after;      // what the next start reads
        const char* firstSays;  // a line the first prints ("" for none)
    };
    const Case cases[] = {
        {"a learn, and nothing changed in the first",
         {},
         {"learn", "Live", "74", "10"},
         "Live cc7>12 cc74>10 | Old cc9>14 | Studio cc8>13 | current Live",
         ""},
        {"learns in two configurations",
         {"learn", "Studio", "75", "11"},
         {"learn", "Live", "74", "10"},
         "Live cc7>12 cc74>10 | Old cc9>14 | Studio cc8>13 cc75>11 | current Live",
         ""},
        {"another current configuration",
         {},
         {"choose", "Studio"},
         "Live cc7>12 | Old cc9>14 | Studio cc8>13 | current Studio",
         ""},
        {"a removal", {}, {"remove", "Old"}, "Live cc7>12 | Studio cc8>13 | current Live", ""},
        {"a configuration made",
         {"learn", "Studio", "75", "11"},
         {"learn", "New", "74", "10"},
         "Live cc7>12 | New cc74>10 | Old cc9>14 | Studio cc8>13 cc75>11 | current Live",
         ""},
        {"learns in one configuration",
         {"learn", "Live", "75", "11"},
         {"learn", "Live", "74", "10"},
         "Live cc7>12 cc74>10 cc75>11 | Old cc9>14 | Studio cc8>13 | current Live",
         ""},
        {"a removal of a configuration changed since",
         {"remove", "Old"},
         {"learn", "Old", "74", "10"},
         "Live cc7>12 | Old cc9>14 cc74>10 | Studio cc8>13 | current Live",
         "Old.xml not deleted: changed by another process"},
        {"two choices",
         {"choose", "Old"},
         {"choose", "Studio"},
         "Live cc7>12 | Old cc9>14 | Studio cc8>13 | current Old",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeStartingFolder();

        Steps firstSteps = c.first;
        firstSteps.push_back("wait");
        test::ProbeProcess first(probeSteps(folder(), firstSteps));
        ASSERT_TRUE(first.waitUntilReady());
        const test::ProbeEnd second = test::runProbe(probeSteps(folder(), c.second));
        EXPECT_EQ(second.status, 0) << second.output;
        EXPECT_EQ(second.output, "");
        first.carryOn();
        const test::ProbeEnd firstEnd = first.finish();
        EXPECT_EQ(firstEnd.status, 0) << firstEnd.output;
        if (*c.firstSays == '\0')
            EXPECT_EQ(firstEnd.output, "ready\n");
        else
            EXPECT_NE(firstEnd.output.find(c.firstSays), std::string::npos) << firstEnd.output;

        ControlMapRepository::Reference after = openRepository(folder());
        EXPECT_EQ(after->loadProblems(), std::vector<std::string>{});
        EXPECT_EQ(stateOf(*after), c.after);
    }
}

// Two processes open one control folder, then each learns a control into one configuration and
// closes, in either order: both learns are in the file afterwards, and where both learned one parameter
// the later close's control stands. A configuration one of them removed while the other learned into
// it stays, with that learn.
TEST_F(SharedControlFolderTest, TwoProcessesLearningIntoOneConfigurationKeepBothLearnsWhicheverClosesLast) {
    using Steps = std::vector<std::string>;
    struct Case {
        const char* what;
        Steps steps[2];        // of the two processes, once both have read the folder
        const char* after[2];  // what the next start reads when the first, or the second, closes last
        bool quiet;            // neither says anything
    };
    const Case cases[] = {
        {"two controls",
         {{"learn", "Studio", "20", "10"}, {"learn", "Studio", "21", "11"}},
         {"Live cc7>12 | Old cc9>14 | Studio cc8>13 cc20>10 cc21>11 | current Live",
          "Live cc7>12 | Old cc9>14 | Studio cc8>13 cc20>10 cc21>11 | current Live"},
         true},
        {"one parameter to two controls",
         {{"learn", "Studio", "20", "13"}, {"learn", "Studio", "21", "13"}},
         {"Live cc7>12 | Old cc9>14 | Studio cc20>13 | current Live",
          "Live cc7>12 | Old cc9>14 | Studio cc21>13 | current Live"},
         true},
        {"a removal beside a learn",
         {{"remove", "Studio"}, {"learn", "Studio", "21", "11"}},
         {"Live cc7>12 | Old cc9>14 | Studio cc8>13 cc21>11 | current Live",
          "Live cc7>12 | Old cc9>14 | Studio cc8>13 cc21>11 | current Live"},
         false},
    };
    for (const Case& c : cases)
        for (const int lastToClose : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + ", process " + std::to_string(lastToClose) + " closing last");
            writeStartingFolder();
            std::unique_ptr<test::ProbeProcess> processes[2];
            for (int i = 0; i < 2; ++i) {
                Steps steps{"wait"};
                steps.insert(steps.end(), c.steps[i].begin(), c.steps[i].end());
                processes[i] = std::make_unique<test::ProbeProcess>(probeSteps(folder(), steps));
                ASSERT_TRUE(processes[i]->waitUntilReady());
            }
            for (const int i : {1 - lastToClose, lastToClose}) {
                processes[i]->carryOn();
                const test::ProbeEnd end = processes[i]->finish();
                EXPECT_EQ(end.status, 0) << end.output;
                if (c.quiet) {
                    EXPECT_EQ(end.output, "ready\n");
                }
            }
            ControlMapRepository::Reference after = openRepository(folder());
            EXPECT_EQ(after->loadProblems(), std::vector<std::string>{});
            EXPECT_EQ(stateOf(*after), c.after[lastToClose]);
        }
}

// A close ended by a kill on entering each of its file operations in turn, as a crash would end it:
// every file of the folder holds what it held or what the close wrote, whole, and the next open
// removes the temporaries that the killed writer left.
TEST_F(SharedControlFolderTest, ACloseKilledAtAnyFileOperationLeavesEachFileOldOrNewAndNoTemporary) {
    int kills = 0;
    for (long step = 1; step < 200; ++step) {
        SCOPED_TRACE("killed at file operation " + std::to_string(step));
        writeStartingFolder();
        const test::ProbeEnd close = test::runProbe(
            probeSteps(folder(), {"learn", "Live", "74", "10", "remove", "Old", "choose", "Studio"}), step);

        const std::string live = readFile("Live.xml");
        const bool liveIsNew = live.find("<control type=\"cc\" id=\"74\">") != std::string::npos;
        EXPECT_TRUE(live == oldLive || liveIsNew) << live;
        {
            ControlMapRepository::Reference next = openRepository(folder());
            EXPECT_EQ(next->loadProblems(), std::vector<std::string>{});
            EXPECT_EQ(next->find("Live").controllerOf(10), liveIsNew ? 74 : -1);
            EXPECT_EQ(next->find("Live").controllerOf(12), 7);
            EXPECT_EQ(next->find("Studio").controllerOf(13), 8);
            const std::string current = next->current()->getName();
            EXPECT_TRUE(current == "Live" || current == "Studio") << current;
        }
        for (const std::string& name : test::listTree(folder()))
            EXPECT_TRUE(name == "Live.xml" || name == "Studio.xml" || name == "Old.xml" ||
                        name == "configurations.props" || name == ".configurations.lock")
                << name;
        if (!close.killed) {
            EXPECT_EQ(close.status, 0);
            EXPECT_TRUE(liveIsNew);
            EXPECT_FALSE(exists("Old.xml"));
            break;
        }
        ++kills;
    }
    EXPECT_GE(kills, 8) << "a close deletes, and writes two files, each made, written, flushed and renamed";
}
