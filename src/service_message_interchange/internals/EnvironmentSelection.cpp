/*
 * Maps two configuration texts to protocol enum values by exact, case-sensitive comparison; any
 * text that matches nothing takes a fallback value, so neither mapping can fail or report an
 * unknown text.
 */
#include "service_message_interchange/internals/EnvironmentSelection.h"

#include <tolvan_communication_service.pb.h>

namespace tolvan::service_message_interchange::internals {

protocols::communication_service::Region regionFromText(std::string_view region)
{
    return region == "China" ? protocols::communication_service::REGION_CHINA
                             : protocols::communication_service::REGION_WORLD_WIDE;
}

protocols::communication_service::EnvironmentType environmentTypeFromText(std::string_view environment)
{
    // "Prod" matches neither comparison and gives ENVIRONMENT_TEST, as does an empty text.
    if (environment == "prod") {
        return protocols::communication_service::ENVIRONMENT_PRODUCTION;
    }
    if (environment == "preprod") {
        return protocols::communication_service::ENVIRONMENT_PREPROD;
    }
    return protocols::communication_service::ENVIRONMENT_TEST;
}

}  // namespace tolvan::service_message_interchange::internals
