/*
 * Builds the value that describes one process and renders it as text. The constructor takes the
 * program off the argument text once, and both stream operators go through toString, so sensitive
 * options are masked there while arguments_ keeps the full text.
 */
#include "process_launching/ProcessInfo.h"

#include <fmt/format.h>

#include <ostream>

#include "fundamentals/StringAlgorithms.h"
#include "process_launching/internals/ArgumentMasking.h"

namespace tolvan::process_launching {
namespace {

std::string argumentsWithoutCommand(const std::string& command, const std::string& text)
{
    // For the command /usr/bin/game and the text "/usr/bin/game" -x, find gives 1 and rest becomes
    // 14; the closing quote moves it to 15, and trimming leaves -x.
    const auto position = text.find(command);
    if (position == std::string::npos) {
        return fundamentals::string_algorithms::trim(text);
    }
    auto rest = position + command.size();
    if (rest < text.size() && text[rest] == '"') {
        ++rest;
    }
    return fundamentals::string_algorithms::trim(std::string_view(text).substr(rest));
}

}  // namespace

// Members are initialised in declaration order, so command_ must stay declared before arguments_,
// which reads it.
ProcessInfo::ProcessInfo(Pid pid, const std::string& command, const std::string& argumentsText, bool elevated)
    : pid_(pid), command_(fundamentals::string_algorithms::trim(command)),
      arguments_(argumentsWithoutCommand(command_, argumentsText)), isElevated_(elevated)
{
}

std::string ProcessInfo::toString() const
{
    return fmt::format("PID={}, command='{}', arguments='{}', elevated={}", pid_, command_,
                       internals::maskSensitiveOptions(arguments_), isElevated_);
}

std::ostream& operator<<(std::ostream& stream, const ProcessInfo& info)
{
    return stream << info.toString();
}

std::ostream& operator<<(std::ostream& stream, const std::vector<ProcessInfo>& infos)
{
    for (const auto& info : infos) {
        stream << info << "; ";
    }
    return stream;
}

}  // namespace tolvan::process_launching
