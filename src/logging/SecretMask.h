#pragma once

#include <string>
#include <string_view>

// The forms in which a log or a problem report may show a secret value: never the value itself.
namespace tolvan::logging::obfuscation {

// What a log shows of a password: that one is set.
inline constexpr std::string_view secretPresence = "<set>";

// A token or an authorisation code as a log may show it: at most its first 4 characters (fewer for
// short values, never more than a quarter of it), followed by "…". Cuts only between UTF-8
// characters.
std::string maskSecret(std::string_view secret);

}  // namespace tolvan::logging::obfuscation
