#include "commandline/SecretArguments.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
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
        // The token's file is no secret, but a token typed under its abbreviation lands there.
        {"--refreshToken=Zq7vQx3Wm9Kp", "refreshTokenFile", true, false, "--refreshToken=Zq7…"},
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

// On the client's own command line nothing of the value of a refused argument is shown, whatever
// its name: a misspelt secret name is no option, and a value given to a flag or without dashes may
// be a secret too. Other programs' arguments keep their values (a game's "--width=1280").
TEST(SecretArgumentsTest, TheClientsRefusedArgumentsShowNothingOfTheirValues)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"--loginUsr=Zq7vQx3Wm9Kp", "--loginUsr=<set>"},
        {"--instalDir=/x", "--instalDir=<set>"},
        {"--b=Hs2Gf6Dw", "--b=<set>"},
        {"--silent=Zq7vQx3Wm9Kp", "--silent=<set>"},
        {"-loginUser:Zq7vQx3Wm9Kp", "-loginUser:<set>"},
        {"loginUser=Zq7vQx3Wm9Kp", "loginUser=<set>"},
        {"\u2014loginUser:Zq7vQx3Wm9Kp", "\u2014loginUser:<set>"},
        {"\u2013\u2013loginUser=Zq7vQx3Wm9Kp", "\u2013\u2013loginUser=<set>"},
        {"\u2014", "\u2014"},
        {"--loginUser=Zq7vQx3Wm9Kp", "--loginUser=Zq7…"},
        {"--installDir=/x", "--installDir=/x"},
        {"--bogus", "--bogus"},
        {"plain", "plain"},
        {"qovtolvan://openGameView/1", "qovtolvan://openGameView/1"},
    };
    for (const auto& [argument, shown] : cases) {
        EXPECT_EQ(maskedClientArgument(argument), shown) << argument;
    }
    EXPECT_EQ(maskedArgument("--width=1280"), "--width=1280");
    EXPECT_EQ(maskedArguments({"--loginUsr", "Zq7vQx3Wm9Kp"}),
              (std::vector<std::string>{"--loginUsr", "Zq7vQx3Wm9Kp"}));
    // The word after a refused option without a value may be what its writer meant as the value;
    // an option after it is not.
    EXPECT_EQ(maskedClientArguments({"--loginUsr", "Zq7vQx3Wm9Kp", "--bogus", "--verify", "plain"}),
              (std::vector<std::string>{"--loginUsr", "<set>", "--bogus", "--verify", "plain"}));
    // An editor's dash is no option either; after an empty value the writer's value may follow.
    EXPECT_EQ(maskedClientArguments({"\u2013loginUser", "Zq7vQx3Wm9Kp"}),
              (std::vector<std::string>{"\u2013loginUser", "<set>"}));
    EXPECT_EQ(maskedArguments({"--loginUser=", "Zq7vQx3Wm9Kp", "--verify"}),
              (std::vector<std::string>{"--loginUser=", "Zq7…", "--verify"}));
    EXPECT_EQ(maskedArguments({"--loginUser=", "--verify"}), (std::vector<std::string>{"--loginUser=", "--verify"}));
    // The value of a plain option given as the next argument is shown as it is.
    EXPECT_EQ(maskedClientArguments({"--urlProtocol", "qovtolvan://openGameView/1"}),
              (std::vector<std::string>{"--urlProtocol", "qovtolvan://openGameView/1"}));
    EXPECT_EQ(refusedArgumentShown("--gameId=1702"), "--gameId=<set>");
}

}  // namespace
}  // namespace tolvan::commandline
