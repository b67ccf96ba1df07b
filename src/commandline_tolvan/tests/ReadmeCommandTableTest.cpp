// The README's table of commands and options is what a user types; each option it names must be one
// the client's parser takes, so the table cannot silently go stale when an option is renamed.

#include "commandline_tolvan/CmdlineOptionsTolvan.h"
#include "test_support/BuiltPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tolvan::commandline_tolvan {
namespace {

struct ReadmeOption {
    std::string name;
    bool hasValue = false;
    std::string value;
};

// The rows of the table under "## Using the client" whose first cell names options.
std::vector<std::string> readmeCommandTableCells()
{
    std::ifstream readme(std::string(TOLVAN_SOURCE_DIR) + "/README.md");
    EXPECT_TRUE(readme) << "README.md not found";
    std::vector<std::string> cells;
    std::string line;
    bool inSection = false;
    while (std::getline(readme, line)) {
        if (line.rfind("## ", 0) == 0) {
            inSection = line == "## Using the client";
            continue;
        }
        if (!inSection || line.rfind("| `--", 0) != 0) {
            continue;
        }
        const auto end = line.find(" |", 2);
        cells.push_back(line.substr(2, end == std::string::npos ? std::string::npos : end - 2));
    }
    return cells;
}

std::vector<ReadmeOption> optionsOf(const std::string& cell)
{
    std::vector<ReadmeOption> options;
    static const std::regex optionPattern(R"(--([A-Za-z][A-Za-z0-9]*)(=([^ `]*))?)");
    for (auto it = std::sregex_iterator(cell.begin(), cell.end(), optionPattern); it != std::sregex_iterator(); ++it) {
        options.push_back({(*it)[1].str(), (*it)[2].matched, (*it)[3].str()});
    }
    return options;
}

TEST(ReadmeCommandTable, EveryOptionTheTableNamesIsTakenByTheClientsParser)
{
    const auto cells = readmeCommandTableCells();
    ASSERT_GE(cells.size(), 5u) << "the README's command table was not found";

    const CmdlineOptionsTolvan parser;
    std::set<std::string> registered;
    for (const auto& option : parser.registeredOptions()) {
        registered.insert(option.name);
    }
    std::size_t checked = 0;
    for (const auto& cell : cells) {
        for (const auto& option : optionsOf(cell)) {
            SCOPED_TRACE(cell);
            EXPECT_EQ(registered.count(option.name), 1u) << "--" << option.name << " is not an option of tolvan-client";
            // A placeholder value ("<id>") stands for a real one; the parser must take it as given.
            const std::string value = option.value.empty() || option.value.front() == '<' ? "1" : option.value;
            const std::string argument = "--" + option.name + (option.hasValue ? "=" + value : "");
            const CmdlineOptionsTolvan parsed({argument});
            EXPECT_EQ(parsed.parseProblems(), "") << argument;
            EXPECT_EQ(parsed.parsedOptions().count(option.name), 1u) << argument;
            ++checked;
        }
    }
    EXPECT_GE(checked, 10u);
}

TEST(ReadmeCommandTable, TheTableReaderFindsOptionsAndValues)
{
    const auto options = optionsOf("`--command=installGame --gameId=<id>` and `--firstRun`");
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[0].name, "command");
    EXPECT_EQ(options[0].value, "installGame");
    EXPECT_EQ(options[1].value, "<id>");
    EXPECT_EQ(options[2].name, "firstRun");
    EXPECT_FALSE(options[2].hasValue);
}

}  // namespace
}  // namespace tolvan::commandline_tolvan
