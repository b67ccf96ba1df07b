#pragma once

#include <string_view>

namespace tolvan::file_system {

// The log channel on which the file-system functions write the details of what they change.
inline constexpr std::string_view fileSystemChannel = "FileSystem";

}  // namespace tolvan::file_system
