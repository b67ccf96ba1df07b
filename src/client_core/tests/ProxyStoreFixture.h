#pragma once

#include "http/AuthenticationTokens.h"
#include "preferences/ConfigurationProvider.h"
#include "json/Object.h"

#include "ProxyTestSupport.h"
#include "TasksTestSupport.h"

#include <Poco/JSON/Parser.h>

#include <chrono>
#include <string>

namespace TolvanClient::proxy_test {

// A signed-in proxy over the local CDN, which the configuration names as the store's, the content
// system's and the events service's host: the store's details, the builds and the events are all
// answered there.
class ProxyStoreFixture : public ProxyFixtureOn<tasks_test::ProductTaskTest, false> {
protected:
    ProxyStoreFixture()
    {
        const std::string host = "127.0.0.1:" + std::to_string(cdn.contentService().port());
        const std::string remote = R"({"end_points": {"qov-api": ")" + host + R"(", "content-system": ")" + host +
                                   R"(", "bi-collector": ")" + host + R"("}})";
        tolvan::preferences::ConfigurationProvider::initialize(
            tolvan::json::Object(*Poco::JSON::Parser().parse(remote).extract<Poco::JSON::Object::Ptr>()),
            tolvan::preferences::EndpointOverrides::Disabled);
        http = core_test::makeSignedOutManager(2);
        http->setAsAuthenticated(tolvan::http::AuthenticationTokens(
            "install-access-token", "install-refresh-token", 7, std::chrono::hours(1), tolvan::fundamentals::nullOpt,
            tolvan::http::AuthenticationTokens::Status::Success));
    }
    // The store's details of game 1207, "Tolvan Game", without downloadable content.
    void serveStoreDetailsOf1207()
    {
        cdn.contentService().on("/products/1207", [](const tolvan::test_support::RecordedRequest&) {
            return tolvan::test_support::ScriptedResponse::json(
                200, R"({"id": 1207, "title": "Tolvan Game", "game_type": "game", "links": {"store": "/game/1207"}, )"
                     R"("images": {"icon": "//images.example/1207.png"}, "dlcs": {"products": []}})");
        });
    }

    ~ProxyStoreFixture() override
    {
        tolvan::preferences::ConfigurationProvider::initialize(tolvan::fundamentals::nullOpt,
                                                               tolvan::preferences::EndpointOverrides::Disabled);
    }
};

}  // namespace TolvanClient::proxy_test
