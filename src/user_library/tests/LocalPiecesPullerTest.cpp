/*
 * Runs LocalPiecesPuller against a test database and checks which pieces it fills, which it hands
 * back, and what value stands for a missing row. A test stores its rows or results first, builds a
 * request, pulls, and then reads the recording listener. Most requests pair a qov key with a steam
 * key, since the two often end differently. The size of a request matters too: above fifty pieces
 * the puller reads settings and play tasks in bulk, which changes the answer for generic games.
 */
#include "user_library/pullers/LocalPiecesPuller.h"

#include "analytics/Analytics.h"
#include "client_base/GameDataChangedEvent.h"
#include "cloud_storage/CloudSynchronization.h"
#include "communication/MessageQueueId.h"
#include "communication/MessageQueuesRegistry.h"
#include "fundamentals/ConcurrentQueue.h"
#include "product_management/InstalledProduct.h"
#include "product_management/ProductBuildIdentification.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductOperationResult.h"
#include "product_management/ProductSettings.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/PlayTask.h"
#include "sql_fundamentals/UserPlayTasks.h"
#include "user_library/ProductOperationResultStorage.h"
#include "user_library/internals/CompositeGamePieceValues.h"
#include "user_library/internals/CompositeGamePieces.h"
#include "user_library/internals/PullerEnvironment.h"
#include "user_library/internals/SimpleGamePieceValues.h"
#include "user_library/tests/FakePullerEnvironmentServices.h"
#include "user_library/tests/LocalSourcePullersTestSupport.h"
#include "user_library/tests/UserDataDatabaseTest.h"

#include <Poco/Data/Session.h>
#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using fundamentals::GameReleaseKey;
using local_sources_test::localSourceRequest;
using local_sources_test::numberedOwnKeys;
using local_sources_test::RecordingLocalSourceListener;

constexpr unsigned long long localTestUser = 31;

class LocalPiecesPullerTest : public testing_support::UserDataDatabaseTest {
protected:
    // Each call builds a new puller, so a second pull in one test sees rows stored since the first
    // and takes over no state from the earlier puller.
    void pull(GamePiecesCollection& collection, RecordingLocalSourceListener& listener)
    {
        LocalPiecesPuller puller(m_abort, m_services.environment, session());
        puller.getDataFor(collection, listener);
    }
    void pull(GamePiecesCollection& collection) { pull(collection, m_listener); }

    std::string text(const std::string& type, const std::string& key)
    {
        const auto* value = m_listener.piece(type, key).value();
        return value == nullptr ? "<none>" : value->serialized();
    }

    environment_test::FakePullerEnvironmentServices<> m_services{localTestUser};
    fundamentals::AbortSignal m_abort;
    GamePieceFactory m_factory;
    RecordingLocalSourceListener m_listener;
    // Lives as long as the fixture, so the timing samples of a pull are still there when the test
    // counts them.
    analytics::SampleRecorder m_samples;
    // Stored operation results announce the changed games.
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
};

