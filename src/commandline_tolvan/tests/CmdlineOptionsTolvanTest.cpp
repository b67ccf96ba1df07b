/*
 * Tests the parser of the client's command line: what each option gives, how the arguments are
 * listed back and how secrets are shown. Cases parse a list, compare the accessors and often write
 * the list out again, to see that another process would read the same from it. The rows for
 * --singleGameMode each run in two spellings, and the last two tests walk
 * commandline::knownOptions(), so a new option is covered there without a case of its own. The
 * lists hold options only, with no executable in front.
 */
#include "commandline_tolvan/CmdlineOptionsTolvan.h"

#include "commandline/SecretArguments.h"
#include "process_launching/ProcessArgument.h"
#include "service_library/LogCapture.h"

#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::commandline_tolvan {
namespace {

using service_library::LogCapture;
using Texts = std::vector<std::string>;

// Some accessors have a default and others stay empty. The empty list at the end shows that
// defaults are not written out as if they had been given.
TEST(CmdlineOptionsTolvanTest, DefaultsOfAnEmptyCommandLine)
{
    const CmdlineOptionsTolvan options;
    EXPECT_EQ(options.cefLogging(), "info");
    EXPECT_EQ(options.urlProtocol(), "");
    EXPECT_EQ(options.clientVersion(), "1.1.0.0");
    EXPECT_FALSE(options.command());
    EXPECT_FALSE(options.singleGameModeArguments());
    EXPECT_FALSE(options.force());
    EXPECT_TRUE(options.createArgumentsList(false).empty());
}

TEST(CmdlineOptionsTolvanTest, EveryClientOptionIsTakenAndListedBack)
{
    // Each option stands here once, in no particular order. RunGame and Login are in mixed case on
    // purpose: the accessors give them in lower case, the list keeps them as typed.
    const Texts given = {"--gameId=1207664643",
                         "--command=RunGame",
                         "--showView=library",
                         "--showWindow=settings",
                         "--hideWindow=chat",
                         "--runWithoutUpdating",
                         "--cefLogging=verbose",
                         "--debugLaunch",
                         "--elevated",
                         "--deelevated",
                         "--gameParameters=-windowed",
                         "--path=/home/user/Games/Witcher",
                         "--comServPathHint=/opt/service",
                         "--singleGameMode=platform=amazon_luna",
                         "--cleanup",
                         "--firstRun",
                         "--urlProtocol=qovtolvan://openGameView/1",
                         "--loginUser=refresh-token-value",
                         "--force",
                         "--installDir=/home/user/Games",
                         "--language=de-DE",
                         "--gameName=Witcher",
                         "--clientLanguage=fr-FR",
                         "--showLoginPopup",
                         "--dlcId=1,2",
                         "--buildId=55",
                         "--branch=beta",
                         "--branchPassword=hunter2",
                         "--progress=50",
                         "--migrateDataFrom=1.2.3",
                         "--mailRuAuthCode=auth-code-value",
                         "--enablePreviewUpdates",
                         "--authMethod=Login",
                         "--payload=campaign",
                         "--installerlaunch",
                         "--waitUntilOtherInstanceCloses",
                         "--disableCompatibilityFlagsRemoval",
                         "--installationSource=amazonLuna",
                         "--repositoryPath=/repository"};
    const CmdlineOptionsTolvan options(given);
    EXPECT_EQ(options.parseProblems(), "");
    EXPECT_TRUE(options.nonOptionArguments().empty());
    // The options are listed back by name, so the expected list is the given one in that order.
    Texts sorted = given;
    std::sort(sorted.begin(), sorted.end(), [](const std::string& left, const std::string& right) {
        // Cuts out the name between the dashes and the "=": in "--gameId=1207664643" the "=" is at
        // 8, so 6 characters from position 2 are taken. A flag has no "=", find gives npos, and
        // the rest of the text is the name. The comparison goes by bytes, which puts installDir
        // before installationSource.
        return left.substr(2, left.find('=') - 2) < right.substr(2, right.find('=') - 2);
    });
    EXPECT_EQ(options.createArgumentsList(false), sorted);

    // Some accessors are named differently from their options: --gameId is read by productId(),
    // --path by gamePath(), --loginUser by refreshToken() and --comServPathHint by
    // communicationServicePathHint().
    EXPECT_EQ(options.productId().value(), "1207664643");
    EXPECT_EQ(options.command().value(), "rungame");
    EXPECT_EQ(options.showView().value(), "library");
    EXPECT_EQ(options.showWindow().value(), "settings");
    EXPECT_EQ(options.hideWindow().value(), "chat");
    EXPECT_TRUE(options.runWithoutUpdating());
    EXPECT_EQ(options.cefLogging(), "verbose");
    EXPECT_TRUE(options.debugLaunch());
    EXPECT_TRUE(options.elevated());
    EXPECT_TRUE(options.deelevated());
    EXPECT_EQ(options.gameParameters().value(), "-windowed");
    EXPECT_EQ(options.gamePath().value(), "/home/user/Games/Witcher");
    EXPECT_EQ(options.communicationServicePathHint().value(), "/opt/service");
    // The first "=" ends the option's name and the second parts key and value, so
    // "--singleGameMode=platform=amazon_luna" gives one pair.
    EXPECT_EQ(options.singleGameModeArguments().value(),
              (std::map<std::string, std::string>{{"platform", "amazon_luna"}}));
    EXPECT_TRUE(options.cleanUp());
    EXPECT_TRUE(options.firstRun());
    EXPECT_EQ(options.urlProtocol(), "qovtolvan://openGameView/1");
    EXPECT_EQ(options.refreshToken().value(), "refresh-token-value");
    EXPECT_TRUE(options.force());
    EXPECT_EQ(options.installDir().value(), "/home/user/Games");
    EXPECT_EQ(options.language().value(), "de-DE");
    EXPECT_EQ(options.gameName().value(), "Witcher");
    EXPECT_EQ(options.clientLanguage().value(), "fr-FR");
    EXPECT_TRUE(options.showLoginPopup());
    EXPECT_EQ(options.dlcIds().value(), (Texts{"1", "2"}));
    EXPECT_EQ(options.buildId().value(), 55u);
    EXPECT_EQ(options.branch().value(), "beta");
    EXPECT_EQ(options.branchPassword().value(), "hunter2");
    EXPECT_EQ(options.progress().value(), "50");
    EXPECT_EQ(options.migrateDataFrom().value(), "1.2.3");
    EXPECT_EQ(options.mailRuAuthCode().value(), "auth-code-value");
    EXPECT_TRUE(options.enablePreviewUpdates());
    EXPECT_EQ(options.authMethod().value(), "login");
    EXPECT_EQ(options.payload().value(), "campaign");
    EXPECT_TRUE(options.installerLaunch());
    EXPECT_TRUE(options.waitUntilOtherInstanceCloses());
    EXPECT_TRUE(options.disableCompatibilityFlagsRemoval());
    EXPECT_EQ(options.installationSource().value(), "amazonLuna");
    EXPECT_EQ(options.repositoryPath().value(), "/repository");
}

TEST(CmdlineOptionsTolvanTest, SpecialValues)
{
    // In a build number the comma only groups digits, so "1,234" is 1234; in --dlcId it separates
    // two ids.
    EXPECT_EQ(CmdlineOptionsTolvan({"--buildId=1,234"}).buildId().value(), 1234u);
    // A refused value throws from the constructor, so no half-read options object is left to use.
    EXPECT_THROW(CmdlineOptionsTolvan({"--buildId=12x"}), Poco::SyntaxException);
    // An empty piece between two commas is dropped instead of becoming an empty id.
    EXPECT_EQ(CmdlineOptionsTolvan({"--dlcId=1,,2"}).dlcIds().value(), (Texts{"1", "2"}));
    // When an option is given twice, the first value stays.
    EXPECT_EQ(CmdlineOptionsTolvan({"--dlcId=1", "--dlcId=3"}).dlcIds().value(), (Texts{"1"}));

    const CmdlineOptionsTolvan command({"--command=RunGame", "--authMethod=LOGIN"});
    EXPECT_EQ(command.command().value(), command_strings::runGame);
    EXPECT_EQ(command.authMethod().value(), auth_methods::login);
    // The list is in order of names, though --command was given first, and has the typed spelling,
    // not the lower-case one.
    EXPECT_EQ(command.createArgumentsList(false), (Texts{"--authMethod=LOGIN", "--command=RunGame"}));

    // An empty value reads as if the option were absent, whereas a word without "=" is an error.
    EXPECT_FALSE(CmdlineOptionsTolvan({"--singleGameMode="}).singleGameModeArguments());
    EXPECT_THROW(CmdlineOptionsTolvan({"--singleGameMode=platform"}), Poco::SyntaxException);
}

// The message of the parser's error for the arguments; empty when they parse.
std::string cmdlineTolvanSyntaxError(const Texts& arguments)
{
    try {
        const CmdlineOptionsTolvan options(arguments);
    } catch (const Poco::SyntaxException& error) {
        // Only the parser's own exception is caught; another type would escape and fail the test
        // that called this.
        return error.message();
    }
    return {};
}

// One value and what it must lead to. A row with neither pairs nor an error expects the option to
// read as absent.
struct KeyValueOptionRow {
    std::string value;
    // The pairs taken; empty with `error` set when the value is refused.
    std::map<std::string, std::string> pairs;
    // The refused value as the message shows it, which may differ from its bytes: a lone byte 0xD8
    // is not valid UTF-8 and appears as the four characters \xd8.
    std::string error;
};

// Holds no state of its own; it ties the rows below to the test.
class SingleGameModeValueTest : public testing::TestWithParam<KeyValueOptionRow> {};

TEST_P(SingleGameModeValueTest, GivesThePairsOrTheParsersOwnErrorNamingTheOption)
{
    const auto& row = GetParam();
    // The value is given once joined to the full name and once as the word after the prefix --sin;
    // both must end alike. For the empty row the second spelling passes an empty word.
    for (const Texts& arguments : {Texts{"--singleGameMode=" + row.value}, Texts{"--sin", row.value}}) {
        if (!row.error.empty()) {
            EXPECT_EQ(cmdlineTolvanSyntaxError(arguments),
                      "The value '" + row.error +
                          "' of option --singleGameMode is not a list of key=value pieces separated by spaces.");
            // A refused value leaves no options object to look at.
            continue;
        }
        // Nothing but the parser's own error may leave the construction.
        std::optional<CmdlineOptionsTolvan> options;
        // emplace builds the object inside the macro and keeps it for the checks below; a variable
        // declared inside the macro's statement would be gone by then.
        ASSERT_NO_THROW(options.emplace(arguments));
        if (row.pairs.empty()) {
            EXPECT_FALSE(options->singleGameModeArguments());
        } else {
            EXPECT_EQ(options->singleGameModeArguments().value(), row.pairs);
        }
    }
}

// 65536 characters, to see that length alone neither cuts nor refuses a value. It is defined above
// the instantiation so that it is initialised before the rows use it.
const std::string cmdlineTolvanLongValue(64 * 1024, 'v');

// The refused rows lack a key, a value or the "=", or hold a byte that is no UTF-8; a valid é is
// shown unescaped in the message. "--platform=luna" shows that a key may begin with dashes. "a=1
// b=2 a=3" shows that two spaces separate like one and that the first value of a repeated key
// stays.
INSTANTIATE_TEST_SUITE_P(
    Values, SingleGameModeValueTest,
    testing::Values(KeyValueOptionRow{"", {}, ""}, KeyValueOptionRow{"=", {}, "="}, KeyValueOptionRow{"=x", {}, "=x"},
                    KeyValueOptionRow{"x=", {}, "x="}, KeyValueOptionRow{"\xC3\xA9", {}, "\xC3\xA9"},
                    KeyValueOptionRow{"\xD8", {}, "\\xd8"}, KeyValueOptionRow{"a=\xD8", {}, "a=\\xd8"},
                    KeyValueOptionRow{"x\n", {}, "x\\n"},
                    KeyValueOptionRow{"--platform=luna", {{"--platform", "luna"}}, ""},
                    KeyValueOptionRow{"a=1  b=2 a=3", {{"a", "1"}, {"b", "2"}}, ""},
                    KeyValueOptionRow{"k=" + cmdlineTolvanLongValue, {{"k", cmdlineTolvanLongValue}}, ""},
                    KeyValueOptionRow{"a=\xC3\xA9t\xC3\xA9", {{"a", "\xC3\xA9t\xC3\xA9"}}, ""}));

// The shell fuzz target's input: an abbreviated key-value option whose value, the next argument,
// has no "=". It once let a standard out-of-range error escape the parser.
TEST(CmdlineOptionsTolvanTest, AnAbbreviatedKeyValueOptionWithoutEqualsIsTheParsersOwnError)
{
    // The length is passed because the literal holds a zero byte, at which a plain C string would
    // end. "--sin" fills positions 0 to 4, the zero byte is at 5, and the two bytes of é are at 6
    // and 7, hence the cuts at 5 and 6.
    const std::string input("--sin\0\xc3\xa9", 8);
    const Texts arguments{input.substr(0, 5), input.substr(6)};
    EXPECT_EQ(cmdlineTolvanSyntaxError(arguments),
              "The value '\xC3\xA9' of option --singleGameMode is not a list of key=value pieces separated by spaces.");
    // Another option with a control character in its value: the message shows it escaped, not raw.
    EXPECT_EQ(cmdlineTolvanSyntaxError({"--buildId=12\x01"}),
              "The value '12\\x01' of option --buildId is not a build number.");
}

// Long options are taken in full and as a prefix that only one option has (the option processor's
// matching): another program's hand-over may use either, and the table holds the full name.
TEST(CmdlineOptionsTolvanTest, AnOptionIsTakenInFullAndAsAnUnambiguousPrefix)
{
    // Full names, prefixes joined with "=", and prefixes with the value as the next word. In the
    // last, "--platform=luna" looks like an option but must be taken as the value of --sin.
    for (const Texts& arguments : {Texts{"--singleGameMode=--platform=luna", "--gameName=Harbour Lights"},
                                   Texts{"--sin=--platform=luna", "--gameN=Harbour Lights"},
                                   Texts{"--sin", "--platform=luna", "--gameN", "Harbour Lights"}}) {
        const CmdlineOptionsTolvan options(arguments);
        EXPECT_EQ(options.singleGameModeArguments().value(),
                  (std::map<std::string, std::string>{{"--platform", "luna"}}));
        EXPECT_EQ(options.gameName().value(), "Harbour Lights");
        // Whichever spelling was used, the value is recorded under the full name, where code that
        // reads the table looks for it.
        EXPECT_EQ(options.parsedOptions().count("singleGameMode"), 1u);
        EXPECT_EQ(options.parseProblems(), "");
    }
    // A prefix of two options is refused and ignored.
    const CmdlineOptionsTolvan ambiguous({"--game=1"});
    EXPECT_FALSE(ambiguous.productId());
    // gameId, gameName and gameParameters all begin with "game", so nothing tells which was meant,
    // and the value is shown masked as <set>.
    EXPECT_EQ(ambiguous.parseProblems(), "Failed parsing option --game=<set>, ignoring; ");
}

TEST(CmdlineOptionsTolvanTest, RelativeCommunicationServicePathHintIsRefused)
{
    // Set up before the options are built, so that a message logged during the parse is not
    // missed.
    LogCapture capture;
    const CmdlineOptionsTolvan options({"--comServPathHint=relative/service"});
    EXPECT_FALSE(options.communicationServicePathHint());
    EXPECT_TRUE(capture.contains(
        "The communication service path hint must be an absolute path, but received relative/service"));
    // The refusal concerns the accessor alone: the argument stays recorded and is listed as it was
    // given.
    EXPECT_EQ(options.createArgumentsList(false), (Texts{"--comServPathHint=relative/service"}));
}

TEST(CmdlineOptionsTolvanTest, SecretsReachLaunchListsOnly)
{
    const std::string token = "eyJhbGciOiJSUzI1NiJ9.refresh";
    const CmdlineOptionsTolvan options(
        {"--loginUser=" + token, "--branchPassword=hunter2", "--mailRuAuthCode=0123456789abcdef", "--gameId=12"});
    const std::string logged = options.createArgumentsStringForLogging();
    // The password is hidden altogether, while the token and the code keep their first four
    // characters: "eyJhbGci..." is shown as "eyJh…".
    EXPECT_EQ(logged, "--branchPassword=<set> --gameId=12 --loginUser=eyJh… --mailRuAuthCode=0123…");
    const std::string reported = options.createArgumentsStringForProblemReporter();
    EXPECT_EQ(reported, "--branchPassword='<set>' --gameId='12' --loginUser='eyJh…' --mailRuAuthCode='0123…'");
    // States the rule apart from the exact format: should the expected texts above ever be
    // changed, a full secret in either of them still fails here.
    for (const auto& secret : {token, std::string("hunter2"), std::string("0123456789abcdef")}) {
        EXPECT_EQ(logged.find(secret), std::string::npos) << secret;
        EXPECT_EQ(reported.find(secret), std::string::npos) << secret;
    }

    // Lists meant for a launch must carry the real values, or the started process could not sign
    // in. This one puts the value in quotes; the process arguments below have it bare.
    const auto quoted = options.createArgumentsListQuoted(false);
    EXPECT_NE(std::find(quoted.begin(), quoted.end(), "--loginUser=\"" + token + "\""), quoted.end());
    const auto launched = process_launching::toStringVector(process_launching::toProcessArguments(options));
    EXPECT_NE(std::find(launched.begin(), launched.end(), "--loginUser=" + token), launched.end());
    EXPECT_NE(std::find(launched.begin(), launched.end(), "--branchPassword=hunter2"), launched.end());
}

TEST(CmdlineOptionsTolvanTest, ProgrammaticSettersRecordLikeParsing)
{
    CmdlineOptionsTolvan built;
    built.setCommand("RunGame");
    built.setProductId("12");
    built.setRunWithoutUpdating();
    // A flag is listed without a value, so the list has no way to say false. The call is recorded
    // all the same, which the last checks of this test rely on.
    built.setElevated(false);
    built.setSingleGameModeArguments("platform=nvidia-geforce-now");
    built.setWaitUntilOtherInstanceCloses();
    EXPECT_EQ(built.command().value(), "rungame");
    EXPECT_FALSE(built.elevated());
    EXPECT_TRUE(built.singleGameModeArguments());

    // The recorded options must move along with the object; `built` is not used after this.
    CmdlineOptionsTolvan moved(std::move(built));
    const CmdlineOptionsTolvan reparsed(moved.createArgumentsList(false));
    // The recorded options are compared, not each accessor, because elevated() differs between the
    // two objects.
    EXPECT_EQ(reparsed.parsedOptions(), moved.parsedOptions());
    EXPECT_EQ(reparsed.command().value(), "rungame");
    EXPECT_TRUE(reparsed.elevated());  // a recorded flag reads as set when parsed again
    EXPECT_TRUE(reparsed.waitUntilOtherInstanceCloses());
}

// The secrecy of arguments is decided over one list of every option the client knows: it is the
// very set this parser registers, with the same value options.
TEST(CmdlineOptionsTolvanTest, TheKnownOptionsAreTheOptionsTheParserRegisters)
{
    // The name is paired with whether it takes a value, so an option that is known to both sides
    // but takes a value on only one of them fails the comparison.
    std::vector<std::pair<std::string, bool>> registered;
    for (const auto& option : CmdlineOptionsTolvan().registeredOptions()) {
        registered.emplace_back(option.name, option.takesValue);
    }
    std::vector<std::pair<std::string, bool>> known;
    for (const auto& option : commandline::knownOptions()) {
        known.emplace_back(std::string(option.name), option.takesValue);
    }
    // The two sources may list their options in different orders. Sorted vectors, unlike sets,
    // would also show an option that one side holds twice.
    std::sort(registered.begin(), registered.end());
    std::sort(known.begin(), known.end());
    EXPECT_EQ(registered, known);
}

// Every argument list written for another process reads back unchanged there: each option with
// each value the parser takes (empty ones among them, and values that look like options), followed
// by another option, so that a value option written without its value would swallow it.
TEST(CmdlineOptionsTolvanTest, EveryWrittenArgumentListReadsBackUnchanged)
{
    const Texts values = {"", "plain", "two words", "a=b:c", "--showView=library", "-x", "\"quoted\"", "1,2"};
    int lists = 0;
    for (const auto& known : commandline::knownOptions()) {
        const std::string name(known.name);
        // A flag is tried once, with the empty text, which is also what the parser records as its
        // value.
        const Texts tried = known.takesValue ? values : Texts{""};
        for (const std::string& value : tried) {
            const std::string given = known.takesValue ? "--" + name + "=" + value : "--" + name;
            // The follower must differ from the option under test: a second --showView would be a
            // repeat and would not show whether the first one swallowed it.
            const std::string follower = name == "showView" ? "--gameId=7" : "--showView=library";
            fundamentals::Optional<CmdlineOptionsTolvan> parsed;
            try {
                parsed.emplace(Texts{given, follower});
            } catch (const std::exception&) {
                continue;  // a value this option refuses (a build id that is no number, ...)
            }
            // A combination that the parser reports a problem with gives no list to compare.
            if (!parsed->parseProblems().empty()) {
                continue;
            }
            ASSERT_EQ(parsed->parsedOptions().at(name), value) << given;
            ++lists;
            // The plain list and the arguments for a launch are written by different functions, so
            // each has to read back on its own.
            for (const Texts& written :
                 {parsed->createArgumentsList(false),
                  process_launching::toStringVector(process_launching::toProcessArguments(*parsed))}) {
                const CmdlineOptionsTolvan reread(written);
                EXPECT_EQ(reread.parsedOptions(), parsed->parsedOptions()) << given;
                EXPECT_EQ(reread.parseProblems(), "") << given;
                EXPECT_TRUE(reread.nonOptionArguments().empty()) << given;
            }
        }
    }
    // Refused values are skipped above, so without this count the test would also pass if every
    // value were refused and nothing were compared.
    EXPECT_GT(lists, 200);
    // The case of the fault: an empty game id is written with its "=".
    const CmdlineOptionsTolvan empty(Texts{"--gameId=", "--showView=library"});
    EXPECT_EQ(empty.createArgumentsList(false), (Texts{"--gameId=", "--showView=library"}));
    // Written as a bare --gameId, the option would take "--showView=library" as its id, and
    // showView() would be empty.
    EXPECT_EQ(CmdlineOptionsTolvan(empty.createArgumentsList(false)).showView().value(), "library");
}

}  // namespace
}  // namespace tolvan::commandline_tolvan
