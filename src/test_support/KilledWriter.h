#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace tolvan::test_support {

// Runs `write` over and over in a child process (a fork of this one), which tells this process
// before each call, and kills the child with SIGKILL once it has started its `calls`-th call (so
// the kill lands in or around a write, wherever the child is), then reaps it. Waits on the child's
// word, never on time (a child silent for two minutes counts as failed). Returns the pid of the
// ended child, or -1 when it could not be started, fell silent or ended before it was killed.
pid_t killWriterDuringCall(const std::function<void()>& write, int calls);

// The names of the regular files in the folder (not below it) whose content holds `text`.
std::vector<std::string> filesHolding(const std::string& folder, const std::string& text);

}  // namespace tolvan::test_support
