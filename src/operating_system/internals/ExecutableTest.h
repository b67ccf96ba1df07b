#pragma once

#include <string>

namespace tolvan::operating_system::internals {

// Whether a regular file at the path is a program: a name ending in ".sh" (any case), a script
// beginning with "#!", an ELF file, or a thin or universal Mach-O file.
bool isFileExecutable(const std::string& path);

// The number of architectures recorded from the first bytes of a Mach-O file (0 when it is none).
std::size_t machOArchitectureCount(const unsigned char* bytes, std::size_t size);

}  // namespace tolvan::operating_system::internals
