/*
 * Runs the client's start-up argument checks on lists of arguments and compares the exit status
 * and the texts they give back. Most cases are rows of a table: a row holds the arguments after
 * the program name, the test body puts a program path in front, and the result is compared with
 * the text the row expects. The checks are reached in two ways, through answerBeforeStart, which
 * yields a status with text for both output streams or nothing when the start goes on, and through
 * usageMistake, which yields the bare mistake for parsed options. The option tables hold both ways
 * to the same wording, so a changed message has to change in both. A last group of rows puts one
 * known secret behind refused spellings and searches the gathered texts for pieces of it.
 */
#include "commandline_tolvan/CommandLineAnswers.h"

#include "commandline/SecretArguments.h"
#include "commandline_tolvan/CmdlineOptionsTolvan.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvan::commandline_tolvan {
namespace {

using AnswerTexts = std::vector<std::string>;

// Handed to answerBeforeStart as the log path. The -h row expects exactly this path after "Log: ",
// so the two texts must change together.
constexpr std::string_view answersTestLog = "/home/user/.local/share/Qovcorp/Tolvan/Logs/TolvanClient.log";

// One start that ends early. The arguments leave out the program path, which the test body adds.
struct EarlyAnswerRow {
    AnswerTexts arguments;
    // Also tells which stream must hold the texts: with 0 it is the standard output, with 2 the
    // error output.
    int exitStatus;
    // Texts the output (status 0) or the error output (status 2) holds.
    std::vector<std::string> shown;
};

class EarlyAnswerTest : public testing::TestWithParam<EarlyAnswerRow> {};

// Checks one early answer: that there is one, its status, that only the matching stream has text,
// and that this stream holds each expected piece.
TEST_P(EarlyAnswerTest, AnswersWithTheUsageTheVersionOrTheRefusal)
{
    // The program path comes first, as in a real argument list, and the row's arguments follow it
    // in their order.
    AnswerTexts arguments{"/opt/tolvan/bin/tolvan-client"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const auto answer = answerBeforeStart(arguments, answersTestLog, "2.0.76.1");
    // An assertion that ends the test at once, because the lines below read through the answer.
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->exitStatus, GetParam().exitStatus);
    // The stream follows the status the answer really has, not the one the row expects. With a
    // wrong status the test goes on and the failure message still prints the text that belongs to
    // that answer.
    const std::string& text = answer->exitStatus == 0 ? answer->standardOutput : answer->standardError;
    // The other stream must be empty, so a refusal leaves nothing on the standard output and a
    // usage text nothing on the error output.
    EXPECT_EQ((answer->exitStatus == 0 ? answer->standardError : answer->standardOutput), "");
    for (const auto& shown : GetParam().shown) {
        // Looks for a piece anywhere in the text. Neither the order of the pieces nor what stands
        // between them is checked, so the usage text can grow without touching the rows.
        EXPECT_NE(text.find(shown), std::string::npos) << shown << " missing in:\n" << text;
    }
}

// Some rows fix less obvious rules. "--sin" followed by a two-byte UTF-8 letter is reported under
// --singleGameMode: the short form is completed because only one option begins so, and the next
// argument becomes its value. That letter comes back unchanged, while the line break in "a\nb"
// comes back as a backslash and an n, which keeps the refusal on one line. A --loginUser value of
// a space, a tab and a line break counts as empty, and --force does not change that.
INSTANTIATE_TEST_SUITE_P(
    Rows, EarlyAnswerTest,
    testing::Values(
        EarlyAnswerRow{{"--help"}, 0, {"Usage: tolvan-client", "installGame --gameId=<id>", "Exit status:", "  2  "}},
        // Every option a person may give is listed, and every exit status is said where it is.
        EarlyAnswerRow{{"--help"},
                       0,
                       {"  --firstRun  ", "249 (the game is not installed)", "200 (no\n     user could sign in)",
                        "docs/local-services.md"}},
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
        EarlyAnswerRow{{"--loginUser= \t\n", "--force"}, 2, {"the stored token is unchanged", "--help"}},
        EarlyAnswerRow{{"--refreshTokenFile="},
                       2,
                       {"tolvan-client: --refreshTokenFile needs the file that holds the refresh token, or - for the "
                        "standard input"}},
        EarlyAnswerRow{{"--loginUser=t", "--refreshTokenFile=-"},
                       2,
                       {"--loginUser and --refreshTokenFile each give the refresh token: give one of them"}},
        // A word that is no option, a token with a command, a value that names nothing: the
        // mistake's one text, and the hint.
        EarlyAnswerRow{{"help"}, 2, {"tolvan-client: 'help' is no option (options begin with --", "--help"}},
        EarlyAnswerRow{{"--loginUser=t", "--command=installGame", "--gameId=1701", "--gameName=H"},
                       2,
                       {"tolvan-client: --loginUser only stores a sign-in token", "nothing is stored"}},
        EarlyAnswerRow{{"--loginUser=t", "--urlProtocol=qovtolvan://openGameView/1701"}, 2, {"--loginUser only"}},
        EarlyAnswerRow{{"--refreshTokenFile=-", "--command=runGame", "--gameId=1701"},
                       2,
                       {"tolvan-client: --refreshTokenFile only stores a sign-in token", "nothing is stored"}},
        EarlyAnswerRow{{"--command=installGame", "--gameId=0", "--gameName=H"},
                       2,
                       {"tolvan-client: gameId '0' names no game: a product id is a number from 1 up\n"}},
        EarlyAnswerRow{{"--language=klingon"}, 2, {"language 'klingon' is no language this client knows"}},
        EarlyAnswerRow{{"--migrateDataFrom=abc"}, 2, {"migrateDataFrom 'abc' is no version of this client"}},
        EarlyAnswerRow{{"--command=updateGame"}, 2, {"tolvan-client: updateGame needs --gameId\n"}}));

// One command line and the exact mistake expected for it, compared as a whole and without the
// "tolvan-client: " prefix that the printed form carries.
struct UsageMistakeRow {
    AnswerTexts arguments;
    // Empty: the line is understood.
    std::string mistake;
};

// Every command against what it needs: the one text each mistake is told with, in any start.
TEST(CommandLineAnswersTest, EachMistakeOfEachCommandHasItsOneText)
{
    // Shared by the rows that give abc as the game id, since the wording does not depend on the
    // command.
    const std::string noGame = "gameId 'abc' names no game: a product id is a number from 1 up";
    // What counts as a game id depends on the command: steam_5 is refused for updateGame but taken
    // for runGame, and qov_1701 is taken for launch while qov_0 is refused, as its number is below
    // 1. Leading zeros are refused too (0017), and so is 99999999999999999999, which is larger
    // than an unsigned 64-bit number can hold. A command is matched in any case but repeated as it
    // was typed, so INSTALLGAME appears in capitals in its own message.
    const std::vector<UsageMistakeRow> rows = {
        {{"--command=installGame", "--gameId=1701", "--gameName=H"}, ""},
        {{"--command=installGame", "--gameId=1701"}, "installGame needs --gameId and --gameName"},
        {{"--command=INSTALLGAME", "--gameName=H"}, "INSTALLGAME needs --gameId and --gameName"},
        {{"--command=installGame", "--gameId=abc", "--gameName=H"}, noGame},
        {{"--command=installGame", "--gameId=0017", "--gameName=H"},
         "gameId '0017' names no game: a product id is a number from 1 up"},
        {{"--command=installGame", "--gameId=99999999999999999999", "--gameName=H"},
         "gameId '99999999999999999999' names no game: a product id is a number from 1 up"},
        {{"--command=installGame", "--gameId=1", "--gameName=H", "--installDir=games"},
         "installDir must be an absolute path, not 'games'"},
        {{"--command=installGame", "--gameId=1", "--gameName=H", "--branchPassword=p"},
         "installGame: --branchPassword needs --branch"},
        {{"--command=installGame", "--gameId=1", "--gameName=H", "--language=de-DE"}, ""},
        {{"--command=installGame", "--gameId=1", "--gameName=H", "--language=xx"},
         "language 'xx' is no language this client knows (a code such as en-US or de-DE)"},
        {{"--command=updateGame", "--gameId=abc"}, noGame},
        {{"--command=updateGame", "--gameId=steam_5"},
         "gameId 'steam_5' names no game: a product id is a number from 1 up"},
        {{"--command=installedDlc", "--gameId=1"}, "installedDlc needs --gameId and exactly one --dlcId"},
        {{"--command=installedDlc", "--gameId=1", "--dlcId=2,3"},
         "installedDlc needs --gameId and exactly one --dlcId"},
        {{"--command=installedDlc", "--gameId=1", "--dlcId=x"},
         "dlcId 'x' names no product of this store: a product id is a number from 1 up"},
        {{"--command=installedDlc", "--gameId=1", "--dlcId=2"}, ""},
        {{"--command=gamePatchedExternally"}, "gamePatchedExternally needs --gameId"},
        {{"--command=gamePatchedExternally", "--gameId=abc"}, noGame},
        {{"--command=installationScreen", "--gameId=abc"}, noGame},
        {{"--command=runGame", "--gameId=abc"}, noGame},
        {{"--command=runGame", "--gameId=qov_0"}, "gameId 'qov_0' names no game: a product id is a number from 1 up"},
        {{"--command=runGame", "--gameId=steam_5"}, ""},
        {{"--command=launch", "--gameId=qov_1701"}, ""},
        {{"--command=launch"}, "launch needs --gameId"},
        {{"--command=installed", "--gameId=1"}, "installed needs --gameId and --path"},
        {{"--command=installed", "--gameId=1", "--path=/games/h"}, ""},
        {{"--command=uninstallStart", "--gameId=abc"}, noGame},
        {{"--command=uninstallComplete", "--gameId=abc"}, noGame},
        {{"--command=uninstallComplete"}, "uninstallComplete needs --gameId"},
        {{"--command=requestLimitedInstallation", "--gameId=0"},
         "gameId '0' names no game: a product id is a number from 1 up"},
        {{"--command=shutdown"}, ""},
        {{"--command=shutdown", "now"}, "'now' is no option (options begin with --, as --command=<name>)"},
        {{"--command=frobnicate"}, "unknown command 'frobnicate'"},
        // updateGameFromRepository answers with its own statuses.
        {{"--command=updateGameFromRepository", "--gameId=abc", "--language=xx"}, ""},
        {{"--loginUser=t", "--force"}, ""},
        {{"--loginUser=t", "--enablePreviewUpdates"},
         "--loginUser only stores a sign-in token (with --force, over a stored one): give a command or a link in a "
         "start of its own; nothing is stored"},
        {{"--migrateDataFrom=2.0.12"}, ""},
        {{"--gameId", "5", "--command=runGame"}, ""},
        {{"--", "help"}, ""},
        // Anything else that names nothing is refused as well, never taken.
        {{"--showWindow=main"}, ""},
    };
    // All rows run in one test, and a failing row does not stop the ones after it.
    for (const auto& row : rows) {
        AnswerTexts arguments{"/opt/tolvan/bin/tolvan-client"};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        // Calls the check on parsed options directly, without answerBeforeStart, so the result is
        // the bare mistake with no prefix and no hint about --help.
        const auto mistake = usageMistake(CmdlineOptionsTolvan(arguments));
        // No mistake becomes an empty string here, which is how a row marks a line that is
        // understood. The arguments are printed on failure because the rows have no names.
        EXPECT_EQ(mistake.valueOr(std::string()), row.mistake) << testing::PrintToString(row.arguments);
    }
}

// The opposite of the early answers: here no answer must come back, and what was not understood is
// only named in a notice.
TEST(CommandLineAnswersTest, AStartThatIsUnderstoodGoesOnAndNamesWhatItIgnores)
{
    // The type is written out for each list because the element type of a braced list cannot be
    // deduced from bare inner braces. The cases sit close to refused ones: SHUTDOWN differs from
    // the listed name only in case, --help after "--" is no longer read as an option, and " token
    // " has blanks around it but is not blank.
    for (const AnswerTexts& arguments :
         {AnswerTexts{"tolvan-client"}, AnswerTexts{"tolvan-client", "--command=SHUTDOWN"},
          AnswerTexts{"tolvan-client", "--command=installGame", "--gameId=1701", "--gameName=H"},
          AnswerTexts{"tolvan-client", "--", "--help"}, AnswerTexts{"tolvan-client", "--loginUser= token "}}) {
        // The last argument labels a failure, so each list needs at least one entry.
        EXPECT_FALSE(answerBeforeStart(arguments, answersTestLog, "1")) << arguments.back();
    }
    // There is no program name in front here, and the notice still names --bogus, so a first entry
    // that looks like an option is read as one.
    const CmdlineOptionsTolvan options({"--bogus", "--silent=yes", "--loginUser=abcdefgh"});
    // One line for each ignored argument, in the order given. The value of --silent is replaced by
    // <set>, and --loginUser is not mentioned because it was understood.
    EXPECT_EQ(ignoredArgumentsNotice(options), "tolvan-client: Failed parsing option --bogus, ignoring\n"
                                               "tolvan-client: Failed parsing option --silent=<set>, ignoring\n");
    // With nothing ignored the notice is empty, without even a prefix or a line break.
    EXPECT_EQ(ignoredArgumentsNotice(CmdlineOptionsTolvan({"--verify"})), "");
}

// Arguments that hold a mistake in an option itself, such as a misspelt, repeated or wrongly
// combined one, with the text that names it.
struct OptionMistakeRow {
    AnswerTexts arguments;
    // The error output's first line after "tolvan-client: ".
    std::string mistake;
};

// Shared by two sets of rows, one for wrongly given options and one for options that need a start
// of their own.
class OptionMistakeTest : public testing::TestWithParam<OptionMistakeRow> {};

// An option that names nothing, or one given wrong, with a command and without: 2 and the
// mistake named, before anything is read; a running client handed the same list refuses it with
// the same text.
TEST_P(OptionMistakeTest, IsAUsageErrorThatNamesTheMistake)
{
    // The same list goes to both checks below, so a difference between their texts cannot come
    // from the input.
    AnswerTexts arguments{"/opt/tolvan/bin/tolvan-client"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const auto answer = answerBeforeStart(arguments, answersTestLog, "2.0.76.1");
    // Ends the test for a row that is wrongly accepted, and prints its arguments.
    ASSERT_TRUE(answer) << testing::PrintToString(GetParam().arguments);
    EXPECT_EQ(answer->exitStatus, exit_statuses::usage);
    EXPECT_EQ(answer->standardOutput, "");
    // Cuts the error output at its first line break. Without a line break find gives npos, and
    // substr then takes the whole text.
    const std::string first = answer->standardError.substr(0, answer->standardError.find('\n'));
    // An exact comparison, so extra words in the first line fail the row as well.
    EXPECT_EQ(first, "tolvan-client: " + GetParam().mistake);
    // The hint is looked for in the whole error output, since it does not belong to the first
    // line.
    EXPECT_NE(answer->standardError.find("Run 'tolvan-client --help' for the usage."), std::string::npos);
    // The same wording must come from usageMistake, which leaves out the prefix and the hint.
    EXPECT_EQ(usageMistake(CmdlineOptionsTolvan(arguments)).valueOr(std::string()), GetParam().mistake);
}

// A valid command for the rows whose only point is the option beside it.
const std::string optionMistakeInstall = "--command=installGame";

// A misspelt name is reported before what the command lacks: with --gamId=1701 the required
// --gameId is missing too, yet the row expects the name to be corrected. The place of the option
// makes no difference, as the two --instalDir rows show. A shortened name is taken only if one
// option begins with it, so --game is refused with the three it could mean. Values are shown as
// <set> throughout, also for options that hold no secret.
INSTANTIATE_TEST_SUITE_P(
    Rows, OptionMistakeTest,
    testing::Values(OptionMistakeRow{{"--bogus"}, "'--bogus' names no option"},
                    OptionMistakeRow{{optionMistakeInstall, "--gameId=1701", "--gameName=H", "--instalDir=/x"},
                                     "'--instalDir=<set>' names no option; --installDir is one"},
                    OptionMistakeRow{{"--instalDir=/x", optionMistakeInstall, "--gameId=1701", "--gameName=H"},
                                     "'--instalDir=<set>' names no option; --installDir is one"},
                    OptionMistakeRow{{optionMistakeInstall, "--gamId=1701", "--gameName=H"},
                                     "'--gamId=<set>' names no option; "
                                     "--gameId is one"},
                    OptionMistakeRow{{"--comand=shutdown"}, "'--comand=<set>' names no option; --command is one"},
                    OptionMistakeRow{{"--verify", "--verfy"}, "'--verfy' names no option; --verify is one"},
                    OptionMistakeRow{{"-verify"}, "'-verify' names no option: options begin with --"},
                    OptionMistakeRow{{"-x"}, "'-x' names no option: options begin with --"},
                    OptionMistakeRow{{"--silent=1"}, "'--silent=<set>' takes no value: write --silent alone"},
                    OptionMistakeRow{{"--command=runGame", "--game=1701"},
                                     "'--game=<set>' is the start of more than one option: --gameId, --gameName, "
                                     "--gameParameters"},
                    OptionMistakeRow{{optionMistakeInstall, "--gameId=1701", "--gameId=1702", "--gameName=H"},
                                     "'--gameId=<set>' is given more than once"},
                    // Nothing of a refused value is shown: it may be a secret.
                    OptionMistakeRow{{"--loginUser=abcdefgh", "--loginUser=ijklmnop"},
                                     "'--loginUser=<set>' is given more than once"},
                    OptionMistakeRow{{"--urlProtocol=qovtolvan://openGameView/1701", "--urlProtcol=x"},
                                     "'--urlProtcol=<set>' names no option; --urlProtocol is one"},
                    OptionMistakeRow{
                        {"--command=updateGameFromRepository", "--gameId=1", "--repositoryPath=/r", "--langauge=de"},
                        "'--langauge=<set>' names no option; --language is one"},
                    // What the system adds is taken only in its own form.
                    OptionMistakeRow{{"-psn_0_x"}, "'-psn_0_x' names no option: options begin with --"}));

// The arguments the desktop and the system add to a start are taken as they come.
// A start that only resets the settings, or only checks that the client starts, ends before a
// command, a link or a token would be carried out: each is refused with 2 instead of dropped.
INSTANTIATE_TEST_SUITE_P(
    StartsOfTheirOwn, OptionMistakeTest,
    testing::Values(
        OptionMistakeRow{{"--loginUser=abcdefgh", "--firstRun"},
                         "--loginUser only stores a sign-in token (with --force, over a stored one): give --firstRun "
                         "in a start of its own; nothing is stored"},
        OptionMistakeRow{{"--loginUser=abcdefgh", "--force", "--verify"},
                         "--loginUser only stores a sign-in token (with --force, over a stored one): give --verify in "
                         "a start of its own; nothing is stored"},
        OptionMistakeRow{{"--refreshTokenFile=-", "--firstRun"},
                         "--refreshTokenFile only stores a sign-in token (with --force, over a stored one): give "
                         "--firstRun in a start of its own; nothing is stored"},
        OptionMistakeRow{{"--command=uninstallStart", "--gameId=1701", "--verify"},
                         "--verify only checks that the client starts: give a command or a link in a start of its "
                         "own; nothing is done"},
        OptionMistakeRow{{"--verify", "--command=updateGame", "--gameId=1701", "--gameName=H"},
                         "--verify only checks that the client starts: give a command or a link in a start of its "
                         "own; nothing is done"},
        OptionMistakeRow{{"--command=runGame", "--gameId=1701", "--verify"},
                         "--verify only checks that the client starts: give a command or a link in a start of its "
                         "own; nothing is done"},
        OptionMistakeRow{{"--urlProtocol=qovtolvan://openGameView/1701", "--verify"},
                         "--verify only checks that the client starts: give a command or a link in a start of its "
                         "own; nothing is done"},
        OptionMistakeRow{{"--firstRun", "--command=installGame", "--gameId=1701", "--gameName=H"},
                         "--firstRun only sets the settings to their first-run defaults: give a command or a link in "
                         "a start of its own; nothing is done"}));

// Guards against the strict option check refusing a start that the desktop or the system made.
TEST(CommandLineAnswersTest, TheArgumentsTheDesktopAndTheSystemAddAreTaken)
{
    // No answer may come back for these lists, which means the start goes on.
    for (const AnswerTexts& arguments : {
             // The link may follow as its own argument, be joined with an equals sign, or be
             // absent, and none of these is a usage error.
             AnswerTexts{"tolvan-client", "--urlProtocol", "qovtolvan://openGameView/1701"},
             AnswerTexts{"tolvan-client", "--urlProtocol=qovtolvan://openGameView/1701"},
             AnswerTexts{"tolvan-client", "--urlProtocol"},
             AnswerTexts{"tolvan-client", "--launchViaAutoStart"},
             AnswerTexts{"tolvan-client", "-psn_0_1234567"},
             AnswerTexts{"tolvan-client", "-psn_0_1234567", "--command=shutdown"},
         }) {
        EXPECT_FALSE(answerBeforeStart(arguments, answersTestLog, "1")) << testing::PrintToString(arguments);
    }
    // The process serial number stands before a normal option to show that it does not stop the
    // reading of what follows.
    const CmdlineOptionsTolvan options({"tolvan-client", "-psn_0_1234567", "--launchViaAutoStart"});
    // The argument is kept word for word, apart from the options. The form with digits is taken
    // here, while -psn_0_x is refused in the option rows.
    EXPECT_EQ(options.systemArguments(), AnswerTexts{"-psn_0_1234567"});
    EXPECT_TRUE(options.launchedViaAutoStart());
    // Being set apart also means that it is not reported as a problem.
    EXPECT_EQ(options.parseProblems(), "");
    // After "--" nothing is read, a process serial number neither.
    EXPECT_TRUE(CmdlineOptionsTolvan({"tolvan-client", "--", "-psn_0_1"}).systemArguments().empty());
}

// A secret given under a name the parser refuses: the value is nowhere in what the start prints,
// in what a log or a problem report shows of the arguments, or in a running client's refusal.
struct RefusedSecretRow {
    // Names the option and the way it is misspelt. It labels failures and, with its letters and
    // digits alone, becomes the name of the test.
    std::string spelling;
    AnswerTexts arguments;
};

// Sixteen characters of mixed case and digits, so that a five-character piece of it is not found
// by chance in an option name or a message.
constexpr std::string_view refusedSecret = "Sx5Ju3Hh3Qm3Yu7I";

// Each way the parser refuses an argument, for each option whose value is a secret.
std::vector<RefusedSecretRow> refusedSecretRows()
{
    // A string rather than the view, because the spellings below are joined with plus.
    const std::string secret(refusedSecret);
    std::vector<RefusedSecretRow> rows;
    // The rows for one option are derived from its name, so another secret option needs only its
    // name in this list. The edits below need a name of at least three characters whose third-last
    // and second-last letters differ.
    for (const std::string name : {"loginUser", "branchPassword", "mailRuAuthCode"}) {
        std::string dropped = name;
        // Takes out the second-last letter, so loginUser becomes loginUsr. Taking out the last one
        // would leave loginUse, the beginning of a real option, which could be accepted as its
        // short form instead of refused.
        dropped.erase(dropped.size() - 2, 1);
        std::string swapped = name;
        // Exchanges the third-last and second-last letters, so loginUser becomes loginUesr and the
        // length stays the same.
        std::swap(swapped[swapped.size() - 3], swapped[swapped.size() - 2]);
        // Starts from the name with the missing letter, so the capital form (LOGINUSR) is still no
        // option even if case were ignored.
        std::string shouted = dropped;
        for (auto& character : shouted) {
            // toupper is defined only for values of unsigned char and EOF, so a plain char that
            // may be negative is converted first.
            character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
        }
        // The secret stands in the different places a value can end up: after an equals sign,
        // after a colon, as an argument of its own, and behind a flag that takes no value. One
        // letter is enough for "the start of several options", as l begins --loginUser and
        // --language, b begins --branch and --buildId, and m begins --mailRuAuthCode and
        // --migrateDataFrom. In the repeated case the secret is the second value, the one that is
        // too many.
        const std::vector<std::pair<std::string, AnswerTexts>> spellings = {
            {"a letter left out", {"--" + dropped + "=" + secret}},
            {"a letter more", {"--" + name + "s=" + secret}},
            {"two letters swapped", {"--" + swapped + "=" + secret}},
            {"in capitals with a colon", {"--" + shouted + ":" + secret}},
            {"the value as the next argument", {"--" + dropped, secret}},
            {"one dash", {"-" + name + "=" + secret}},
            {"no dash", {name + "=" + secret}},
            {"the start of several options", {"--" + name.substr(0, 1) + "=" + secret}},
            {"given twice", {"--" + name + "=Other1234Value", "--" + name + "=" + secret}},
            {"a value given to a flag beside it", {"--" + name + "=Other1234Value", "--force=" + secret}},
            // An editor's dash for "--" names no option; nor is the word after an empty value one.
            {"an em dash with a colon", {"\u2014" + name + ":" + secret}},
            {"an en dash and the value as the next argument", {"\u2013" + name, secret}},
            {"a minus sign with an equals sign", {"\u2212" + name + "=" + secret}},
            {"an empty value and the value as the next argument", {"--" + name + "=", secret}},
        };
        for (const auto& [spelling, arguments] : spellings) {
            // Gives labels such as "loginUser, a letter left out". Three names with fourteen
            // spellings make 42 rows.
            rows.push_back({name + ", " + spelling, arguments});
        }
    }
    return rows;
}

class RefusedSecretTest : public testing::TestWithParam<RefusedSecretRow> {};

// Collects the texts made from one refused start into a single string and searches it for pieces
// of the secret.
TEST_P(RefusedSecretTest, IsShownNowhere)
{
    AnswerTexts arguments{"/opt/tolvan/bin/tolvan-client"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const auto answer = answerBeforeStart(arguments, answersTestLog, "2.0.76.1");
    // Only the spelling is printed here. A row that brings no answer was not refused, and the
    // search below would then prove nothing about refusals.
    ASSERT_TRUE(answer) << GetParam().spelling;
    EXPECT_EQ(answer->exitStatus, exit_statuses::usage) << GetParam().spelling;
    // Parsed a second time from the same list, because the answer does not give access to the
    // options it was made from.
    const CmdlineOptionsTolvan options(arguments);
    // Joins both streams, the mistake, the parse problems, the notice, and the argument texts for
    // the log and the problem report. A new text that repeats arguments has to be added here to be
    // covered.
    std::string shown = answer->standardOutput + answer->standardError + usageMistake(options).valueOr("") +
                        options.parseProblems() + ignoredArgumentsNotice(options) +
                        options.createArgumentsStringForLogging() + options.createArgumentsStringForProblemReporter();
    // The refused arguments are kept as data with a reason, so they are searched as well as the
    // finished messages.
    for (const auto& refused : options.refusedArguments()) {
        shown += refused.argument + refused.reason;
    }
    // This masking works on the raw list rather than on parsed options, so it has to recognise the
    // misspelt names by itself.
    for (const auto& argument : commandline::maskedClientArguments(arguments)) {
        shown += argument;
    }
    // Not even a part of it: a refused value is not shortened, it is left out.
    for (std::size_t start = 0; start + 5 <= refusedSecret.size(); ++start) {
        // Slides a window of five characters over the secret: with sixteen characters, start runs
        // from 0 to 11, from "Sx9Qw" to "4Zt8V". Adding 5 on the left side of the loop condition
        // avoids subtracting from an unsigned size, which would wrap around for a shorter secret.
        EXPECT_EQ(shown.find(refusedSecret.substr(start, 5)), std::string::npos)
            << GetParam().spelling << ": " << shown;
    }
}

// The rows are built by a function, so the tests are named from the spelling instead of by a bare
// index.
INSTANTIATE_TEST_SUITE_P(Rows, RefusedSecretTest, testing::ValuesIn(refusedSecretRows()),
                         [](const testing::TestParamInfo<RefusedSecretRow>& info) {
                             // GoogleTest wants parameter names that are unique, not empty, and
                             // without blanks or punctuation. "loginUser, one dash" becomes
                             // "loginUseronedash", so two spellings must still differ once
                             // everything but letters and digits is gone.
                             std::string name;
                             for (const char character : info.param.spelling) {
                                 if (std::isalnum(static_cast<unsigned char>(character)) != 0) {
                                     name += character;
                                 }
                             }
                             return name;
                         });

// Ties the list of names to the lookup, so a command cannot be listed without being recognised.
TEST(CommandLineAnswersTest, EveryListedCommandIsKnownInItsLowerCase)
{
    for (const auto name : commandNames()) {
        // A copy, because the listed name stays unchanged for the failure message.
        std::string lower(name);
        for (auto& character : lower) {
            character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
        }
        // A name such as installGame is looked up as installgame, which succeeds only if the
        // lookup ignores case.
        EXPECT_TRUE(isKnownCommand(lower)) << name;
    }
    // Fixes the number of commands, so adding or removing one fails here until the count is
    // changed on purpose.
    EXPECT_EQ(commandNames().size(), 13u);
    EXPECT_FALSE(isKnownCommand("frobnicate"));
    // An empty name must not match, for instance as the beginning of some command.
    EXPECT_FALSE(isKnownCommand(""));
}

}  // namespace
}  // namespace tolvan::commandline_tolvan
