#include "game_tracking/GameTerminalLines.h"

#include "fundamentals/EscapedText.h"

#include <fmt/format.h>

#include <cstdio>

namespace tolvan::game_tracking {

std::string gameCouldNotStartLine(const std::string& gameName, const std::string& reason)
{
    // Both come from files and the system: each stays on its one line.
    return fmt::format("{} could not start: {}", fundamentals::string_algorithms::escapeControlCharacters(gameName),
                       fundamentals::string_algorithms::escapeControlCharacters(reason));
}

void writeGameTerminalLine(const std::string& line)
{
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace tolvan::game_tracking
