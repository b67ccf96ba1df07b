#pragma once

#include <QString>

#include <string>

namespace tolvan::file_system::internals {

// The local path of a path text that may be written as a "file:" URL; any other text unchanged.
QString toLocalFilePath(const std::string& path);

}  // namespace tolvan::file_system::internals
