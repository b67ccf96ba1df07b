#include "commandline_tolvan/CommandLineAnswers.h"

#include "commandline_tolvan/CmdlineOptionsTolvan.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace tolvan::commandline_tolvan {
namespace {

using AnswerTexts = std::vector<std::string>;

constexpr std::string_view answersTestLog = "/home/user/.local/share/Qovcorp/Tolvan/Logs/TolvanClient.log";

struct EarlyAnswerRow {
    AnswerTexts arguments;
    int exitStatus;
    // Texts the output (status 0) or the error output (status 2) holds.
    std::vector<std::string> shown;
};

class EarlyAnswerTest : public testing::TestWithParam<EarlyAnswerRow> {};

TEST_P(EarlyAnswerTest, AnswersWithTheUsageTheVersionOrTheRefusal)
{
    AnswerTexts arguments{"/opt/tolvan/bin/tolvan-client"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const auto answer = answerBeforeStart(arguments, answersTestLog, "2.0.76.1");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->exitStatus, GetParam().exitStatus);
    const std::string& text = answer->exitStatus == 0 ? answer->standardOutput : answer->standardError;
    EXPECT_EQ((answer->exitStatus == 0 ? answer->standardError : answer->standardOutput), "");
    for (const auto& shown : GetParam().shown) {
        EXPECT_NE(text.find(shown), std::string::npos) << shown << " missing in:\n" << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EarlyAnswerTest,
    testing::Values(
        EarlyAnswerRow{{"--help"}, 0, {"Usage: tolvan-client", "installGame --gameId=<id>", "Exit status:", "  2  "}},
        EarlyAnswerRow{{"-h"}, 0, {"Log: /home/user/.local/share/Qovcorp/Tolvan/Logs/TolvanClient.log"}},
        EarlyAnswerRow{{"--command=installGame", "--help"}, 0, {"Usage: tolvan-client"}},
        EarlyAnswerRow{{"--version"}, 0, {"tolvan-client 2.0.76.1\n"}},
        EarlyAnswerRow{
            {"--command=frobnicate"}, 2, {"unknown command 'frobnicate'", "  installGame\n", "  shutdown\n"}},
        EarlyAnswerRow{{"--command=a\nb"}, 2, {"unknown command 'a\\nb'"}},
        EarlyAnswerRow{{"--sin", "\xC3\xA9", "--verify"},
                       2,
                       {"tolvan-client: The value '\xC3\xA9' of option --singleGameMode is not", "--help"}},
        EarlyAnswerRow{{"--buildId=x"}, 2, {"option --buildId"}},
        // A blank token would only make the next sign-in fail; the stored one is kept.
        EarlyAnswerRow{{"--loginUser="}, 2, {"tolvan-client: --loginUser needs a refresh token, not an empty value"}},
        EarlyAnswerRow{{"--loginUser= \t\n", "--force"}, 2, {"the stored token is unchanged", "--help"}}));

TEST(CommandLineAnswersTest, AStartThatIsUnderstoodGoesOnAndNamesWhatItIgnores)
{
    for (const AnswerTexts& arguments :
         {AnswerTexts{"tolvan-client"}, AnswerTexts{"tolvan-client", "--command=SHUTDOWN"},
          AnswerTexts{"tolvan-client", "--bogus", "--command=installGame", "--gameId=1701"},
          AnswerTexts{"tolvan-client", "--", "--help"}, AnswerTexts{"tolvan-client", "--loginUser= token "}}) {
        EXPECT_FALSE(answerBeforeStart(arguments, answersTestLog, "1")) << arguments.back();
    }
    const CmdlineOptionsTolvan options({"--bogus", "--silent=yes", "--loginUser=abcdefgh"});
    EXPECT_EQ(ignoredArgumentsNotice(options), "tolvan-client: Failed parsing option --bogus, ignoring\n"
                                               "tolvan-client: Failed parsing option --silent=yes, ignoring\n");
    EXPECT_EQ(ignoredArgumentsNotice(CmdlineOptionsTolvan({"--verify"})), "");
}

TEST(CommandLineAnswersTest, EveryListedCommandIsKnownInItsLowerCase)
{
    for (const auto name : commandNames()) {
        std::string lower(name);
        for (auto& character : lower) {
            character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
        }
        EXPECT_TRUE(isKnownCommand(lower)) << name;
    }
    EXPECT_EQ(commandNames().size(), 13u);
    EXPECT_FALSE(isKnownCommand("frobnicate"));
    EXPECT_FALSE(isKnownCommand(""));
}

}  // namespace
}  // namespace tolvan::commandline_tolvan
