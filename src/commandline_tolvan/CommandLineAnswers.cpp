/*
 * Turns the arguments of a start into the text and exit status it ends with, or into nothing when
 * the start may go on. answerBeforeStart looks through the raw words for help and version, then
 * parses them and hands the options to usageMistake, which runs its checks in a fixed order and
 * gives back the first mistake it meets. The checks per command read one constant table of needs,
 * so the lookup of a command, the text on what it lacks and the rule for its gameId agree. Values
 * this code quotes itself are escaped before they go into a message. No state changes from call to
 * call.
 */
#include "commandline_tolvan/CommandLineAnswers.h"

#include "commandline/SecretArguments.h"
#include "commandline_tolvan/CmdlineOptionsTolvan.h"
#include "fundamentals/EscapedText.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/StringAlgorithms.h"
#include "fundamentals/UnknownLanguageError.h"
#include "fundamentals/Version.h"

#include <Poco/Exception.h>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>
#include <utility>

namespace tolvan::commandline_tolvan {

namespace {

namespace string_algorithms = fundamentals::string_algorithms;

// Stands in the usage, in the version line and in front of the error lines, so that they all name
// the program alike.
constexpr std::string_view answersProgramName = "tolvan-client";

// Each name ends its own line, so the list fits between "the commands are:" and the closing hint
// without further separators.
std::string answersCommandList()
{
    std::string list;
    for (const auto name : commandNames()) {
        list += fmt::format("  {}\n", name);
    }
    return list;
}

// A line end or an escape sequence in a value would otherwise split the message or act on the
// terminal that shows it.
std::string answersShown(std::string_view value)
{
    return string_algorithms::escapeControlCharacters(value);
}

// What a command's `gameId` may name.
enum class AnswersGameId {
    None,     // the command takes none
    Product,  // a product of this store
    Game,     // a product of this store, or a game of another store ("steam_1234")
};

// What each command needs (the rows of "a command line not understood" in docs/commands.md).
struct AnswersCommandNeeds {
    // In the lower-case form that options.command() gives, because rows are found by exact
    // comparison.
    std::string_view command;
    AnswersGameId gameId;
    // The flags default to false, so a row writes them only up to the last one it sets:
    // {installed, Game, false, false, true} asks for a gameId and a path, nothing else.
    bool gameName = false;
    bool oneDlc = false;
    bool path = false;
};

namespace names = command_strings;

// updateGameFromRepository has no row, because usageMistake returns before it would look that
// command up. A new command needs a row here and a name in commandNames(): without the row it is
// reported as unknown, and without the name a mistake in its options would bring up the list of
// commands.
constexpr AnswersCommandNeeds answersCommandTable[] = {
    {names::installGame, AnswersGameId::Product, true},
    {names::updateGame, AnswersGameId::Product},
    {names::installedDlc, AnswersGameId::Product, false, true},
    {names::patchedExternally, AnswersGameId::Product},
    {names::installationScreen, AnswersGameId::Product},
    {names::launch, AnswersGameId::Game},
    {names::runGame, AnswersGameId::Game},
    {names::installed, AnswersGameId::Game, false, false, true},
    {names::uninstallStart, AnswersGameId::Game},
    {names::uninstallComplete, AnswersGameId::Game},
    {names::requestLimitedInstallation, AnswersGameId::Game},
    {names::shutdown, AnswersGameId::None},
};

// The pointer leads into the constant table, so it stays valid for the whole run. It is null for a
// name without a row, which callers must test.
const AnswersCommandNeeds* answersNeedsOf(std::string_view command)
{
    for (const auto& row : answersCommandTable) {
        if (row.command == command) {
            return &row;
        }
    }
    return nullptr;
}

// The command as the user wrote it.
std::string answersGivenCommand(const CmdlineOptionsTolvan& options)
{
    // The parsed options keep the value as typed ("RunGame"), while command() holds it in lower
    // case ("rungame").
    const auto& parsed = options.parsedOptions();
    const auto given = parsed.find(std::string(option_names::command));
    // command() is dereferenced when nothing was recorded, so a caller must know that a command is
    // there.
    return answersShown(given != parsed.end() ? given->second : *options.command());
}

// "installGame needs --gameId and --gameName": what the command lacks, if anything.
fundamentals::Optional<std::string> answersMissing(const CmdlineOptionsTolvan& options,
                                                   const AnswersCommandNeeds& needs, const std::string& given)
{
    // A gameId that is absent and one that is empty ("--gameId=") count the same.
    const bool lacksGame =
        needs.gameId != AnswersGameId::None && (!options.productId() || options.productId()->empty());
    // Only the presence of the name is asked for, not what it says.
    const bool lacksName = needs.gameName && !options.gameName();
    // "--dlcId=1,2" gives two ids and is turned down just as no id is.
    const bool lacksDlc = needs.oneDlc && (!options.dlcIds() || options.dlcIds()->size() != 1);
    const bool lacksPath = needs.path && (!options.gamePath() || options.gamePath()->empty());
    if (!lacksGame && !lacksName && !lacksDlc && !lacksPath) {
        return fundamentals::nullOpt;
    }
    // The text lists everything the command needs, not only what is absent: installGame with a
    // gameId but no name still reads "installGame needs --gameId and --gameName". It can begin
    // with --gameId because each row that sets a flag also takes a gameId.
    std::string needed = "--gameId";
    if (needs.gameName) {
        needed += " and --gameName";
    }
    if (needs.oneDlc) {
        needed += " and exactly one --dlcId";
    }
    if (needs.path) {
        needed += " and --path";
    }
    return fmt::format("{} needs {}", given, needed);
}

// Judges the values that mean the same for whichever command is given. Language and Version are
// built only to see whether their constructors throw, and the objects are dropped at once. With
// several wrong values, the order dlcId, language, migrateDataFrom decides which one is reported.
fundamentals::Optional<std::string> answersValueMistake(const CmdlineOptionsTolvan& options)
{
    if (const auto& dlcIds = options.dlcIds()) {
        for (const auto& id : *dlcIds) {
            // One bad id spoils the list: "1,x" is refused, and the text names x alone.
            if (!isProductId(id)) {
                return fmt::format("dlcId '{}' names no product of this store: a product id is a number from 1 up",
                                   answersShown(id));
            }
        }
    }
    if (const auto& code = options.language()) {
        try {
            static_cast<void>(fundamentals::language::Language(*code));
        } catch (const fundamentals::language::UnknownLanguageError&) {
            return fmt::format("language '{}' is no language this client knows (a code such as en-US or de-DE)",
                               answersShown(*code));
        }
    }
    if (const auto& version = options.migrateDataFrom()) {
        try {
            // Every standard exception counts as a refusal here, whereas the language check above
            // catches UnknownLanguageError alone and lets others pass to the caller.
            static_cast<void>(fundamentals::Version(*version));
        } catch (const std::exception&) {
            return fmt::format("migrateDataFrom '{}' is no version of this client (such as 2.0.12)",
                               answersShown(*version));
        }
    }
    return fundamentals::nullOpt;
}

// Looks at the text only and does not ask whether the folder exists. The bytes are judged before
// the leading slash, so a relative path in another encoding is reported for its encoding.
fundamentals::Optional<std::string> answersInstallDirMistake(const std::string& folder)
{
    if (!string_algorithms::isWellFormedUtf8(folder)) {
        return fmt::format("installDir '{}' is not a valid path: its bytes are not UTF-8, the file system's encoding",
                           answersShown(folder));
    }
    // An empty value ends here too, as does "~/Games" when the shell has left the tilde in place.
    if (!folder.starts_with('/')) {
        return fmt::format("installDir must be an absolute path, not '{}'", answersShown(folder));
    }
    return fundamentals::nullOpt;
}

}  // namespace

// The list is built at the first call and lives until the program ends, so the reference and the
// views into its literals can be kept.
const std::vector<std::string_view>& commandNames()
{
    // Inside this function `names` is the vector and hides the alias for command_strings of the
    // same name.
    static const std::vector<std::string_view> names{"installGame",
                                                     "updateGame",
                                                     "installedDlc",
                                                     "gamePatchedExternally",
                                                     "installationScreen",
                                                     "launch",
                                                     "runGame",
                                                     "installed",
                                                     "uninstallStart",
                                                     "uninstallComplete",
                                                     "requestLimitedInstallation",
                                                     "updateGameFromRepository",
                                                     "shutdown"};
    return names;
}

// Only the listed names are lower-cased, not the argument: "installgame" is found, "installGame"
// is not. A caller that holds the typed form must lower-case it first.
bool isKnownCommand(std::string_view command)
{
    const auto& names = commandNames();
    return std::any_of(names.begin(), names.end(),
                       [command](std::string_view name) { return string_algorithms::toLower(name) == command; });
}

// The placeholders are numbered because the program's name, {0}, comes up more than once; {1} is
// the log file. fmt reads a single brace as a placeholder, so a literal one in this text must be
// doubled. The commands and the exit statuses are written out by hand, so a change to the table of
// needs or to exit_statuses must be repeated here.
std::string usageText(std::string_view logFile)
{
    return fmt::format(
        "Usage: {0} [--option=value ...]\n"
        "\n"
        "Without a command {0} is the interactive client: it signs in with the stored token and runs until\n"
        "a later start hands it --command=shutdown or it receives SIGTERM, SIGINT or SIGHUP. While a client\n"
        "runs, a later start hands its arguments to it and prints, in one line, what the running client\n"
        "decided: taken, joined to the same work under way, refused or failed, with the reason. What each\n"
        "command does in each state is in docs/commands.md.\n"
        "\n"
        "Commands (--command=<name>):\n"
        "  installGame --gameId=<id> --gameName=<name> [--installDir=<absolute folder>] [--language=<code>]\n"
        "              [--branch=<name> [--branchPassword=<password>]]\n"
        "  updateGame --gameId=<id> [--gameName=<name>] [--buildId=<number>] [--branch=<name>]\n"
        "  installedDlc --gameId=<id> --dlcId=<id>\n"
        "  gamePatchedExternally --gameId=<id>\n"
        "  installationScreen --gameId=<id> [--authMethod=<method>]\n"
        "  launch, runGame --gameId=<id> [--gameParameters=<text>]\n"
        "  uninstallStart --gameId=<id>  uninstalls the game (refused while the game runs)\n"
        "  installed, uninstallComplete --gameId=<id> [--path=<folder>]  a game another program installed in\n"
        "              the folder, or removed, is added to or taken out of the library\n"
        "  requestLimitedInstallation --gameId=<id>\n"
        "  updateGameFromRepository --gameId=<id> --repositoryPath=<folder> [--language=<code>]\n"
        "                           [--dlcId=<id>,<id>,...]\n"
        "  shutdown\n"
        "\n"
        "Other options:\n"
        "  --loginUser=<refresh token> [--force]  store the token for the next sign-in (no client may run;\n"
        "                                         nothing else on the same command line); every local user\n"
        "                                         can read a command line: prefer --refreshTokenFile\n"
        "  --refreshTokenFile=<file> [--force]    the same with the token read from the file, which must be\n"
        "                                         the user's own and readable by nobody else (mode 0600)\n"
        "  --refreshTokenFile=- [--force]         the same with the token read from the standard input\n"
        "  --urlProtocol=<qovtolvan://...>        follow a link in the running client\n"
        "  --verify                               start up, print where the log is and exit\n"
        "  --enablePreviewUpdates                 switch to the preview self-update channel\n"
        "  --migrateDataFrom=<version>            migrate the data of an earlier version\n"
        "  --firstRun                             set the settings to their first-run defaults (no client\n"
        "                                         may run)\n"
        "  --waitUntilOtherInstanceCloses         wait up to 30 s for a running client to end\n"
        "  -h, --help                             this text\n"
        "  --version                              the client's version\n"
        "Options may be abbreviated to a prefix that only one option has (--gameN for --gameName).\n"
        "An unknown option, or one given twice, is a mistake (exit status 2).\n"
        "\n"
        "Exit status:\n"
        "  0  success; a handed-over command or link: the running client took it (or joined it to the same\n"
        "     work under way) and will carry it out (an install: its job is stored and scheduled, and the\n"
        "     download then runs in the running client)\n"
        "  1  a failure; a command the running client refused, could not carry out, did not decide in time\n"
        "     or did not answer (it ended, or was stopped); with no client running, a command for the\n"
        "     user's games while nobody is signed in, or one that only a running client carries out\n"
        "  2  a command line that is not understood, in every start (an option that names nothing or is\n"
        "     given twice, a word that is no option, an unknown command, a command without what it needs,\n"
        "     a value that names nothing, --loginUser or --refreshTokenFile with a command or a link)\n"
        "  updateGameFromRepository also ends with 249 (the game is not installed), 216 (no usable\n"
        "     project.json), 201 (a file could not be moved or deleted, or the records written) or 200 (no\n"
        "     user could sign in); docs/local-services.md says more\n"
        "\n"
        "Log: {1}\n",
        answersProgramName, logFile);
}

fundamentals::Optional<CommandLineAnswer> answerBeforeStart(const std::vector<std::string>& arguments,
                                                            std::string_view logFile, std::string_view version)
{
    // Word 0 is the executable. Since this scan comes before the parse, help is given even beside
    // a mistake: "--bogus --help" prints the usage and ends with 0.
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        // After "--" a word is no option, so "-- --help" does not ask for the usage.
        if (argument == "--") {
            break;
        }
        // Only the whole words match; an abbreviation such as --hel goes on to the parser.
        if (argument == "-h" || argument == "--help") {
            // The answer's members are the status, the standard output and the standard error, in
            // that order: what was asked for goes to the output, mistakes go to the error stream.
            return CommandLineAnswer{exit_statuses::success, usageText(logFile), {}};
        }
        // When both are given, the one that stands first on the command line is answered.
        if (argument == "--version") {
            return CommandLineAnswer{exit_statuses::success, fmt::format("{} {}\n", answersProgramName, version), {}};
        }
    }
    const std::string hint = fmt::format("Run '{} --help' for the usage.\n", answersProgramName);
    // A wrong command line shows in two ways, as a SyntaxException while the options are built or
    // as a text from usageMistake afterwards. Both end with the usage status and the hint; other
    // exceptions pass on to the caller.
    try {
        const CmdlineOptionsTolvan options(arguments);
        if (const auto mistake = usageMistake(options)) {
            // The mistake is plain text and does not tell its kind, so the command is looked up
            // once more to decide whether the list is added.
            const bool unknown = options.command() && !isKnownCommand(*options.command());
            // For an unknown command foo this prints "tolvan-client: unknown command 'foo'; the
            // commands are:", then one name a line, then the hint. Otherwise the hint follows the
            // mistake directly.
            return CommandLineAnswer{exit_statuses::usage,
                                     {},
                                     fmt::format("{}: {}{}{}{}", answersProgramName, *mistake,
                                                 unknown ? "; the commands are:\n" : "\n",
                                                 unknown ? answersCommandList() : std::string(), hint)};
        }
    } catch (const Poco::SyntaxException& error) {
        return CommandLineAnswer{
            exit_statuses::usage, {}, fmt::format("{}: {}\n{}", answersProgramName, error.message(), hint)};
    }
    return fundamentals::nullOpt;
}

