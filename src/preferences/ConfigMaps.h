#pragma once

#include <map>
#include <string>
#include <unordered_map>

namespace tolvan::preferences {

// The member `key` of the machine-wide "config.json" as texts by name, read afresh on every call.
// Empty when the file is missing, does not parse or lacks the key; a member that is not an object,
// or a value that does not read as text, throws the JSON layer's error.
std::map<std::string, std::string> readMapFromConfig(const std::string& key);

namespace config_preferences {

// The extra headers of the embedded browser's authorised requests: the "extraRequestHeaders" map of
// "config.json", read once per process (an unreadable one gives no headers and one error line).
const std::unordered_map<std::string, std::string>& extraRequestHeaders();

}  // namespace config_preferences
}  // namespace tolvan::preferences
