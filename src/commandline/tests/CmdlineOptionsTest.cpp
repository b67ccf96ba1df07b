/*
 * Pins down how CmdlineOptions turns argument lists into typed values and back into argument text.
 * A table of inputs is compared by rebuilt list, leftover arguments and problem text; further
 * tests read the accessors after a move, use the setters, and check the quoted, logged and masked
 * forms. The free functions that split key=value text and fetch the process's own arguments are
 * covered too. The tests share no state, so their order does not matter.
 */
#include "commandline/CmdlineOptions.h"

#include "service_library/internals/ProcFileSystem.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan::commandline {
namespace {

using Texts = std::vector<std::string>;

struct CmdlineParseRow {
    Texts arguments;
    Texts expectedArguments;  // createArgumentsList(false)
    Texts expectedNonOptions;
    // Messages are joined in argument order and each ends in "; ", so the trailing space takes
    // part in the comparison. Empty means that nothing was reported.
    std::string expectedProblems;
};

// Rebuilt lists come out ordered by option name, not as given: verify, silent, updateStrategy
// returns as silent, updateStrategy, verify. Of two duplicates the first wins. A value option
// written without "=" is also listed among the non-options, whether the next argument supplies its
// value or nothing follows. After "--" even "--silent" stays unparsed.
TEST(CmdlineOptionsTest, ParsingTable)
{
    const std::vector<CmdlineParseRow> rows = {
        {{}, {}, {}, ""},
        {{"--silent=1"}, {}, {}, "Failed parsing option --silent=<set>, ignoring; "},
        {{"--updateStrategy=Normal", "--updateStrategy=Prefetch"},
         {"--updateStrategy=Normal"},
         {},
         "Ignoring duplicate option --updateStrategy=<set>; "},
        {{"--updateStrategy", "Normal"}, {"--updateStrategy=Normal"}, {"--updateStrategy"}, ""},
        {{"--verify", "--silent", "--updateStrategy=Prefetch"},
         {"--silent", "--updateStrategy=Prefetch", "--verify"},
         {},
         ""},
        {{"--unknownOption", "-silent"},
         {},
         {},
         "Failed parsing option --unknownOption, ignoring; Failed parsing option -silent, ignoring; "},
        {{"/Applications/Client", "--", "--silent"}, {}, {"/Applications/Client", "--", "--silent"}, ""},
        {{"--silent", "--clientUpdatePath"}, {"--silent"}, {"--clientUpdatePath"}, ""},
        {{"--previousClientVersion=2.0.1.5", "--launchViaAutoStart"},
         {"--launchViaAutoStart", "--previousClientVersion=2.0.1.5"},
         {},
         ""},
    };
    // The index counts from 0 and names the failing row: row 3 is the one that passes "Normal" as
    // a separate argument.
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto& row = rows[index];
        const CmdlineOptions options(row.arguments);
        EXPECT_EQ(options.createArgumentsList(false), row.expectedArguments) << "row " << index;
        EXPECT_EQ(options.nonOptionArguments(), row.expectedNonOptions) << "row " << index;
        EXPECT_EQ(options.parseProblems(), row.expectedProblems) << "row " << index;
    }
}

TEST(CmdlineOptionsTest, TypedValuesAndDefaults)
{
    const CmdlineOptions empty;
    // The fallback when no --previousClientVersion is given; that option feeds clientVersion(), as
    // the "2.1" below shows.
    EXPECT_EQ(empty.clientVersion(), "1.1.0.0");
    EXPECT_FALSE(empty.silent());
    EXPECT_FALSE(empty.updateStrategy());

    // A flag given a value is refused as a whole: it is reported as a problem and the flag stays
    // off.
    const CmdlineOptions rejected({"--silent=1"});
    EXPECT_FALSE(rejected.silent());

    CmdlineOptions parsed({"--updateStrategy", "Normal", "--updateClient", "--clientUpdatePath=/a b",
                           "--noUpdatePending", "--launchViaAutoStart", "--previousClientVersion=2.1"});
    // Reading goes through the new object from here on, so the checks also prove that a move
    // carries the parsed values along.
    CmdlineOptions moved(std::move(parsed));
    EXPECT_EQ(moved.updateStrategy().value(), "Normal");
    EXPECT_TRUE(moved.updateClientComponent());
    EXPECT_FALSE(moved.updateRedistComponent());
    EXPECT_EQ(moved.clientComponentPath().value(), "/a b");
    EXPECT_TRUE(moved.noUpdatePending());
    EXPECT_TRUE(moved.launchedViaAutoStart());
    EXPECT_EQ(moved.clientVersion(), "2.1");

    moved.setSilent();
    moved.setGlobalRedistComponentPath("/global");
    EXPECT_TRUE(moved.silent());
    // A flag sits in the table with an empty value, which is why its argument is later written
    // without "=".
    EXPECT_EQ(moved.parsedOptions().at("silent"), "");
    EXPECT_EQ(moved.parsedOptions().at("globalRedistUpdatePath"), "/global");
}