// std::from_chars suits this rule because it skips no leading space, takes no plus sign, for an
// unsigned type no minus sign either, and does not depend on the locale.
bool isProductId(std::string_view text)
{
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The test for empty text must come first, as front() may not be called on an empty view. "0"
    // and "007" fail at the first digit, "12x" because the number ends before the text does, and
    // 18446744073709551616 (2 to the power of 64) because it is out of range.
    return !text.empty() && text.front() != '0' && error == std::errc() && end == text.data() + text.size();
}

fundamentals::Optional<std::string> gameIdMistake(std::string_view command, const std::string& gameId)
{
    // The command may arrive as typed, while the table holds lower-case names. A command without a
    // row is treated as one that takes products only.
    const auto* needs = answersNeedsOf(string_algorithms::toLower(command));
    const bool otherStores = needs != nullptr && needs->gameId == AnswersGameId::Game;
    if (isProductId(gameId)) {
        return fundamentals::nullOpt;
    }
    // A key of this store's own products names a product as its number does.
    const auto key = otherStores ? fundamentals::tryToGameReleaseKey(gameId) : fundamentals::nullOpt;
    if (key) {
        // A key without a product id belongs to another store and is accepted. A key with one must
        // pass the same test as a plain number, so writing a bad number as a key does not get it
        // through.
        const auto productId = fundamentals::tryToProductId(*key);
        if (!productId || isProductId(productId->str())) {
            return fundamentals::nullOpt;
        }
    }
    return fmt::format("gameId '{}' names no game: a product id is a number from 1 up", answersShown(gameId));
}

