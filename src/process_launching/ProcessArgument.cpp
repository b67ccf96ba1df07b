#include "process_launching/ProcessArgument.h"

#include <fmt/format.h>

#include <ostream>

#include "file_system/Path.h"
#include "fundamentals/StringAlgorithms.h"
#include "logging/Obfuscation.h"

namespace tolvan::process_launching {
namespace {

// "--name=value" or "-name=value" with a sensitive name: the value masked.
std::string maskSensitiveOption(const std::string& text)
{
    const auto dashes = text.find_first_not_of('-');
    const auto equals = text.find('=');
    if (dashes == 0 || dashes > 2 || dashes == std::string::npos || equals == std::string::npos || equals <= dashes) {
        return text;
    }
    if (!logging::obfuscation::isSensitiveProperty(std::string_view(text).substr(dashes, equals - dashes))) {
        return text;
    }
    return text.substr(0, equals + 1) + fundamentals::string_algorithms::obfuscate(text.substr(equals + 1));
}

}  // namespace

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

std::string toString(const process_launching::ProcessArgument& argument)
{
    return argument.obfuscated ? obfuscate(argument.text) : process_launching::maskSensitiveOption(argument.text);
}

std::string toString(const std::vector<process_launching::ProcessArgument>& arguments)
{
    std::string text;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        text += index == 0 ? "" : " ";
        text += toString(arguments[index]);
    }
    return text;
}

}  // namespace tolvan::fundamentals::string_algorithms
