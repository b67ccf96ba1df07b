#include "process_launching/ProcessArgument.h"

#include <fmt/format.h>

#include <ostream>

#include "commandline/CmdlineOptions.h"
#include "commandline/SecretArguments.h"
#include "file_system/Path.h"
#include "fundamentals/StringAlgorithms.h"
#include "process_launching/internals/ArgumentMasking.h"

namespace tolvan::process_launching {

std::vector<std::string> toStringVector(const std::vector<ProcessArgument>& arguments)
{
    std::vector<std::string> texts;
    texts.reserve(arguments.size());
    for (const auto& argument : arguments) {
        texts.push_back(argument.text);
    }
    return texts;
}

std::string toUnobfuscatedString(const std::vector<ProcessArgument>& arguments, const std::string& separator)
{
    return fmt::format("{}", fmt::join(toStringVector(arguments), separator));
}

std::vector<ProcessArgument> toProcessArguments(const std::vector<std::string>& texts)
{
    std::vector<ProcessArgument> arguments;
    arguments.reserve(texts.size());
    for (const auto& text : texts) {
        arguments.emplace_back(text);
    }
    return arguments;
}

std::vector<ProcessArgument> toProcessArguments(const commandline::CmdlineOptions& options)
{
    return toProcessArguments(options.createArgumentsList(false));
}

std::vector<ProcessArgument> prefixArgumentsWithExecutable(const file_system::Path& executable,
                                                           std::vector<ProcessArgument> arguments)
{
    arguments.insert(arguments.begin(), ProcessArgument(fmt::format("\"{}\"", executable.string())));
    return arguments;
}

std::ostream& operator<<(std::ostream& stream, const ProcessArgument& argument)
{
    return stream << fundamentals::string_algorithms::toString(argument);
}

std::ostream& operator<<(std::ostream& stream, const std::vector<ProcessArgument>& arguments)
{
    return stream << fundamentals::string_algorithms::toString(arguments);
}

}  // namespace tolvan::process_launching

namespace tolvan::fundamentals::string_algorithms {

template <>
std::string toString<process_launching::ProcessArgument>(const process_launching::ProcessArgument& argument)
{
    return argument.obfuscated ? obfuscate(argument.text)
                               : process_launching::internals::maskSensitiveOption(argument.text);
}

template <>
std::string toString<std::vector<process_launching::ProcessArgument>>(
    const std::vector<process_launching::ProcessArgument>& arguments)
{
    // Masked as one list, so that the value of "--loginUser" given as the next argument is masked too.
    const std::vector<std::string> masked = commandline::maskedArguments(process_launching::toStringVector(arguments));
    std::string text;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        text += index == 0 ? "" : " ";
        text += arguments[index].obfuscated ? obfuscate(arguments[index].text) : masked[index];
    }
    return text;
}

}  // namespace tolvan::fundamentals::string_algorithms
