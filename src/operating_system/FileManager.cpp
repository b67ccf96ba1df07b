/*
 * Fails each call with an exception and leaves the path, an unnamed parameter, unread.
 */
#include "operating_system/FileManager.h"

#include <stdexcept>

namespace tolvan::operating_system {

void openDirectoryInFileManager(const file_system::Path&)
{
    throw std::logic_error("openDirectoryInFileManager is not implemented on macOS.");
}

}  // namespace tolvan::operating_system
