#pragma once

#include <string>

namespace tolvan::test_support {

// The patch that turns `source` into `target`, made by the system's xdelta3 ("xdelta3 -e -s") in
// a child process over files in a folder of its own. Throws std::runtime_error when the tool fails.
std::string makeXdelta3Patch(const std::string& source, const std::string& target);

// `source` with the patch applied ("xdelta3 -d -s"), the same way.
std::string applyXdelta3Patch(const std::string& source, const std::string& patch);

}  // namespace tolvan::test_support
