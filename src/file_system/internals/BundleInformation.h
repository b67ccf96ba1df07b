#pragma once

#include "fundamentals/Optional.h"

#include <string>

namespace tolvan::file_system::internals {

// The text of a key of the top-level dictionary of a property list in XML form ("Info.plist");
// empty when the key is missing or not a string. Throws a Poco exception when the file cannot be
// read or parsed.
fundamentals::Optional<std::string> readPropertyListString(const std::string& file, const std::string& key);

}  // namespace tolvan::file_system::internals
