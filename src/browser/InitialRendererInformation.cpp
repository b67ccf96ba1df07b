#include "browser/InitialRendererInformation.h"

#include "service_library/Logger.h"

#include <fmt/format.h>

#include <charconv>
#include <sstream>
#include <stdexcept>

namespace tolvan::browser {

using service_library::Logger;

namespace {

constexpr const char* startOwnedKey = "ownedGameReleaseKeys";
constexpr const char* startInstalledKey = "installedGameReleaseKeys";
constexpr const char* startSubscribedKey = "subscribedGameReleaseKeys";
constexpr const char* startFriendsSessionsKey = "friendsRecentPlaySessions";
constexpr const char* startLoginTypeKey = "loginType";
constexpr const char* startBrandedGameKey = "brandedGame";
constexpr const char* startClientInstanceIdKey = "clientInstanceId";
constexpr const char* startVisitIdKey = "visitId";
constexpr const char* startConnectedPlatformsKey = "connectedPlatformsKey";

// A member's text; empty when it is missing or no text.
std::string startText(const Poco::JSON::Object& value, const std::string& key)
{
    const Poco::Dynamic::Var member = value.get(key);
    return member.isString() ? member.extract<std::string>() : std::string();
}

bool startFlag(const Poco::JSON::Object& value, const std::string& key)
{
    const Poco::Dynamic::Var member = value.get(key);
    return member.type() == typeid(bool) && member.extract<bool>();
}

std::vector<fundamentals::GameReleaseKey> startKeys(const Poco::JSON::Object& value, const std::string& key)
{
    std::vector<fundamentals::GameReleaseKey> keys;
    const Poco::JSON::Array::Ptr list = value.getArray(key);
    if (list) {
        for (unsigned int index = 0; index < list->size(); ++index) {
            keys.emplace_back(list->getElement<std::string>(index));
        }
    }
    return keys;
}

}  // namespace

Poco::JSON::Array gameIdsToJsonVector(const std::vector<fundamentals::GameReleaseKey>& keys)
{
    Poco::JSON::Array list;
    for (const fundamentals::GameReleaseKey& key : keys) {
        list.add(key.str());
    }
    return list;
}

Poco::JSON::Object InitialRendererInformation::asCefValue() const
{
    Poco::JSON::Object value;
    value.set(startOwnedKey, Poco::JSON::Array::Ptr(new Poco::JSON::Array(gameIdsToJsonVector(ownedGameReleaseKeys))));
    value.set(startInstalledKey,
              Poco::JSON::Array::Ptr(new Poco::JSON::Array(gameIdsToJsonVector(installedGameReleaseKeys))));
    value.set(startSubscribedKey,
              Poco::JSON::Array::Ptr(new Poco::JSON::Array(gameIdsToJsonVector(subscribedGameReleaseKeys))));
    value.set("isLoggedIn", isLoggedIn);
    value.set("inSingleGameMode", inSingleGameMode);
    value.set(startFriendsSessionsKey, friendsRecentPlaySessions.value_or(std::string()));
    if (loginType) {
        std::ostringstream text;
        text << *loginType;
        value.set(startLoginTypeKey, text.str());
    }
    if (brandedGame) {
        value.set(startBrandedGameKey, brandedGame->str());
    }
    value.set(startClientInstanceIdKey, clientInstanceId);
    value.set(startVisitIdKey, visitId);
    Poco::JSON::Object::Ptr endpointMembers(new Poco::JSON::Object);
    for (const auto& [name, url] : endpoints) {
        endpointMembers->set(name, url);
    }
    value.set("endpoints", endpointMembers);
    if (connectedPlatforms) {
        Poco::JSON::Array::Ptr platforms(new Poco::JSON::Array);
        for (const fundamentals::SupportedPlatform& platform : *connectedPlatforms) {
            platforms->add(fmt::format("{}", platform));
        }
        value.set(startConnectedPlatformsKey, platforms);
    }
    if (nvidiaDriverVersion) {
        value.set("nvidiaDriverVersion", *nvidiaDriverVersion);
    }
    if (amdDriverVersion) {
        value.set("amdDriverVersion", *amdDriverVersion);
    }
    Poco::JSON::Object::Ptr experimentMembers(new Poco::JSON::Object);
    for (const auto& [id, variant] : experiments) {
        experimentMembers->set(id.str(), fmt::format("{}", variant));
    }
    value.set("experiments", experimentMembers);
    return value;
}

InitialRendererInformation InitialRendererInformation::fromCefValue(const Poco::JSON::Object& value)
{
    InitialRendererInformation record;
    record.ownedGameReleaseKeys = startKeys(value, startOwnedKey);
    record.installedGameReleaseKeys = startKeys(value, startInstalledKey);
    record.subscribedGameReleaseKeys = startKeys(value, startSubscribedKey);
    record.isLoggedIn = startFlag(value, "isLoggedIn");
    record.inSingleGameMode = startFlag(value, "inSingleGameMode");
    if (std::string sessions = startText(value, startFriendsSessionsKey); !sessions.empty()) {
        record.friendsRecentPlaySessions = std::move(sessions);
    }
    if (value.has(startLoginTypeKey)) {
        record.loginType = frontend_communication::toLoginTypes(startText(value, startLoginTypeKey));
    }
    if (value.has(startBrandedGameKey)) {
        record.brandedGame = fundamentals::GameReleaseKey(startText(value, startBrandedGameKey));
    }
    if (const Poco::JSON::Object::Ptr endpoints = value.getObject("endpoints")) {
        for (const auto& [name, url] : *endpoints) {
            record.endpoints.emplace(name, url.isString() ? url.extract<std::string>() : std::string());
        }
    }
    record.clientInstanceId = startText(value, startClientInstanceIdKey);
    record.visitId = startText(value, startVisitIdKey);
    if (const Poco::JSON::Array::Ptr platforms = value.getArray(startConnectedPlatformsKey)) {
        record.connectedPlatforms.emplace();
        for (unsigned int index = 0; index < platforms->size(); ++index) {
            try {
                record.connectedPlatforms->emplace_back(platforms->getElement<std::string>(index));
            } catch (const std::exception& error) {
                Logger::Error("Failed to extract supported Platform from the InitialRendererInformation. Error: {}",
                              error.what());
            }
        }
    }
    if (value.has("nvidiaDriverVersion")) {
        record.nvidiaDriverVersion = startText(value, "nvidiaDriverVersion");
    }
    if (value.has("amdDriverVersion")) {
        record.amdDriverVersion = startText(value, "amdDriverVersion");
    }
    if (const Poco::JSON::Object::Ptr experiments = value.getObject("experiments")) {
        for (const auto& [id, member] : *experiments) {
            const std::string text = member.isString() ? member.extract<std::string>() : std::string();
            try {
                std::uint64_t variant = 0;
                const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), variant);
                if (text.empty() || failure != std::errc() || end != text.data() + text.size()) {
                    throw std::invalid_argument("not a decimal number of 64 bits");
                }
                record.experiments.emplace(experiments::ExperimentId(id), variant);
            } catch (const std::exception& error) {
                Logger::Error("Failed to retrieve experiment '{}' variant '{}' from CEF dictionary: {}", id, text,
                              error.what());
            }
        }
    }
    return record;
}

}  // namespace tolvan::browser
