#pragma once

#include <string>

// The lines the client writes on its own standard output, beside its jobs' lines, for the person
// who started a game there: how the game ended, or why it could not start. Any thread; each line
// is written whole.
namespace tolvan::game_tracking {

// "Tiny Lantern could not start: posix_spawnp: Exec format error".
std::string gameCouldNotStartLine(const std::string& gameName, const std::string& reason);

// Writes the line with its line feed.
void writeGameTerminalLine(const std::string& line);

}  // namespace tolvan::game_tracking