// Pulls the same game twice, before and after its configuration is stored. The first answer has a
// value but counts as not filled and stays unsealed; the second is filled and sealed.
TEST_F(LocalPiecesPullerTest, AvailableFeaturesAreSealedOnlyWithAStoredConfiguration)
{
    auto unconfigured = localSourceRequest(m_factory, {"qov_12", "steam_4"}, {"availableFeatures"});
    pull(unconfigured);
    EXPECT_FALSE(m_listener.wasFilled("availableFeatures", "qov_12"));
    auto& piece = dynamic_cast<AvailableFeaturesGamePiece&>(m_listener.piece("availableFeatures", "qov_12"));
    // An assertion that ends the test, because the next lines dereference the value.
    ASSERT_NE(piece.value(), nullptr);
    EXPECT_EQ(static_cast<std::uint32_t>(piece.value()->features()), 26552u);
    EXPECT_FALSE(piece.value()->isSealed());
    // For the steam game there is not even a provisional value, unlike for qov_12 above.
    EXPECT_EQ(m_listener.piece("availableFeatures", "steam_4").value(), nullptr);

    // Both settings that the second pull should turn into features are set here: cloud storage
    // enabled, with an empty list of locations, and the overlay supported.
    session() << product_management::ProductConfiguration(
        fundamentals::ProductId("12"),
        Poco::JSON::Parser()
            .parse(R"({"cloudStorage": {"enabled": true, "locations": []}, "overlay": {"supported": true}})")
            .extract<Poco::JSON::Object::Ptr>(),
        {}, {});
    // A listener of its own keeps the second report from mixing with the unfilled piece recorded
    // above.
    RecordingLocalSourceListener configured;
    auto again = localSourceRequest(m_factory, {"qov_12"}, {"availableFeatures"});
    pull(again, configured);
    ASSERT_TRUE(configured.wasFilled("availableFeatures", "qov_12"));
    // 26552 is a multiple of 8, so its three lowest bits are clear and adding 1, 2 and 4 sets
    // exactly those bits: the expected value is 26559.
    auto& sealed = dynamic_cast<AvailableFeaturesGamePiece&>(configured.piece("availableFeatures", "qov_12"));
    // Cloud saves, the overlay and, with cloud saves, the backup download.
    EXPECT_EQ(static_cast<std::uint32_t>(sealed.value()->features()), 26552u + 1u + 2u + 4u);
    EXPECT_EQ(sealed.responsePriority(), data_pieces::PieceResponsePriority::High);
}

TEST_F(LocalPiecesPullerTest, AMissingDiskSizeIsFilledAndAskedForOncePerRequest)
{
    // The queue has to be registered before the pull, so that the import request has somewhere to
    // go and can be counted afterwards.
    communication::MessageQueueRegisteringGuard<GameReleaseKey> imports{communication::MessageQueueId::DiskSizeImport};
    auto collection = localSourceRequest(m_factory, {"qov_12", "steam_4"}, {"diskSize"});
    pull(collection);

    ASSERT_TRUE(m_listener.wasFilled("diskSize", "qov_12"));
    // The piece is filled at once with a success state and no sizes; the real size is left to the
    // queued import.
    EXPECT_EQ(text("diskSize", "qov_12"),
              DiskSizeGamePieceValue(DiskSizeImportState::Success, fundamentals::nullOpt, fundamentals::nullOpt)
                  .serialized());
    EXPECT_FALSE(m_listener.wasFilled("diskSize", "steam_4"));
    std::vector<GameReleaseKey> queued;
    // tryPop does not wait: it returns nothing once the queue is empty, which ends the loop. A key
    // queued twice would show up twice in the list and fail the comparison.
    while (auto key = imports.queue()->tryPop()) {
        queued.push_back(*key);
    }
    EXPECT_EQ(queued, std::vector<GameReleaseKey>{GameReleaseKey("qov_12")});
}

