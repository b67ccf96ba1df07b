#include "updater_metadata/UpdateVersion.h"

#include <ostream>

namespace tolvan::updater_metadata {

std::string toText(const UpdateVersion& version)
{
    return fmt::format("'{}' (generation {})", version.version, version.generation);
}

std::ostream& operator<<(std::ostream& stream, const UpdateVersion& version)
{
    return stream << toText(version);
}

}  // namespace tolvan::updater_metadata
