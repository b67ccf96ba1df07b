#pragma once

#include <string>
#include <string_view>

namespace tolvan::fundamentals {
class Version;
}

// The client's identity as the rest of the system reads it. Constant data; never fails.
namespace tolvan::client_base {

const fundamentals::Version& tolvanVersion();
// "YYYY-MM-DD HH:MM" (UTC), fixed when the build was configured.
std::string_view tolvanBuiltOn();
std::string_view tolvanName();

// Whether the dependency is one of the redistributables shared by all games: its id starts with
// "__redist", regardless of case.
bool isGlobalDependency(const std::string& dependencyId);

}  // namespace tolvan::client_base
