#pragma once

namespace tolvan::file_system {
class Path;
}

namespace tolvan::operating_system {

// Throws std::logic_error: this platform does not open folders in a file manager.
void openDirectoryInFileManager(const file_system::Path& directory);

}  // namespace tolvan::operating_system
