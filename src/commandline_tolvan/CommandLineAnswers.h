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

// The mistake of a command line, worded once for every start that meets it (the usage error of a
// start, exit status 2, and the refusal of a running client that is handed the same list): a word
// that is no option, an unknown command, a command without what it needs, a `gameId`, `dlcId`,
// `language` or `migrateDataFrom` that names nothing, an `installDir` that is not an absolute
// path in the file system's encoding (UTF-8), an empty sign-in token or one given with a command
// or a link. Empty when nothing is wrong. `options` were read from arguments that begin with the
// executable. updateGameFromRepository checks its own options (it has exit statuses of its own).
fundamentals::Optional<std::string> usageMistake(const CmdlineOptionsTolvan& options);

// Whether the text is a product number of this store: decimal digits, without a leading zero, from
// 1 up, within 64 bits.
bool isProductId(std::string_view text);

// The one text of a `gameId` that names no game of this store for `command` (given as the user
// wrote it); empty for one that does. launch and runGame also take a game of another store.
fundamentals::Optional<std::string> gameIdMistake(std::string_view command, const std::string& gameId);

// The arguments the parser ignored, one line each for the standard error output ("tolvan-client:
// Failed parsing option --bogus, ignoring"); empty when it took everything. Values are shown
// masked and escaped.
std::string ignoredArgumentsNotice(const CmdlineOptionsTolvan& options);

}  // namespace tolvan::commandline_tolvan
