#pragma once

#include <string_view>

namespace tolvan::protocols::communication_service {
enum EnvironmentType : int;
enum Region : int;
}  // namespace tolvan::protocols::communication_service

namespace tolvan::service_message_interchange::internals {

// The backend region the communication service is configured for: "China" exactly, else world wide.
protocols::communication_service::Region regionFromText(std::string_view region);

// The backend environment: "prod" and "preprod" exactly; any other text is a test environment.
protocols::communication_service::EnvironmentType environmentTypeFromText(std::string_view environment);

}  // namespace tolvan::service_message_interchange::internals
