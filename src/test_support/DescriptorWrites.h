#pragma once

#include <string_view>

namespace tolvan::test_support {

// Writes every byte to a socket or pipe, going on after short writes and interruptions. A peer that
// has gone fails the write (false) instead of raising SIGPIPE.
bool writeAllBytes(int descriptor, std::string_view bytes);

}  // namespace tolvan::test_support
