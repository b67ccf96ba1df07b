#include "data_migration/internals/DatabaseMigrationSteps.h"
#include "data_migration/tests/MigrationTestSupport.h"
#include "test_support/BackendStandIn.h"
#include "test_support/LocalCdn.h"
#include "test_support/TestBuild.h"
#include "test_support/TestBuildGeneration1.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

namespace tolvan::data_migration::internals {
namespace {

using testing::ElementsAre;

// The content system of the backend stand-in lists builds; the build's repository manifest lies on
// the local CDN.
class NotInstalledDlcsStepTest : public testing_support::MigrationStorageTest {
protected:
    void serveBuildsOf(const std::string& productId, const test_support::TestBuild& build)
    {
        const std::string item = fmt::format(
            R"({{"product_id": "{}", "build_id": 5117, "generation": 2, "version_name": "v2", "public": true, )"
            R"("tags": [], "urls": [{}]}})",
            productId, m_cdn.cdnEntryJson(0, build.path(), 1, 3));
        const std::string answer = test_support::TestBuildGeneration1::buildsListJson({item});
        test_support::backendStandIn().on("/products/" + productId + "/os/osx/builds",
                                          [answer](const test_support::RecordedRequest&) {
                                              return test_support::ScriptedResponse::json(200, answer);
                                          });
    }

    test_support::LocalCdn m_cdn;
};

TEST_F(NotInstalledDlcsStepTest, DlcsTheInstallationLacksAreMarkedAsUninstalledByHand)
{
    test_support::TestRepository repository;
    repository.baseProductId = "1207";
    repository.products = {
        {"1207", "Tolvan Game", "", ""}, {"1300", "Installed Soundtrack", "", ""}, {"1301", "Missing Artbook", "", ""}};
    repository.depots = {test_support::TestDepot{"1207", {"*"}, {{"game.dat", "game", 10}}, {}}};
    const test_support::TestBuild build(m_cdn, repository);
    serveBuildsOf("1207", build);
    std::atomic<int> refusedRequests{0};
    test_support::backendStandIn().on("/products/1208/os/osx/builds",
                                      [&refusedRequests](const test_support::RecordedRequest&) {
                                          ++refusedRequests;
                                          return test_support::ScriptedResponse::json(404, "{}");
                                      });
    installProduct("1207", "/Games/1207", {"1300"});
    installProduct("1208", "/Games/1208");
    execute("INSERT OR IGNORE INTO ReleaseKeys ([key]) VALUES ('qov_1208')");
    execute("INSERT INTO ProductSettings (gameReleaseKey, branch, password, autoUpdate, cloudStorage, overlay, "
            "desktopShortcut, customLaunchParameters) VALUES ('qov_1208', 'beta', 'branch-secret-5521', 1, 0, 1, 0, "
            "0)");
    execute("INSERT INTO Products (id, name) VALUES (1301, 'Old name')");
    commitRows();

    markNotInstalledDlcsAsUninstalled();

    reopenDatabase();
    EXPECT_THAT(rows("SELECT baseProductId || '|' || dlcProductId FROM ManuallyUninstalledDlcs"),
                ElementsAre("1207|1301"));
    EXPECT_THAT(rows("SELECT id || '|' || IFNULL(parentId, '-') || '|' || IFNULL(name, '-') FROM Products WHERE id "
                     "IN (1300, 1301) ORDER BY id"),
                ElementsAre("1300|1207|-", "1301|1207|-"));
    EXPECT_EQ(m_log.count("DLC '1300' of product '1207' is installed. Will not be marked as manually uninstalled."),
              1u);
    EXPECT_EQ(m_log.count("Found 1 not installed DLCs: 'qov_1301'."), 1u);
    EXPECT_EQ(m_log.count("Failed to retrieve not installed DLCs for product '1208': "), 1u);
    EXPECT_GE(refusedRequests.load(), 1);
    bool passwordSent = false;
    for (const auto& request : test_support::backendStandIn().requests()) {
        EXPECT_EQ(request.headers.count("Authorization"), 0u) << "nobody is signed in";
        passwordSent = passwordSent || (request.path == "/products/1208/os/osx/builds" &&
                                        request.query.find("password=branch-secret-5521") != std::string::npos);
    }
    EXPECT_TRUE(passwordSent) << "the branch password of the product's settings was asked with";
    EXPECT_FALSE(m_log.contains("branch-secret-5521")) << "a refused answer does not log the branch password";
}

}  // namespace
}  // namespace tolvan::data_migration::internals
