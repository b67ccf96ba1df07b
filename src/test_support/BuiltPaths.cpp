#include "test_support/BuiltPaths.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace tolvan::test_support {

std::string builtPath(const char* relativeToTheProgram)
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw std::runtime_error("the test program's own path is unknown: " + error.message());
    }
    std::filesystem::path path = (program.parent_path() / relativeToTheProgram).lexically_normal();
    // A folder's path ends without a separator, as its users append theirs.
    if (path.filename().empty() && path.has_relative_path()) {
        path = path.parent_path();
    }
    return path.string();
}

}  // namespace tolvan::test_support
