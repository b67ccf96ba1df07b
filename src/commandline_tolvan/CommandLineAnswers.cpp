#include "commandline_tolvan/CommandLineAnswers.h"

#include "commandline_tolvan/CmdlineOptionsTolvan.h"
#include "fundamentals/EscapedText.h"
#include "fundamentals/StringAlgorithms.h"

#include <Poco/Exception.h>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace tolvan::commandline_tolvan {

namespace {

namespace string_algorithms = fundamentals::string_algorithms;

constexpr std::string_view answersProgramName = "tolvan-client";

std::string answersCommandList()
{
    std::string list;
    for (const auto name : commandNames()) {
        list += fmt::format("  {}\n", name);
    }
    return list;
}

// The store's product numbers: decimal digits only, within 64 bits.
bool answersIsProductId(std::string_view text)
{
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

}  // namespace

const std::vector<std::string_view>& commandNames()
{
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

bool isKnownCommand(std::string_view command)
{
    const auto& names = commandNames();
    return std::any_of(names.begin(), names.end(),
                       [command](std::string_view name) { return string_algorithms::toLower(name) == command; });
}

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
        "  --loginUser=<refresh token> [--force]  store the token for the next sign-in (no client may run)\n"
        "  --urlProtocol=<qovtolvan://...>        follow a link in the running client\n"
        "  --verify                               start up, print where the log is and exit\n"
        "  --enablePreviewUpdates                 switch to the preview self-update channel\n"
        "  --migrateDataFrom=<version>            migrate the data of an earlier version\n"
        "  --waitUntilOtherInstanceCloses         wait up to 30 s for a running client to end\n"
        "  -h, --help                             this text\n"
        "  --version                              the client's version\n"
        "Options may be abbreviated to a prefix that only one option has (--gameN for --gameName).\n"
        "An unknown option is named on the standard error output and ignored.\n"
        "\n"
        "Exit status:\n"
        "  0  success; a handed-over command or link: the running client took it (or joined it to the same\n"
        "     work under way) and will carry it out (an install: its job is stored and scheduled, and the\n"
        "     download then runs in the running client)\n"
        "  1  a failure; a command the running client refused, could not carry out, did not decide in time\n"
        "     or did not answer (it ended, or was stopped); with no client running, a command for the\n"
        "     user's games while nobody is signed in, or one that only a running client carries out\n"
        "  2  a command line that is not understood (an unknown command, a malformed option value)\n"
        "  updateGameFromRepository also ends with 249, 216, 201 or 200 (see the README)\n"
        "\n"
        "Log: {1}\n",
        answersProgramName, logFile);
}

fundamentals::Optional<CommandLineAnswer> answerBeforeStart(const std::vector<std::string>& arguments,
                                                            std::string_view logFile, std::string_view version)
{
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == "--") {
            break;
        }
        if (argument == "-h" || argument == "--help") {
            return CommandLineAnswer{exit_statuses::success, usageText(logFile), {}};
        }
        if (argument == "--version") {
            return CommandLineAnswer{exit_statuses::success, fmt::format("{} {}\n", answersProgramName, version), {}};
        }
    }
    const std::string hint = fmt::format("Run '{} --help' for the usage.\n", answersProgramName);
    try {
        const CmdlineOptionsTolvan options(arguments);
        if (options.command() && !isKnownCommand(*options.command())) {
            const std::string given = options.parsedOptions().at(std::string(option_names::command));
            return CommandLineAnswer{exit_statuses::usage,
                                     {},
                                     fmt::format("{}: unknown command '{}'; the commands are:\n{}{}",
                                                 answersProgramName, string_algorithms::escapeControlCharacters(given),
                                                 answersCommandList(), hint)};
        }
        // Stored, an empty token would only make the next sign-in fail; the stored one stays.
        if (const auto& token = options.refreshToken(); token && string_algorithms::trim(*token).empty()) {
            return CommandLineAnswer{exit_statuses::usage,
                                     {},
                                     fmt::format("{}: --loginUser needs a refresh token, not an empty value; the "
                                                 "stored token is unchanged\n{}",
                                                 answersProgramName, hint)};
        }
    } catch (const Poco::SyntaxException& error) {
        return CommandLineAnswer{
            exit_statuses::usage, {}, fmt::format("{}: {}\n{}", answersProgramName, error.message(), hint)};
    }
    return fundamentals::nullOpt;
}

fundamentals::Optional<std::string> refusalOfCommand(const CmdlineOptionsTolvan& options)
{
    if (!options.command()) {
        return fundamentals::nullOpt;
    }
    const std::string& command = *options.command();
    const auto shown = [](const std::string& value) { return string_algorithms::escapeControlCharacters(value); };
    if (!isKnownCommand(command)) {
        return fmt::format("unknown command '{}'",
                           shown(options.parsedOptions().at(std::string(option_names::command))));
    }
    if (command != command_strings::installGame && command != command_strings::updateGame) {
        return fundamentals::nullOpt;
    }
    if (const auto& gameId = options.productId(); gameId && !answersIsProductId(*gameId)) {
        return fmt::format("gameId '{}' is not a product id", shown(*gameId));
    }
    if (const auto& folder = options.installDir(); folder && command == command_strings::installGame) {
        if (!string_algorithms::isWellFormedUtf8(*folder)) {
            return fmt::format("installDir '{}' is not a valid path: its bytes are not UTF-8, the file system's "
                               "encoding",
                               shown(*folder));
        }
        if (!folder->starts_with('/')) {
            return fmt::format("installDir must be an absolute path, not '{}'", shown(*folder));
        }
    }
    return fundamentals::nullOpt;
}

std::string ignoredArgumentsNotice(const CmdlineOptionsTolvan& options)
{
    // The problems are sentences that each end in "; ".
    std::string notice;
    std::string_view problems = options.parseProblems();
    while (!problems.empty()) {
        const auto end = problems.find("; ");
        const std::string_view problem = problems.substr(0, end);
        if (!problem.empty()) {
            notice += fmt::format("{}: {}\n", answersProgramName, string_algorithms::escapeControlCharacters(problem));
        }
        problems.remove_prefix(end == std::string_view::npos ? problems.size() : end + 2);
    }
    return notice;
}

}  // namespace tolvan::commandline_tolvan
