#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/Version.h"

#include <functional>

namespace tolvan::data_migration {

// One step of a migration plan: the client version that introduced it, its work and, when given,
// the condition asked at the moment of the decision. The step is due for every older previous
// version. Copied with both callables.
struct VersionMigration {
    fundamentals::Version version;
    std::function<void()> migration;
    fundamentals::Optional<std::function<bool()>> condition;
};

}  // namespace tolvan::data_migration
