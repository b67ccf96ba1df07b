#pragma once

#include <string>

namespace tolvan::content_system::internals {

// The name of the volume that holds the path, for a disk error about it; empty when the volume
// cannot be asked, so that reporting one failure never raises another.
std::string deviceNameForError(const std::string& path);

}  // namespace tolvan::content_system::internals
