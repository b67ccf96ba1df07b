#pragma once

#include "fundamentals/GameReleaseKey.h"

#include <Poco/JSON/Object.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace tolvan::frontend_communication::internals {

// The member's value as text, parsed as a release key: a missing member fails with the JSON
// value's conversion error, a malformed key with the key's traced error.
fundamentals::GameReleaseKey plainReleaseKey(const Poco::JSON::Object& arguments, const std::string& member);

// A build id as the pages send it: a decimal number of at most 64 bits, as a number or as a text.
// Anything else is a traced error naming the value.
std::uint64_t decimalBuildId(const std::string& text);

// Runs the command; an error it raises leaves with the value of "branchPassword" masked in its
// text, since the JSON layer's errors quote the whole arguments object.
void withBranchPasswordMasked(const Poco::JSON::Object& arguments, const std::function<void()>& command);

}  // namespace tolvan::frontend_communication::internals
