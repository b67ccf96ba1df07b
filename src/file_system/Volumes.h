#pragma once

#include "file_system/FilesystemType.h"
#include "fundamentals/Optional.h"

#include <string>

// What volume a path lives on. The free space and the volume name are asked of the nearest
// existing ancestor, so the path need not exist yet. Stateless; runs on the caller's thread.
namespace tolvan::file_system {

// The type of the file system that holds the path (links followed); empty, with a warning, when
// none is reported. Never throws.
FilesystemType filesystem(const std::string& path);
// Not needed on this platform: throws std::logic_error.
bool isNtfs(const FilesystemType& type);
// Bytes available to the user on the volume of the path; 0 on every failure. Never throws.
unsigned long long freeSpaceForPath(const std::string& path);
// The same, empty when the volume could not be asked: a full volume's 0 is not an unknown.
fundamentals::Optional<unsigned long long> tryFreeSpaceForPath(const std::string& path);
// The name under which the volume of the path is shown (its label, else where it is mounted).
// Throws DirectoryError when the volume cannot be asked.
std::string determineDeviceName(const std::string& path);

}  // namespace tolvan::file_system
