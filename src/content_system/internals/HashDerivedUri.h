#pragma once

#include <string>
#include <utility>

// Objects addressed by their hash live under the folders made of the hash's first two and next two
// characters: "ab/cd/abcd…".
namespace tolvan::content_system::internals {

// "ab/cd/abcd…"; throws TracedError for a hash shorter than 4 characters.
std::string createHashDerivedUri(const std::string& hash);
// The same below the base URI's path, without the base's query.
std::string createHashDerivedUri(const std::string& base, const std::string& hash);
// The base URI (without query) and the hash of a hash-derived URI; throws TracedError.
std::pair<std::string, std::string> parseHashDerivedUri(const std::string& uri);

}  // namespace tolvan::content_system::internals
