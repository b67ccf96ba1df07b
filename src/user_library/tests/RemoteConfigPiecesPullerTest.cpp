#include "user_library/pullers/RemoteConfigPiecesPuller.h"

#include "fundamentals/ProductId.h"
#include "product_management/ProductConfiguration.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "test_support/RemoteConfigRoutes.h"
#include "user_library/internals/CompositeGamePieceValues.h"
#include "user_library/internals/CompositeGamePieces.h"
#include "user_library/tests/RecordingPiecesListener.h"
#include "user_library/tests/StandInAvailableOperationsEnvironment.h"
#include "user_library/tests/UserDataDatabaseTest.h"
#include "website_data/ProductAuthorization.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using fundamentals::GameReleaseKey;
using puller_test::RecordingPullerListener;
using test_support::RemoteConfigRoutes;

constexpr const char* remoteConfigSecret = "sdk-secret-9f3c";

// A real main database, and the remote configuration and the content system on the stand-in (the
// content system knows no product).
class RemoteConfigPiecesPullerTest : public testing_support::UserDataDatabaseTest {
protected:
    RemoteConfigPiecesPullerTest() { test_support::backendStandIn().clearRequests(); }

    // One "availableFeatures" piece per key: partly filled by an earlier puller with "changeBuild"
    // unless the key is in `untouched`.
    void pull(const std::vector<std::string>& keys, RecordingPullerListener& listener,
              const std::vector<std::string>& untouched = {})
    {
        GamePiecesCollection collection;
        for (const auto& key : keys) {
            auto piece = std::make_unique<AvailableFeaturesGamePiece>(GameReleaseKey(key));
            if (std::find(untouched.begin(), untouched.end(), key) == untouched.end()) {
                piece->setValue(AvailableFeatures::ChangeBuild);
            }
            collection.add(std::move(piece));
        }
        RemoteConfigPiecesPuller puller(abortSignal, environment, session());
        puller.getDataFor(collection, listener);
    }

    static std::size_t requests() { return test_support::backendStandIn().requests().size(); }

    environment_test::StandInAvailableOperationsEnvironment environment;
    RemoteConfigRoutes routes{test_support::backendStandIn()};
    fundamentals::AbortSignal abortSignal;
};

TEST_F(RemoteConfigPiecesPullerTest, AGameWithoutBuildInformationIsSealedAsItIsAndAskedForOnceARun)
{
    // The product is remembered for the whole run: no other test may ask for it.
    const service_library::LogCapture capture;
    RecordingPullerListener listener;
    pull({"qov_21"}, listener);

    EXPECT_EQ(listener.reports.at("qov_21 availableFeatures"), R"(filled {"availableFeatures":["changeBuild"]})");
    EXPECT_EQ(capture.count("Failed to retrieve latest product info for '21'. The game is probably not supported on "
                            "this OS. Will seal the game piece and return as-is. Error: "),
              1u);
    const std::size_t asked = requests();
    EXPECT_GE(asked, 1u);

    RecordingPullerListener again;
    pull({"qov_21"}, again);
    EXPECT_EQ(again.reports.at("qov_21 availableFeatures"), R"(filled {"availableFeatures":["changeBuild"]})");
    EXPECT_EQ(requests(), asked);
    EXPECT_EQ(capture.count("Failed to retrieve latest product info for '21'."), 1u);
}

TEST_F(RemoteConfigPiecesPullerTest, AFailureWhileAbortedIsNotRemembered)
{
    // The product is remembered for the whole run: no other test may ask for it.
    fundamentals::AbortSignal aborted;
    aborted.signal(fundamentals::AbortReason::ClientShutdown);
    GamePiecesCollection collection;
    auto piece = std::make_unique<AvailableFeaturesGamePiece>(GameReleaseKey("qov_22"));
    piece->setValue(AvailableFeatures::ChangeBuild);
    collection.add(std::move(piece));
    RemoteConfigPiecesPuller abortedPuller(aborted, environment, session());
    RecordingPullerListener abortedListener;
    abortedPuller.getDataFor(collection, abortedListener);
    const std::size_t before = requests();

    // A shut-down says nothing of the game: the next request asks again.
    const service_library::LogCapture capture;
    RecordingPullerListener listener;
    pull({"qov_22"}, listener);
    EXPECT_EQ(listener.reports.at("qov_22 availableFeatures"), R"(filled {"availableFeatures":["changeBuild"]})");
    EXPECT_GT(requests(), before);
    EXPECT_EQ(capture.count("Failed to retrieve latest product info for '22'."), 1u);
}

TEST_F(RemoteConfigPiecesPullerTest, TheConfigurationOfTheGamesCredentialsAddsItsFeaturesAndIsStored)
{
    const fundamentals::ProductId product("13");
    session() << website_data::ProductAuthorization(product, "sdk-client", remoteConfigSecret,
                                                    std::chrono::system_clock::now());
    routes.setProductDocument(RemoteConfigRoutes::ProductDocument::MacOverlay);
    const service_library::LogCapture capture(8, {"HttpTraffic", "Security", "GamePieces"});
    RecordingPullerListener listener;
    // Pieces of other platforms and pieces no earlier puller touched are not this puller's.
    pull({"qov_13", "steam_4", "qov_15"}, listener, {"qov_15"});

    EXPECT_EQ(listener.reports,
              (std::map<std::string, std::string>{
                  {"qov_13 availableFeatures", R"(filled {"availableFeatures":["overlay","changeBuild"]})"},
                  {"qov_15 availableFeatures", "unfilled"},
                  {"steam_4 availableFeatures", "unfilled"},
              }));
    EXPECT_EQ(test_support::backendStandIn()
                  .requestsTo(std::string(RemoteConfigRoutes::productPathPrefix) + "sdk-client")
                  .size(),
              1u);
    product_management::ProductConfiguration stored(product);
    session() >> stored;
    EXPECT_TRUE(stored.isOverlaySupported());
    for (const std::string& line : capture.lines()) {
        EXPECT_EQ(line.find(remoteConfigSecret), std::string::npos) << line;
    }
}

TEST_F(RemoteConfigPiecesPullerTest, AFailedConfigurationFetchStillSealsTheKnownFeatures)
{
    session() << website_data::ProductAuthorization(fundamentals::ProductId("16"), "sdk-client", remoteConfigSecret,
                                                    std::chrono::system_clock::now());
    routes.setProductDocument(RemoteConfigRoutes::ProductDocument::ServerError);
    const service_library::LogCapture capture(8, {"HttpTraffic", "Security", "GamePieces"});
    RecordingPullerListener listener;
    pull({"qov_16", "qov_17"}, listener);

    EXPECT_EQ(listener.reports.at("qov_16 availableFeatures"), R"(filled {"availableFeatures":["changeBuild"]})");
    EXPECT_EQ(capture.count("Failed to fill 'availableFeatures' piece for GRK 'qov_16': "), 1u);
    // The walk goes on after the failed piece.
    EXPECT_EQ(listener.reports.at("qov_17 availableFeatures"), R"(filled {"availableFeatures":["changeBuild"]})");
    for (const std::string& line : capture.lines()) {
        EXPECT_EQ(line.find(remoteConfigSecret), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace tolvan::user_library::internals
