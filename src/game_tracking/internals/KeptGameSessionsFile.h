#pragma once

#include <functional>
#include <optional>
#include <string>

// The bytes of the files of kept play sessions (KeptGameSessions.h): read whole, replaced whole, or
// one line appended.
namespace tolvan::game_tracking::internals {

// The file's bytes: empty when there is no file (nor a file at all: a folder in its place holds no
// line, and no rewrite passes it), none when it is there but cannot be read (logged), so that no
// rewrite replaces lines it has not read.
std::optional<std::string> readKeptText(const std::string& path);

// What an append of a line to the file found.
enum class LineAppend { Written, NoLines, NotAfterAWholeLine, Failed };

// Appends the whole line to the file in one write and makes it durable, in time independent of the
// file's size: only to a file that ends with a whole line (never glued to a line cut while written),
// and none to a file that holds no line (missing, empty, not a file). A write that fails (logged; or
// with the error `failure` gives, tests) is taken back as far as it can be, so that no torn line of
// it stays (a last line cut while written is set aside by the next rewrite all the same). Under the
// file's mutex.
LineAppend appendWholeLine(const std::string& path, const std::string& line, const std::function<int()>& failure);

// Replaces the file with the text durably (an empty text removes it, its folder flushed); false
// (logged) when that fails, or with the error `failure` gives (tests), the file then as it was.
bool replaceKeptText(const std::string& path, const std::string& text, const std::function<int()>& failure);

}  // namespace tolvan::game_tracking::internals
