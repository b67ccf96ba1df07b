#pragma once

#include <string>
#include <sys/types.h>

namespace tolvan::fundamentals::internals {

// True for an absolute http or https address with a host and without blanks or control
// characters: the only addresses the client hands to the desktop.
bool isOpenableWebAddress(const std::string& url);

// Starts `opener` with the address as its one argument (an argument vector, no shell) and
// returns the child's pid, or -1 when it could not be started. The caller reaps the child.
pid_t startOpener(const std::string& opener, const std::string& url);

}  // namespace tolvan::fundamentals::internals
