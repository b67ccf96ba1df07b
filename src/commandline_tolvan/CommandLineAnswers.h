#pragma once

#include "fundamentals/Optional.h"

#include <string>
#include <string_view>
#include <vector>

namespace tolvan::commandline_tolvan {

class CmdlineOptionsTolvan;

// The exit statuses of every start of the client (a workflow such as the repository update adds
// its own): success, a failure or a refusal, and a command line that is not understood.
namespace exit_statuses {
inline constexpr int success = 0;
inline constexpr int failure = 1;
inline constexpr int usage = 2;
}  // namespace exit_statuses

// What a start prints and how it ends.
struct CommandLineAnswer {
    int exitStatus = exit_statuses::success;
    std::string standardOutput;
    std::string standardError;
};

// The command values as a user writes them ("installGame"), in the order of the usage.
const std::vector<std::string_view>& commandNames();
// Whether the lower-cased `command` value is one of the commands.
bool isKnownCommand(std::string_view command);

// The usage: the commands with their options, the exit statuses and where the log is.
std::string usageText(std::string_view logFile);

// What a start answers before it does anything else (no settings read, no log started, nothing
// written): the usage for "-h" or "--help", the version for "--version", exit status 2 with the
// parser's message for a value its option cannot take and with the list of commands for an
// unknown command. Empty when the start goes on. `arguments` begin with the executable.
fundamentals::Optional<CommandLineAnswer> answerBeforeStart(const std::vector<std::string>& arguments,
                                                            std::string_view logFile, std::string_view version);

// Why a command cannot be run as given, found from its options alone: an unknown command, a
// `gameId` of installGame or updateGame that is no product id, an `installDir` that is not an
// absolute path or not valid in the file system's encoding (UTF-8). Empty when nothing is wrong.
fundamentals::Optional<std::string> refusalOfCommand(const CmdlineOptionsTolvan& options);

// The arguments the parser ignored, one line each for the standard error output ("tolvan-client:
// Failed parsing option --bogus, ignoring"); empty when it took everything. Values are shown
// masked and escaped.
std::string ignoredArgumentsNotice(const CmdlineOptionsTolvan& options);

}  // namespace tolvan::commandline_tolvan
