#include "commandline/SecretArguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvan::commandline {
namespace {

struct ArgumentOptionCase {
    const char* argument;
    // Empty for an argument that names no option.
    const char* option;
    bool secret;
    bool valueFollows;
    const char* masked;
};

// What one argument is taken for, and how a log shows it.
TEST(SecretArgumentsTest, EachArgumentIsTheOptionTheParserTakesItFor)
{
    const std::vector<ArgumentOptionCase> cases = {
        {"--loginUser=Zq7vQx3Wm9Kp", "loginUser", true, false, "--loginUser=Zq7…"},
        {"--LOGINu:Zq7vQx3Wm9Kp", "loginUser", true, false, "--LOGINu:Zq7…"},
        {"--lo", "loginUser", true, true, "--lo"},
        {"--branchP=Hs2Gf6Dw", "branchPassword", true, false, "--branchP=<set>"},
        {"--branch=beta", "branch", false, false, "--branch=beta"},
        // Ambiguous (branch, branchPassword, buildId): refused by the parser, masked all the same.
        {"--b=Hs2Gf6Dw", "b", true, false, "--b=<set>"},
        {"--ma=Jk3Lp9Oi5Uy2", "mailRuAuthCode", true, false, "--ma=Jk3…"},
        {"-loginUser=Zq7vQx3Wm9Kp", "loginUser", true, false, "-loginUser=<set>"},
        // Another program's options: secret by the logger's names only.
        {"--token=Zq7vQx3Wm9Kp", "token", true, false, "--token=Zq7…"},
        {"--loginUserName=kept", "loginUserName", false, false, "--loginUserName=kept"},
        {"--gameId", "gameId", false, true, "--gameId"},
        {"--verify", "verify", false, false, "--verify"},
        {"--", "", false, false, "--"},
        {"plain", "", false, false, "plain"},
    };
    for (const auto& row : cases) {
        const auto option = optionOfArgument(row.argument);
        EXPECT_EQ(option.hasValue(), std::string(row.option) != "") << row.argument;
        if (option) {
            EXPECT_EQ(option->name, row.option) << row.argument;
            EXPECT_EQ(option->secret, row.secret) << row.argument;
            EXPECT_EQ(option->valueFollows, row.valueFollows) << row.argument;
        }
        EXPECT_EQ(maskedArgument(row.argument), row.masked) << row.argument;
    }
}

// In a list, the argument after a secret value option given without its value is its value, and
// goes with it.
TEST(SecretArgumentsTest, TheValueAfterASecretOptionGoesWithIt)
{
    const std::vector<std::string> arguments = {"--command=launch",  "--branchPass", "--gameId=7",
                                                "--mailRuAuthCode",  "Jk3Lp9Oi5Uy2", "--gameId",
                                                "--showView=library"};
    EXPECT_EQ(maskedArguments(arguments),
              (std::vector<std::string>{"--command=launch", "--branchPass", "<set>", "--mailRuAuthCode", "Jk3…",
                                        "--gameId", "--showView=library"}));
    EXPECT_EQ(withoutSecretArguments(arguments),
              (std::vector<std::string>{"--command=launch", "--gameId", "--showView=library"}));
}

}  // namespace
}  // namespace tolvan::commandline
