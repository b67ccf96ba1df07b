/*
 * Supplies the two fixed text pieces of a written user id and converts whole lists between plain
 * id texts and typed ids.
 */
#include "external_platforms_fundamentals/ExternalUserId.h"

#include "fundamentals/ContainerAlgorithms.h"

#include <utility>

namespace tolvan::external_platforms_fundamentals {

ExternalUserId::ExternalUserId(fundamentals::SupportedPlatform platform, std::string id)
    : SupportedPlatformBasedId(std::move(platform), std::move(id))
{
}

const std::string& ExternalUserId::idPrefix()
{
    // Built on the first call, so the returned reference is usable even while other statics are
    // being initialised.
    static const std::string prefix = "u/";
    return prefix;
}

const std::string& ExternalUserId::idSeparator()
{
    static const std::string separator = "_";
    return separator;
}

std::vector<ExternalUserId> toExternalUserIds(const fundamentals::SupportedPlatform& platform,
                                              const std::vector<std::string>& ids)
{
    // Each id receives its own copy of the platform, because the constructor takes it by value.
    return fundamentals::container_algorithms::toContainer<std::vector<ExternalUserId>>(
        ids, [&platform](const std::string& id) { return ExternalUserId(platform, id); });
}

std::vector<std::string> toPlatformAgnosticIds(const std::vector<ExternalUserId>& ids)
{
    // Without the spelled-out return type the lambda would return each text by value.
    return fundamentals::container_algorithms::toContainer<std::vector<std::string>>(
        ids, [](const ExternalUserId& id) -> const std::string& { return id.id(); });
}

}  // namespace tolvan::external_platforms_fundamentals
