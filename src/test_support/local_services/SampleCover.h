#pragma once

#include <Poco/JSON/Object.h>

#include <string>

namespace tolvan::test_support {
class HttpsStandIn;
}

namespace tolvan::test_support::local_services {

// The covers of the sample games: a small picture per game, drawn here (a sky, a sea and a
// lighthouse in colours of the game's own), served as PNG below "/images/covers/" of the backend.

// The PNG of the release key's cover, the same bytes on every call.
std::string sampleCoverPng(const std::string& releaseKey);

// Adds the games database's images of the release ("background", "vertical_cover",
// "square_icon"), whose templates name the release's cover on the backend.
void addSampleCoverImages(Poco::JSON::Object& release, const std::string& backendHost, const std::string& releaseKey);

// Answers every cover path of the backend with the cover of the release key it names.
void serveSampleCovers(HttpsStandIn& backend);

}  // namespace tolvan::test_support::local_services