TEST_F(LocalPiecesPullerTest, AFailedCloudSyncAndStoredErrorsAreListed)
{
    // Cut to whole seconds, because the serialized error is compared with the plain count of
    // seconds since the epoch.
    const auto failedAt = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    // Only installed games keep synchronisation records: the installation row is written on a
    // connection of its own, which does not check the references of its rows.
    {
        // The fixture lets go of its database before the second connection writes, and takes it
        // back after the insert, before the session is used again.
        m_database->release();
        Poco::Data::Session plain("SQLite", product_storage::tolvan_db::tolvanDatabasePathFileName());
        plain << "INSERT INTO InstalledBaseProducts (productId, generation, languageId, installationPath, "
                 "installationId) VALUES (12, 1, 1, '/games/twelve', 1)",
            Poco::Data::Keywords::now;
        m_database->reacquire();
    }
    // Only a failure time is given, which is why the error is expected with a null lastSuccess and
    // this time as lastFailure. The installation row for product 12 has to exist by now.
    session() << cloud_storage::CloudSynchronization(fundamentals::ProductId("12"), failedAt);
    // The storage is one instance shared by the whole process, so this result would outlive the
    // test if it were not removed.
    ProductOperationResultStorage::Instance().addResult(GameReleaseKey("qov_12"), ProductOperationType::Install,
                                                        product_management::ProductOperationResult::FailOutOfDiskSpace);
    auto collection = localSourceRequest(m_factory, {"qov_12", "steam_4"}, {"errors"});
    pull(collection);
    // Removed right after the pull and before the first assertion that can end the test, so a
    // failure below leaves no result behind for other tests.
    ProductOperationResultStorage::Instance().removeResultsForGame(GameReleaseKey("qov_12"));

    ASSERT_TRUE(m_listener.wasFilled("errors", "qov_12"));
    const std::string errors = text("errors", "qov_12");
    EXPECT_NE(errors.find(R"("error":"cloudSyncFailure")"), std::string::npos) << errors;
    EXPECT_NE(errors.find(R"("lastSuccess":null)"), std::string::npos) << errors;
    EXPECT_NE(errors.find(R"("lastFailure":)" + std::to_string(failedAt.time_since_epoch().count())), std::string::npos)
        << errors;
    EXPECT_NE(errors.find(R"("operationType":"cloudSync")"), std::string::npos) << errors;
    EXPECT_NE(errors.find(R"("operationType":"install")"), std::string::npos) << errors;
    // A game without errors gets an empty list as its value, not a missing value.
    EXPECT_EQ(text("errors", "steam_4"), R"({"errors":[]})");
}

// No rows are stored for either game. Six of the seven types still come back filled for both, so
// absence is itself an answer there; only localState of the steam game is handed back.
TEST_F(LocalPiecesPullerTest, PiecesWithoutRowsTellWhatTheAbsenceMeans)
{
    auto collection = localSourceRequest(m_factory, {"qov_12", "steam_4"},
                                         {"subscriptions", "localState", "installationDate", "currentVersion",
                                          "delayedUpdate", "addedToLibraryDates", "currentGameSession"});
    pull(collection);

    for (const char* type : {"subscriptions", "installationDate", "currentVersion", "delayedUpdate",
                             "addedToLibraryDates", "currentGameSession"}) {
        EXPECT_TRUE(m_listener.wasFilled(type, "qov_12")) << type;
        EXPECT_TRUE(m_listener.wasFilled(type, "steam_4")) << type;
    }
    EXPECT_TRUE(m_listener.wasFilled("localState", "qov_12"));
    EXPECT_FALSE(m_listener.wasFilled("localState", "steam_4"));
    EXPECT_EQ(dynamic_cast<UserGamePiece&>(m_listener.piece("subscriptions", "steam_4")).userId(), localTestUser);
}

// The bulk pass fills settings on every platform; a request read piece by piece leaves a game of no
// store to the pullers after this one.
class LocalFeatureSettingsTest : public LocalPiecesPullerTest, public testing::WithParamInterface<int> {};

