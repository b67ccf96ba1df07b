#include "plugin_platform/internals/ProxySupport.h"

#include "service_library/Logger.h"
#include "json/FieldHelpers.h"

namespace tolvan::plugin_platform::internals {

void guardNotification(const std::string& notification, const std::function<void()>& handle)
{
    try {
        handle();
    } catch (const error_handling::TracedError& error) {
        service_library::Logger::Error("Failed to parse {} notification, error: {}", notification, error.what());
    }
}

Poco::JSON::Object::Ptr gameIdsParams(const std::vector<fundamentals::GameReleaseKey>& games)
{
    std::vector<std::string> ids;
    ids.reserve(games.size());
    for (const fundamentals::GameReleaseKey& game : games) {
        ids.push_back(game.platformProductId());
    }
    Poco::JSON::Object::Ptr params(new Poco::JSON::Object);
    json::setStringArray(*params, "game_ids", ids);
    return params;
}

GameImportFailure parseGameImportFailure(const Poco::JSON::Object::Ptr& params,
                                         const fundamentals::SupportedPlatform& platform)
{
    using error_handling::TracedError;
    fundamentals::GameReleaseKey game(platform,
                                      json::extractField<std::string, TracedError>("Game ID", *params, "game_id"));
    const auto error = json::extractObject<TracedError>("Error", *params, "error");
    const int code = json::extractField<int, TracedError>("Error code", *error, "code");
    return {std::move(game), code,
            json::extractOptionalField<std::string, TracedError>("Plugin error internal type", *error, "internal_type"),
            json::extractOptionalField<std::string, TracedError>("Plugin error message", *error, "message")};
}

}  // namespace tolvan::plugin_platform::internals
