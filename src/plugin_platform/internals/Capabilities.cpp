#include "plugin_platform/internals/Capabilities.h"

#include "error_handling/TracedError.h"
#include "service_library/Logger.h"
#include "json/FieldHelpers.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <fmt/format.h>

namespace tolvan::plugin_platform::internals {
namespace {

using error_handling::TracedError;

template <typename Read>
auto capabilityField(const std::string& name, Read&& read) -> decltype(read())
{
    try {
        return read();
    } catch (const std::exception& error) {
        throw TracedError(
            fmt::format("Failed to extract {} field, error {}.", name, error_handling::shortErrorMessage(error)));
    }
}

}  // namespace

void checkField(const Poco::JSON::Object::Ptr& object, const std::string& name)
{
    if (object.isNull()) {
        throw Poco::NullPointerException("no capabilities object");
    }
    if (!object->has(name)) {
        throw TracedError(fmt::format("Missing {} field", name));
    }
}

CapabilitiesResponse parseCapabilitiesResponse(const Poco::SharedPtr<Poco::JSON::Object>& result)
{
    CapabilitiesResponse response;
    checkField(result, "platform_name");
    response.platform = capabilityField("platform_name", [&] {
        return fundamentals::SupportedPlatform(result->getValue<std::string>("platform_name"));
    });
    checkField(result, "features");
    const Poco::JSON::Array::Ptr features = result->getArray("features");
    if (features.isNull()) {
        throw Poco::NullPointerException("features is no array");
    }
    for (const Poco::Dynamic::Var& element : *features) {
        try {
            response.features = response.features | external_platforms_fundamentals::toFeature(element.toString());
        } catch (const std::exception& error) {
            service_library::Logger::Warning("Failed to parse capability: {}", error.what());
        }
    }
    checkField(result, "token");
    response.token = capabilityField("token", [&] {
        const Poco::Dynamic::Var token = result->get("token");
        if (!token.isString()) {
            throw TracedError("the token is no text");
        }
        return token.extract<std::string>();
    });
    return response;
}

std::map<std::string, std::string> parsePersistentCache(const Poco::JSON::Object::Ptr& params)
{
    return json::extractJsonObjectAsMap<std::string, TracedError>(
        "Failed to extract params", *json::extractObject<TracedError>("Persistent cache data", *params, "data"));
}

Poco::JSON::Object::Ptr persistentCacheToJson(const std::map<std::string, std::string>& cache)
{
    Poco::JSON::Object::Ptr data(new Poco::JSON::Object);
    for (const auto& [key, value] : cache) {
        data->set(key, value);
    }
    Poco::JSON::Object::Ptr params(new Poco::JSON::Object);
    params->set("data", data);
    return params;
}

}  // namespace tolvan::plugin_platform::internals
