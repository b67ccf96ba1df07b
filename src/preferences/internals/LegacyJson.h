#pragma once

#include <Poco/JSON/Object.h>

#include <string>

// Reading of the files that older client versions wrote, whose top level may be any JSON value.
namespace tolvan::preferences::internals {

// The file's top-level object; null when the file cannot be read, does not parse or holds another
// kind of value at the top. Never throws, logs nothing.
Poco::JSON::Object::Ptr readLegacyJsonObject(const std::string& path);

// The decimal integer a text begins with (after blanks and an optional sign), 0 when it begins with
// none.
long long legacyLeadingInteger(const std::string& text);

}  // namespace tolvan::preferences::internals