// The first mistake ends the function, so the order of the checks settles which one the user
// reads. Later checks also lean on earlier ones: the command is known to be present before the
// table is searched, and the gameId before it is judged.
fundamentals::Optional<std::string> usageMistake(const CmdlineOptionsTolvan& options)
{
    // An option that names nothing, or that is given wrong, is not ignored: the start would do
    // something else than was asked (an install into the default folder for a misspelt
    // --installDir).
    if (const auto& refused = options.refusedArguments(); !refused.empty()) {
        // Only the first refused argument is named; a second one comes up once the first is
        // corrected.
        return fmt::format("'{}' {}", answersShown(refused.front().argument), refused.front().reason);
    }
    // The first word is the executable; after "--" nothing is read.
    const auto& words = options.nonOptionArguments();
    for (std::size_t index = 1; index < words.size() && words[index] != "--"; ++index) {
        // The word is judged in one list and shown from another at the same index, so the two must
        // run in step; at() throws if the second were shorter.
        if (!words[index].starts_with('-')) {
            // "loginUser=<token>" written without its dashes, or the token after "--loginUser=": the
            // value is not shown.
            return fmt::format("'{}' is no option (options begin with --, as --command=<name>)",
                               answersShown(options.nonOptionArgumentsShown().at(index)));
        }
    }
    // This must come before the block below, whose messages name a single option as the source of
    // the token.
    if (options.refreshToken() && options.refreshTokenFile()) {
        return std::string(
            "--loginUser and --refreshTokenFile each give the refresh token: give one of them; nothing is "
            "stored");
    }
    if (options.givesRefreshToken()) {
        // Both at once are ruled out above, so without --loginUser the token comes from
        // --refreshTokenFile.
        const char* option = options.refreshToken() ? "--loginUser" : "--refreshTokenFile";
        // Stored, an empty token would only make the next sign-in fail; the stored one stays.
        if (const auto& token = options.refreshToken(); token && string_algorithms::trim(*token).empty()) {
            // The value is trimmed for the test, so one made of spaces alone is turned down as
            // well.
            return std::string("--loginUser needs a refresh token, not an empty value; the stored token is unchanged");
        }
        // Only an empty name is caught here; whether the file can be opened and read is not
        // tested.
        if (const auto& file = options.refreshTokenFile(); file && file->empty()) {
            return std::string("--refreshTokenFile needs the file that holds the refresh token, or - for the standard "
                               "input; the stored token is unchanged");
        }
        // Other options beside the token, such as --language, are not refused here, but their
        // values still go through answersValueMistake further down.
        if (options.command() || !options.urlProtocol().empty() || options.migrateDataFrom() ||
            options.enablePreviewUpdates()) {
            return fmt::format("{} only stores a sign-in token (with --force, over a stored one): give a command or a "
                               "link in a start of its own; nothing is stored",
                               option);
        }
        // Each of these ends the start on its own: the token would be dropped, or stored while
        // the other is skipped.
        for (const auto& [given, other] :
             {std::pair{options.firstRun(), "--firstRun"}, std::pair{options.verify(), "--verify"}}) {
            // With both given, --firstRun is the one named, being first in the list.
            if (given) {
                return fmt::format("{} only stores a sign-in token (with --force, over a stored one): give {} in a "
                                   "start of its own; nothing is stored",
                                   option, other);
            }
        }
    }
    // A start that only resets the settings, or only checks that the client starts, ends before a
    // command or a link would be carried out: the command would be dropped.
    if (options.command() || !options.urlProtocol().empty()) {
        // Alone, --firstRun and --verify are proper starts; they are a mistake only beside a
        // command or a link. Each text serves as the beginning of the message.
        for (const auto& [given, what] :
             {std::pair{options.firstRun(), "--firstRun only sets the settings to their first-run defaults"},
              std::pair{options.verify(), "--verify only checks that the client starts"}}) {
            if (given) {
                return fmt::format("{}: give a command or a link in a start of its own; nothing is done", what);
            }
        }
    }
    // The repository update reads its own options: it ends with statuses of its own.
    if (options.command() && *options.command() == command_strings::updateGameFromRepository) {
        // Its --language, --dlcId and gameId are therefore not judged here.
        return fundamentals::nullOpt;
    }
    // Comes before the test for a command, so an unknown language is refused in a plain
    // interactive start too.
    if (const auto mistake = answersValueMistake(options)) {
        return mistake;
    }
    // From here on the command is present and may be dereferenced.
    if (!options.command()) {
        return fundamentals::nullOpt;
    }
    const std::string given = answersGivenCommand(options);
    const auto* needs = answersNeedsOf(*options.command());
    if (needs == nullptr) {
        return fmt::format("unknown command '{}'", given);
    }
    // Must stay ahead of gameIdMistake: passing it proves that productId() holds a text for a
    // command that takes a gameId.
    if (const auto missing = answersMissing(options, *needs, given)) {
        return missing;
    }
    // Asked of every command in the table. The reverse, a branch without a password, is accepted.
    if (options.branchPassword() && !options.branch()) {
        return fmt::format("{}: --branchPassword needs --branch", given);
    }
    // shutdown takes no gameId, so productId(), which may be empty then, is not touched.
    if (needs->gameId != AnswersGameId::None) {
        if (const auto mistake = gameIdMistake(*options.command(), *options.productId())) {
            return mistake;
        }
    }
    // The folder is judged for installGame alone. As this is the last check, its result is also
    // the function's.
    if (const auto& folder = options.installDir(); folder && *options.command() == command_strings::installGame) {
        return answersInstallDirMistake(*folder);
    }
    return fundamentals::nullOpt;
}

// "Failed parsing option --a, ignoring; Failed parsing option --b, ignoring; " becomes two lines,
// each with the program's name in front.
std::string ignoredArgumentsNotice(const CmdlineOptionsTolvan& options)
{
    // The problems are sentences that each end in "; ".
    std::string notice;
    std::string_view problems = options.parseProblems();
    while (!problems.empty()) {
        const auto end = problems.find("; ");
        // Without a further separator `end` is npos, and substr takes all that is left.
        const std::string_view problem = problems.substr(0, end);
        if (!problem.empty()) {
            notice += fmt::format("{}: {}\n", answersProgramName, string_algorithms::escapeControlCharacters(problem));
        }
        // Steps over the piece and the two characters of "; ". The case of npos needs its own
        // branch: npos + 2 wraps round to 1, and the rest would be cut, and printed, one character
        // at a time.
        problems.remove_prefix(end == std::string_view::npos ? problems.size() : end + 2);
    }
    return notice;
}

}  // namespace tolvan::commandline_tolvan
