#include "client_core/ClientCoreProxy.h"
#include "communication/Actions.h"
#include "hashing/Hashing.h"
#include "http/AuthenticationTokens.h"
#include "preferences/ConfigurationProvider.h"
#include "product_modification/ProductState.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "test_support/FileContents.h"
#include "test_support/TestBuild.h"
#include "ui/ProductSyncRequest.h"
#include "json/Object.h"

#include "ProxyTestSupport.h"
#include "TasksTestSupport.h"

#include <Poco/JSON/Parser.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace TolvanClient {
namespace {

using tolvan::fundamentals::ProductId;

// The whole road of a page's install request: the proxy, the core with its real job queue and
// sub-systems, the store's details and the builds from the local CDN, which the configuration
// names as the store's and the content system's host.
class ClientCoreProxyInstallTest : public proxy_test::ProxyFixtureOn<tasks_test::ProductTaskTest, false> {
protected:
    ClientCoreProxyInstallTest()
    {
        const std::string host = "127.0.0.1:" + std::to_string(cdn.contentService().port());
        const std::string remote =
            R"({"end_points": {"qov-api": ")" + host + R"(", "content-system": ")" + host + R"("}})";
        tolvan::preferences::ConfigurationProvider::initialize(
            tolvan::json::Object(*Poco::JSON::Parser().parse(remote).extract<Poco::JSON::Object::Ptr>()),
            tolvan::preferences::EndpointOverrides::Disabled);
        http = core_test::makeSignedOutManager(2);
        http->setAsAuthenticated(tolvan::http::AuthenticationTokens(
            "install-access-token", "install-refresh-token", 7, std::chrono::hours(1), tolvan::fundamentals::nullOpt,
            tolvan::http::AuthenticationTokens::Status::Success));
    }
    ~ClientCoreProxyInstallTest() override
    {
        tolvan::preferences::ConfigurationProvider::initialize(tolvan::fundamentals::nullOpt,
                                                               tolvan::preferences::EndpointOverrides::Disabled);
    }
};

TEST_F(ClientCoreProxyInstallTest, APagesInstallRequestEndsAsAnInstalledGameAnnouncedOnce)
{
    repository.installDirectory = "Foo";
    const tolvan::test_support::TestBuild build(cdn, repository);
    serve(build);
    cdn.contentService().on("/products/1207", [](const tolvan::test_support::RecordedRequest&) {
        return tolvan::test_support::ScriptedResponse::json(
            200, R"({"id": 1207, "title": "Foo", "game_type": "game", "links": {"store": "/game/1207"}, )"
                 R"("images": {"icon": "//images.example/1207.png"}, "dlcs": {"products": []}})");
    });
    startProxy();
    proxy->handleTopFrameLoadedEvent();

    proxy->handleInstallProductRequest(tolvan::ui::ProductSyncRequest(
        ProductId("1207"), {}, english, (m_folder / "Games").string(), false, true, false));
    ASSERT_TRUE(pump([this] { return !recorder.all<tolvan::communication::NotifyGameInstalledAction>().empty(); }));

    const std::filesystem::path root = m_folder / "Games" / "Foo";
    for (const auto& file : repository.depots[0].files) {
        EXPECT_EQ(tolvan::hashing::md5StringHasher(tolvan::test_support::readFileContents(root / file.path)),
                  tolvan::hashing::md5StringHasher(file.bytes))
            << file.path;
    }
    reopenDatabase();
    tolvan::product_modification::ProductState state(ProductId("1207"));
    session() >> tolvan::sql_fundamentals::noThrowMissingEntity >> state;
    EXPECT_EQ(state.installationState(), tolvan::product_modification::ProductInstallationState::Installed);
    EXPECT_EQ(state.operationState(), tolvan::product_modification::ProductOperationState::Nothing);
    // Delivered once: a few more service steps announce nothing more.
    for (int pass = 0; pass < 5; ++pass) {
        proxy->serviceCalls();
        tolvan::communication::ClientMonitorRegistry::Instance().serviceCalls();
    }
    EXPECT_EQ(recorder.all<tolvan::communication::NotifyGameInstalledAction>().size(), 1u);
}

}  // namespace
}  // namespace TolvanClient
