#include "test_support/local_services/tests/acceptance/RunRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace tolvan::test_support::run_acceptance {
namespace {

namespace fs = std::filesystem;

// Every path below the folder.
std::set<std::string> commandLineFilesBelow(const fs::path& folder)
{
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        paths.insert(entry.path().string());
    }
    return paths;
}

struct CommandLineRow {
    std::vector<std::string> arguments;
    int status;
    // What the output (status 0) or the error output (else) holds.
    std::string shown;
};

class CommandLineAnswerTest : public testing::TestWithParam<CommandLineRow> {};

// Answered before the client reads or writes anything: no settings, no log, no desktop entry.
TEST_P(CommandLineAnswerTest, TheStartAnswersAndEndsWithoutWritingUnderHome)
{
    RunRoot root;
    const auto before = commandLineFilesBelow(root.home());
    const auto run = root.runClientCapturing(GetParam().arguments);
    EXPECT_EQ(run.status, GetParam().status) << run.output << run.errors;
    const std::string& text = GetParam().status == 0 ? run.output : run.errors;
    EXPECT_NE(text.find(GetParam().shown), std::string::npos) << text;
    EXPECT_EQ(commandLineFilesBelow(root.home()), before);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, CommandLineAnswerTest,
    testing::Values(CommandLineRow{{"--help"}, 0, "Usage: tolvan-client"},
                    CommandLineRow{{"-h"}, 0, "/Qovcorp/Tolvan/Shared/Logs/TolvanClient.log"},
                    CommandLineRow{{"--version"}, 0, "tolvan-client "},
                    CommandLineRow{{"--command=frobnicate"}, 2, "unknown command 'frobnicate'; the commands are:\n"},
                    CommandLineRow{{"--sin", "\xC3\xA9", "--verify"},
                                   2,
                                   "The value '\xC3\xA9' of option --singleGameMode is not"}));

TEST(CommandLineAcceptanceTest, AnUnknownOptionIsNamedAndTheStartGoesOn)
{
    RunRoot root;
    const auto run = root.runClientCapturing({"--bogus", "--verify"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.errors.find("tolvan-client: Failed parsing option --bogus, ignoring\n"), std::string::npos)
        << run.errors;
    EXPECT_NE(run.output.find("Log file: "), std::string::npos);
    EXPECT_NE(root.logText().find("The command line has arguments that are ignored: Failed parsing option --bogus"),
              std::string::npos);
}

}  // namespace
}  // namespace tolvan::test_support::run_acceptance
