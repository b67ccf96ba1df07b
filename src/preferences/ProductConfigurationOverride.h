#pragma once

#include "fundamentals/Optional.h"
#include "json/Object.h"

#include <Poco/JSON/Object.h>

namespace tolvan::preferences {

// A local override of one product's configuration from the "ProductConfiguration" member of the
// machine-wide "config.json": the configuration that replaces the fetched one (empty when there is
// no override) and, when given, the product's installation configuration.
struct ProductConfigurationOverride {
    Poco::JSON::Object::Ptr configuration;
    fundamentals::Optional<json::Object> installation;
};

}  // namespace tolvan::preferences
