// Log configuration: reading log.conf into the category table and choosing the output file.
#include "aaxshim/src/CLog.h"

#include "aaxshim/src/PathFunctions.h"

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <vector>

namespace {

std::vector<std::string> Tokens(const std::string& line)
{
    std::vector<std::string> tokens;
    size_t at = 0;
    while (at < line.size()) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string::npos)
            break;
        const size_t end = line.find_first_of(" \t", at);
        tokens.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? line.size() : end;
    }
    return tokens;
}

std::string RemoveLineBreaks(const std::string& text)
{
    std::string result;
    for (char c : text)
        if (c != '\n' && c != '\r')
            result += c;
    return result;
}

} // namespace

int CLog::LevelFromName(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> out(CoutMutex());
    for (int level = LOG_DEBUG; level <= LOG_ASSERT; ++level)
        if (name == LevelName(level))
            return level;
    std::cout << "Log level " << name << " not existing." << std::endl;
    return LOG_ERROR;
}

std::string CLog::DateText(int64_t fileTime)
{
    const std::time_t seconds = static_cast<std::time_t>(fileTime / 10000000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64] = {};
    asctime_r(&local, text); // "Sun Dec 13 03:53:12 2026\n"
    std::string date = RemoveLineBreaks(text);
    date = Corvane::ReplaceAll(date, " ", "_");
    date = Corvane::ReplaceAll(date, ":", "-");
    const size_t firstUnderscore = date.find('_');
    const size_t lastUnderscore = date.rfind('_');
    if (firstUnderscore == std::string::npos || lastUnderscore <= firstUnderscore)
        return date;
    return date.substr(lastUnderscore + 1) + date.substr(firstUnderscore, lastUnderscore - firstUnderscore);
}

void CLog::Publish(std::unique_ptr<Table> table)
{
    categories.store(table.get());
    tables.push_back(std::move(table));
}

void CLog::LoadConf(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> out(CoutMutex());
    auto table = std::make_unique<Table>();
    if (path.empty()) {
        std::cout << "#### Log conf file empty." << std::endl;
    } else {
        std::cout.setf(std::ios::left, std::ios::adjustfield);
        std::cout << "## Config File : " << path << std::endl;
        if (Corvane::CanOpenForReading(path)) {
            std::cout << "###################### " << std::endl;
            std::cout << "## Log Conf parsing ## " << std::endl;
            std::cout << "###################### " << std::endl;
            ParseConf(path, *table);
            std::cout << "###################### " << std::endl;
        } else {
            std::cout << "Conf file " << path << " not found." << std::endl;
        }
    }
    Publish(std::move(table));

    if (!outputFileName.empty()) {
        if (outputFileName.find_first_of("/\\") == std::string::npos) {
            std::string desktop;
            if (!Corvane::GetKnownFolder(Corvane::KnownFolder::Desktop, desktop))
                desktop.clear();
            outputFileName = desktop + "/" + outputFileName + "_" + DateText(startTime);
        }
        std::cout << "## Final Output File : " << outputFileName << std::endl;
    }
    if (!outputFile.is_open())
        outputFile.open(outputFileName, std::ios::out | std::ios::trunc);
    if (!outputFile.is_open()) {
        std::cout << "#### Output file not open (" << outputFileName << ")" << std::endl;
        return;
    }
    std::streambuf* previous = std::cout.rdbuf(outputFile.rdbuf());
    if (savedCoutBuffer == nullptr)
        savedCoutBuffer = previous;
    std::cout << "#### Stdout redirected to file " << outputFileName << std::endl;
}

void CLog::ParseConf(const std::string& path, Table& table)
{
    std::ifstream file(path);
    if (!file.is_open())
        return;
    int debugAll = 0;
    char buffer[256];
    for (;;) {
        file.getline(buffer, sizeof buffer);
        const bool gotLine = !file.fail() || file.gcount() > 0;
        if (!gotLine)
            break;
        const bool lastLine = file.fail() || file.eof(); // too long a line ends the reading
        const std::string line = RemoveLineBreaks(buffer);
        const bool blank = line.find_first_not_of(" \t") == std::string::npos;
        if (!blank && line.compare(0, 2, "//") != 0) {
            const std::vector<std::string> tokens = Tokens(line);
            if (tokens.size() != 2) {
                std::cout << "## WARNING : this line is ignored as not well-formed " << line << std::endl;
            } else if (tokens[0] == "OutputFile") {
                std::cout << "## OutputFile : " << tokens[1] << std::endl;
                outputFileName = tokens[1];
            } else if (tokens[0] == "DebugAllFlag") {
                std::cout << "## DebugAllFlag : " << tokens[1] << std::endl;
                debugAll = static_cast<int>(std::strtol(tokens[1].c_str(), nullptr, 10));
            } else {
                std::string name = tokens[0];
                if (name.size() < 12)
                    name.append(12 - name.size(), ' ');
                std::cout << "## Category : " << name << " level : " << tokens[1] << std::endl;
                const int level = debugAll > 0 ? LOG_DEBUG : LevelFromName(tokens[1]);
                table.emplace(tokens[0], level);
            }
        }
        if (lastLine)
            break;
    }
}
