/*
 * Sends one install request through the proxy and follows it to files on disk, a stored product
 * state and a single announcement. The build and the store's details are served before the proxy
 * starts, so the core finds both when it asks for them. The test then pumps until the recorder
 * holds an installed-game action, and only after that compares the files and reads the database.
 */
#include "client_core/ClientCoreProxy.h"
#include "communication/Actions.h"
#include "hashing/Hashing.h"
#include "product_modification/ProductState.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "test_support/FileContents.h"
#include "test_support/TestBuild.h"
#include "ui/ProductSyncRequest.h"

#include "ProxyStoreFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace TolvanClient {
namespace {

using tolvan::fundamentals::ProductId;

// The whole road of a page's install request: the proxy, the core with its real job queue and
// sub-systems, the store's details and the builds from the local CDN.
class ClientCoreProxyInstallTest : public proxy_test::ProxyStoreFixture {};

TEST_F(ClientCoreProxyInstallTest, APagesInstallRequestEndsAsAnInstalledGameAnnouncedOnce)
{
    // The build is made from this description, so the name must be set first; it becomes the last
    // part of the checked path, "Games" / "Foo".
    repository.installDirectory = "Foo";
    const tolvan::test_support::TestBuild build(cdn, repository);
    serve(build);
    cdn.contentService().on("/products/1207", [](const tolvan::test_support::RecordedRequest&) {
        return tolvan::test_support::ScriptedResponse::json(
            200, R"({"id": 1207, "title": "Foo", "game_type": "game", "links": {"store": "/game/1207"}, )"
                 R"("images": {"icon": "//images.example/1207.png"}, "dlcs": {"products": []}})");
    });
    startProxy();
    // The job queue waits for the page load, so without this call the pump below would see no
    // install.
    proxy->handleTopFrameLoadedEvent();

    proxy->handleInstallProductRequest(tolvan::ui::ProductSyncRequest(
        ProductId("1207"), {}, english, (m_folder / "Games").string(), false, true, false));
    ASSERT_TRUE(pump([this] { return !recorder.all<tolvan::communication::NotifyGameInstalledAction>().empty(); }));

    const std::filesystem::path root = m_folder / "Games" / "Foo";
    // Comparing digests keeps a failure message short, whatever the file's size.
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
