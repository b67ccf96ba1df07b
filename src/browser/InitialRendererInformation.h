#pragma once

#include "experiments/Experiment.h"
#include "frontend_communication/LoginTypes.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/SupportedPlatform.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvan::browser {

// The start data of a page: the signed-in user's games, connected platforms and experiments, the
// service endpoints and the client's start settings, built when the page is created. Its dictionary
// form (a JSON object) has the members of the client's start-data table exactly; optional members
// only when present. A plain value.
struct InitialRendererInformation {
    std::vector<fundamentals::GameReleaseKey> ownedGameReleaseKeys;
    std::vector<fundamentals::GameReleaseKey> installedGameReleaseKeys;
    std::vector<fundamentals::GameReleaseKey> subscribedGameReleaseKeys;
    bool isLoggedIn = false;
    std::optional<std::string> friendsRecentPlaySessions;
    std::optional<frontend_communication::LoginTypes> loginType;
    std::optional<fundamentals::GameReleaseKey> brandedGame;
    std::map<std::string, std::string> endpoints;
    std::optional<std::vector<fundamentals::SupportedPlatform>> connectedPlatforms;
    std::optional<std::string> nvidiaDriverVersion;
    std::optional<std::string> amdDriverVersion;
    bool inSingleGameMode = false;
    std::map<experiments::ExperimentId, std::uint64_t> experiments;
    std::string clientInstanceId;
    std::string visitId;

    bool operator==(const InitialRendererInformation&) const = default;

    Poco::JSON::Object asCefValue() const;
    // The record of such a dictionary. A connected platform or an experiment variant that cannot be
    // read is left out with an Error line; a member of another type reads as its empty value.
    static InitialRendererInformation fromCefValue(const Poco::JSON::Object& value);
};

// One JSON string per key, in order.
Poco::JSON::Array gameIdsToJsonVector(const std::vector<fundamentals::GameReleaseKey>& keys);

}  // namespace tolvan::browser
