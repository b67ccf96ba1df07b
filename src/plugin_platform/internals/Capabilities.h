#pragma once

#include "external_platforms_fundamentals/Feature.h"
#include "fundamentals/SupportedPlatform.h"

#include <Poco/JSON/Object.h>

#include <map>
#include <string>

// What a plug-in answers to "get_capabilities", and its persistent cache as it travels in
// "initialize_cache" and "push_cache".
namespace tolvan::plugin_platform::internals {

namespace ipc::method {
inline const std::string GET_CAPABILITIES = "get_capabilities";
}  // namespace ipc::method

struct CapabilitiesResponse {
    fundamentals::SupportedPlatform platform = fundamentals::known_platform::Unknown;
    external_platforms_fundamentals::Feature features = external_platforms_fundamentals::Feature::None;
    std::string token;
};

// Throws TracedError "Missing <name> field" when the object lacks the member (a null object throws
// Poco::NullPointerException).
void checkField(const Poco::JSON::Object::Ptr& object, const std::string& name);
// "platform_name", "features" (names the client does not know are logged and skipped) and "token".
CapabilitiesResponse parseCapabilitiesResponse(const Poco::SharedPtr<Poco::JSON::Object>& result);
// {"data": {key: text, ...}}.
std::map<std::string, std::string> parsePersistentCache(const Poco::JSON::Object::Ptr& params);
Poco::JSON::Object::Ptr persistentCacheToJson(const std::map<std::string, std::string>& cache);

}  // namespace tolvan::plugin_platform::internals
