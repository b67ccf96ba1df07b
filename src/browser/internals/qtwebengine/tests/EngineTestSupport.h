#pragma once

#include "browser/internals/qtwebengine/QtEngine.h"
#include "test_support/EventLoopTurns.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tolvan::browser::internals::qtwebengine::testing_support {

// Turns the Qt loop (where the engine delivers everything) until the state holds, or a minute.
inline bool pumpUntil(const std::function<bool()>& predicate)
{
    return test_support::processEventsUntil(predicate);
}

// Every case of the real engine: without the engine's helper program it fails, naming the package.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QtEngine::engineProcessAvailable()) << QtEngine::missingEngineMessage; }
};

// The web-cache root of this test process (below its isolated home).
std::string engineTestCacheRoot();

}  // namespace tolvan::browser::internals::qtwebengine::testing_support

namespace tolvan::browser::internals::qtwebengine {
class QtProfile;
}

#include "browser/internals/qtwebengine/QtBrowser.h"
#include "http/RequestSender.h"
#include "preferences/ConfigurationProvider.h"
#include "test_support/HttpsStandIn.h"
#include "json/Object.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace tolvan::browser::internals::qtwebengine::testing_support {
using QtBrowserOptionsForTests = QtBrowser::Options;
}

namespace tolvan::browser::internals::qtwebengine::testing_support {

// The profile "common" of every case, made before the first case and gone after the last (while
// the application object still exists).
QtProfile& engineTestProfile();

// Browser options under which every page of the tests may talk to the client.
QtBrowserOptionsForTests openBridgeOptions();

// A successful answer of an own service with its type and further headers, as a stand-in gives it.
inline test_support::ScriptedResponse typedAnswer(const std::string& type, const std::string& body,
                                                  std::vector<std::pair<std::string, std::string>> headers = {})
{
    auto response = test_support::ScriptedResponse::text(200, body);
    response.headers = std::move(headers);
    response.headers.emplace_back("Content-Type", type);
    return response;
}

// A page file of the test below its isolated home, as a file URL.
std::string engineTestPageUrl(const std::string& name, const std::string& html);

// A client page of the test (a file of the web folder, with the powers of the client's pages) in a
// real browser of the client handler, loading.
inline std::shared_ptr<QtBrowser> openClientPage(engine::Client& handler, const std::string& name,
                                                 const std::string& html)
{
    QtBrowser::Options options = openBridgeOptions();
    options.fileUrlPowers = true;
    options.settings.universalAccessFromFileUrls = engine::FeatureState::Enabled;
    std::shared_ptr<QtBrowser> browser = QtBrowser::create(engineTestProfile(), options, &handler);
    browser->load(engineTestPageUrl(name, html));
    return browser;
}

// A user signed in with this access token, valid for good.
class SignedInTestToken : public http::AuthenticatedToken {
public:
    explicit SignedInTestToken(std::string accessToken) : m_accessToken(std::move(accessToken)) {}
    bool isSignedIn() const override { return true; }
    bool isAccessTokenValid() const override { return true; }
    std::string refreshToken() const override { return "refresh"; }
    std::string accessToken() const override { return m_accessToken; }
    http::TokenState accessTokenState() const override { return {}; }

private:
    std::string m_accessToken;
};

// A stand-in on the address for a page's many requests at once: each kept-alive connection holds a
// thread of its own.
inline test_support::HttpsStandIn::Options manyConnectionsAt(const std::string& address)
{
    test_support::HttpsStandIn::Options options;
    options.address = address;
    options.maxThreads = 96;
    return options;
}

// The client's own services of a case: the configuration names these hosts ("127.0.0.1:PORT") under
// the endpoint keys given, and none again once the case ends.
class OwnServiceHosts {
public:
    explicit OwnServiceHosts(const std::map<std::string, std::string>& hosts)
    {
        std::string endPoints;
        for (const auto& [key, host] : hosts) {
            endPoints += (endPoints.empty() ? "\"" : ", \"") + key + "\": \"" + host + "\"";
        }
        preferences::ConfigurationProvider::initialize(json::Object::parse("{\"end_points\": {" + endPoints + "}}"),
                                                       preferences::EndpointOverrides::Enabled);
    }
    ~OwnServiceHosts()
    {
        preferences::ConfigurationProvider::initialize(json::Object::parse(R"({"end_points": {}})"),
                                                       preferences::EndpointOverrides::Enabled);
    }
    OwnServiceHosts(const OwnServiceHosts&) = delete;
    OwnServiceHosts& operator=(const OwnServiceHosts&) = delete;
};

}  // namespace tolvan::browser::internals::qtwebengine::testing_support