// Runs with 50 and 51 pieces, the two sides of the limit between reading piece by piece and
// reading in bulk.
TEST_P(LocalFeatureSettingsTest, GenericGamesHaveSettingsOnlyInLargeRequests)
{
    const int size = GetParam();
    const GameReleaseKey generic("generic_8");
    session() << sql_fundamentals::UserPlayTasks(
        generic, localTestUser,
        {sql_fundamentals::PlayTask(generic, localTestUser, 0, "/games/eight/run", "", "Run",
                                    sql_fundamentals::PlayTaskType::Custom, true)});
    // The generic settings piece is the last one of the request: for size 50, qov_1 to qov_49 give
    // 49 localState pieces, and the piece added below makes 50.
    auto keys = numberedOwnKeys(size - 1);
    auto collection = localSourceRequest(m_factory, keys, {"localState"});
    collection.add(m_factory.createEmpty("featureSettings", generic));
    pull(collection);

    if (size <= 50) {
        EXPECT_FALSE(m_listener.wasFilled("featureSettings", "generic_8"));
        // No sample under this name means that the bulk read did not run, so the piece was left
        // unfilled for the expected reason.
        EXPECT_TRUE(m_samples.samples("allProductSettingsAndAllPlayTasksRetrievalTime").empty());
        return;
    }
    ASSERT_TRUE(m_listener.wasFilled("featureSettings", "generic_8"));
    const std::string settings = text("featureSettings", "generic_8");
    // No settings are stored for the game, so these are the values of the bulk pass. They differ
    // from the generic games' own puller, which reports autoUpdateEnabled as false.
    EXPECT_NE(settings.find(R"("autoUpdateEnabled":true)"), std::string::npos) << settings;
    EXPECT_NE(settings.find(R"("overlayEnabled":true)"), std::string::npos) << settings;
    EXPECT_NE(settings.find("/games/eight/run"), std::string::npos) << settings;
    // One sample each: the bulk reads happen once for the request, not once per piece.
    EXPECT_EQ(m_samples.samples("allProductSettingsAndAllPlayTasksRetrievalTime").size(), 1u);
    EXPECT_EQ(m_samples.samples("allProductStateRetrievalTime").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(FiftyAndFiftyOne, LocalFeatureSettingsTest, testing::Values(50, 51));

// The pullers' environment with the installed products the test sets.
class InstalledProductsEnvironment : public PullerEnvironment {
public:
    using PullerEnvironment::PullerEnvironment;
    // The function reads the member when it is called and returns a copy, so products added after
    // construction are still seen. It holds a pointer to this environment, which must outlive it.
    InstalledProductsFiller installedProductsFiller() override
    {
        return [this] { return installed; };
    }
    std::vector<product_management::InstalledProduct> installed;
};

// Only qov_12 is installed. Its build, language and date must reach the pieces, while qov_13 and
// steam_4 are filled without a product behind them.
TEST_F(LocalPiecesPullerTest, VersionAndDateComeFromTheInstalledProduct)
{
    // Replaces the fixture's services, whose environment has no list to set. For that reason the
    // puller is built by hand below instead of through pull().
    environment_test::FakePullerEnvironmentServices<InstalledProductsEnvironment> services(localTestUser);
    const fundamentals::ProductId product("12");
    const auto installedAt = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    // The build id 5 given here is expected as the string "5" in the serialized version, and the
    // language as en-US.
    services.environment.installed.emplace_back(
        product_management::ProductBuildIdentification(product, fundamentals::Optional<unsigned long long>(5), {},
                                                       fundamentals::language::Language("en-US"), fundamentals::nullOpt,
                                                       fundamentals::nullOpt),
        1, "/games/twelve", product_management::ProductSettings(GameReleaseKey("qov_12")),
        product_management::ProductConfiguration(product), installedAt);
    auto collection =
        localSourceRequest(m_factory, {"qov_12", "qov_13", "steam_4"}, {"installationDate", "currentVersion"});
    LocalPiecesPuller puller(m_abort, services.environment, session());
    puller.getDataFor(collection, m_listener);

    const std::string version = text("currentVersion", "qov_12");
    EXPECT_NE(version.find(R"("buildId":"5")"), std::string::npos) << version;
    EXPECT_NE(version.find("en-US"), std::string::npos) << version;
    EXPECT_NE(text("installationDate", "qov_12").find(std::to_string(installedAt.time_since_epoch().count())),
              std::string::npos)
        << text("installationDate", "qov_12");
    for (const char* key : {"qov_13", "steam_4"}) {
        EXPECT_TRUE(m_listener.wasFilled("currentVersion", key)) << key;
        EXPECT_TRUE(m_listener.wasFilled("installationDate", key)) << key;
    }
    // Both are filled, so only the values can show that the installed product was used and not the
    // answer for a game that is not installed.
    EXPECT_NE(text("currentVersion", "qov_12"), text("currentVersion", "qov_13"));
}

}  // namespace
}  // namespace tolvan::user_library::internals
