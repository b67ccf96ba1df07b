#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "fundamentals/ToString.h"

namespace tolvan::file_system {
class Path;
}

namespace tolvan::commandline {
class CmdlineOptions;
}

namespace tolvan::process_launching {

// One argument of a process. The process always receives `text`; the forms meant for logs show it
// masked when `obfuscated` is set, and mask the value of an option "--name=value" whose name is a
// sensitive one (a token, a password, ...) in any case.
struct ProcessArgument {
    ProcessArgument() = default;
    ProcessArgument(std::string text, bool obfuscated = false)  // NOLINT: implicit on purpose
        : text(std::move(text)), obfuscated(obfuscated)
    {
    }

    friend bool operator==(const ProcessArgument&, const ProcessArgument&) = default;

    std::string text;
    bool obfuscated = false;
};

// The real texts, in order.
std::vector<std::string> toStringVector(const std::vector<ProcessArgument>& arguments);
// The real texts joined by `separator`.
std::string toUnobfuscatedString(const std::vector<ProcessArgument>& arguments, const std::string& separator);
// One plain argument per text.
std::vector<ProcessArgument> toProcessArguments(const std::vector<std::string>& texts);
// One argument "--name" or "--name=value" per option of the set, ascending by name. The launcher hands
// each one to the process as it is, without a shell, so values are not quoted: the process receives
// exactly the values of the set.
std::vector<ProcessArgument> toProcessArguments(const commandline::CmdlineOptions& options);
// The list with the executable's path in double quotes inserted at the front.
std::vector<ProcessArgument> prefixArgumentsWithExecutable(const file_system::Path& executable,
                                                           std::vector<ProcessArgument> arguments);

// The log text of one argument, and of a list (joined by one space).
std::ostream& operator<<(std::ostream& stream, const ProcessArgument& argument);
std::ostream& operator<<(std::ostream& stream, const std::vector<ProcessArgument>& arguments);

}  // namespace tolvan::process_launching

namespace tolvan::fundamentals::string_algorithms {

template <>
std::string toString<process_launching::ProcessArgument>(const process_launching::ProcessArgument& argument);
template <>
std::string toString<std::vector<process_launching::ProcessArgument>>(
    const std::vector<process_launching::ProcessArgument>& arguments);

}  // namespace tolvan::fundamentals::string_algorithms