TEST(CmdlineOptionsTest, ArgumentForms)
{
    EXPECT_EQ(CmdlineOptions::createArgument("silent", "", false), "--silent");
    EXPECT_EQ(CmdlineOptions::createArgument("updateStrategy", "Normal", true), "--updateStrategy=Normal");
    EXPECT_EQ(CmdlineOptions::createArgumentQuoted("clientUpdatePath", "/a b", false), "--clientUpdatePath=\"/a b\"");
    EXPECT_EQ(CmdlineOptions::createArgumentQuoted("silent", "", false), "--silent");
    EXPECT_EQ(CmdlineOptions::createArgumentSingleQuoted("loginUser", "secret-token"), "--loginUser='secret-token'");

    CmdlineOptions options;
    options.setClientComponentPath("C:\\Program Files\\Client");
    options.setVerify();
    EXPECT_EQ(options.createArgumentsListQuoted(false),
              (Texts{"--clientUpdatePath=\"C:\\Program Files\\Client\"", "--verify"}));
    // The logging form puts no quotes around the path with a space, so it is for reading and
    // cannot be split back into arguments.
    EXPECT_EQ(options.createArgumentsStringForLogging(), "--clientUpdatePath=C:\\Program Files\\Client --verify");
    // Here backslashes become forward slashes and the value gets single quotes, unlike the two
    // forms above.
    EXPECT_EQ(options.createArgumentsStringForProblemReporter(),
              "--clientUpdatePath='C:/Program Files/Client' --verify");
}

TEST(CmdlineOptionsTest, SecretsAreMaskedForLogsAndProblemReports)
{
    const std::string token = "eyJhbGciOiJIUzI1NiJ9.refresh.token";
    EXPECT_TRUE(CmdlineOptions::isSensitiveOption("loginUser"));
    EXPECT_TRUE(CmdlineOptions::isSensitiveOption("BRANCHPASSWORD"));
    EXPECT_TRUE(CmdlineOptions::isSensitiveOption("mailRuAuthCode"));
    EXPECT_FALSE(CmdlineOptions::isSensitiveOption("updateStrategy"));
    // The expected prefixes fit a quarter of the value's length, capped at four characters: 34
    // characters show 4, the 8 of "abcdefgh" show 2, and the 3 of "abc" show none. Passwords show
    // no prefix, just "<set>".
    EXPECT_EQ(CmdlineOptions::createArgument("loginUser", token, true), "--loginUser=eyJh…");
    EXPECT_EQ(CmdlineOptions::createArgument("loginUser", token, false), "--loginUser=" + token);
    EXPECT_EQ(CmdlineOptions::createArgument("branchPassword", "hunter2", true), "--branchPassword=<set>");
    EXPECT_EQ(CmdlineOptions::createArgument("mailRuAuthCode", "abc", true), "--mailRuAuthCode=…");
    EXPECT_EQ(CmdlineOptions::createArgument("password", "hunter2", true), "--password=<set>");
    EXPECT_EQ(CmdlineOptions::createArgument("refresh_token", "abcdefgh", true), "--refresh_token=ab…");
    EXPECT_EQ(CmdlineOptions::createArgumentQuoted("loginUser", token, true), "--loginUser=\"eyJh…\"");
    EXPECT_EQ(CmdlineOptions::createArgumentQuoted("loginUser", token, false), "--loginUser=\"" + token + "\"");
}

TEST(CmdlineOptionsTest, KeyValueArguments)
{
    using Table = std::map<std::string, std::string>;
    EXPECT_EQ(parseKeyValueArguments("", " "), Table{});
    // The double space yields an empty piece, which is skipped and not treated as malformed.
    EXPECT_EQ(parseKeyValueArguments("platform=amazon_luna  game=1207", " "),
              (Table{{"platform", "amazon_luna"}, {"game", "1207"}}));
    // The first value of a repeated key stays, and text after a second "=" is dropped: "b=x=y"
    // gives "x".
    EXPECT_EQ(parseKeyValueArguments("a=1 a=2 b=x=y", " "), (Table{{"a", "1"}, {"b", "x"}}));
    // A piece without "=" and a piece without a key raise the same type, which
    // setSingleGameModeArguments catches by that type.
    EXPECT_THROW(parseKeyValueArguments("a=1 b", " "), std::out_of_range);
    EXPECT_THROW(parseKeyValueArguments("=1", " "), std::out_of_range);
}

TEST(CmdlineOptionsTest, ProcessArgumentsStartWithTheExecutablePath)
{
    const auto arguments = parseCommandLineArguments();
    // Stops the test here, because front() on an empty vector is undefined.
    ASSERT_FALSE(arguments.empty());
    const std::string executable =
        service_library::internals::proc_file_system::readExecutablePath(process_launching::Pid(getpid()));
    EXPECT_EQ(arguments.front(), executable);
    const CmdlineOptions options(arguments);
    ASSERT_FALSE(options.nonOptionArguments().empty());
    EXPECT_EQ(options.nonOptionArguments().front(), executable);
}

}  // namespace
}  // namespace tolvan::commandline
