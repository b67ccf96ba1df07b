#pragma once

#include <filesystem>
#include <string>

namespace tolvan::test_support {

// The patch that turns `source` into `target`, made by the system's xdelta3 ("xdelta3 -e -s") in
// a child process over files in a folder of its own. Throws std::runtime_error when the tool fails.
std::string makeXdelta3Patch(const std::string& source, const std::string& target);

// Runs "xdelta3 -e -f -s source target patch" over files in a child process: the tool's exit code,
// -1 when it could not be started or did not exit.
int encodeXdelta3File(const std::filesystem::path& source, const std::filesystem::path& target,
                      const std::filesystem::path& patch);

// `source` with the patch applied ("xdelta3 -d -s"), the same way.
std::string applyXdelta3Patch(const std::string& source, const std::string& patch);

}  // namespace tolvan::test_support
