#include "user_library/internals/PullerEnvironment.h"
#include "error_handling/TracedError.h"
#include "external_platforms_fundamentals/PlatformInterface.h"
#include "fundamentals/Language.h"
#include "product_management/InstalledProduct.h"
#include "scheduling/OperationExecutor.h"
#include "sql_fundamentals/LibraryRelease.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/UnusedRequestSender.h"
#include "user_library/internals/AvailableOperationsCheckerExternal.h"
#include "user_library/internals/GamePieceFactory.h"
#include "user_library/internals/GamePieceSynthesizer.h"
#include "user_library/internals/PiecesByPuller.h"
#include "user_library/internals/QueryPiecesPullerEnvironment.h"
#include "user_library/tests/PullerEnvironmentFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using namespace environment_test;  // NOLINT: the fakes of this test

const fundamentals::GameReleaseKey environmentTestKey("epic_fortnite");

// The services of a game environment, with the language, locale and user the test changes.
struct EnvironmentTestServices {
    FakeSubSystemController subSystems;
    test_support::UnusedRequestSender sender;
    FakeGameTracker tracker;
    FakeWebCacheDownloader downloader{"/web cache root"};
    scheduling::OperationExecutor executor{"environment test", 1};
    FakeCloudSavesSynchronizer cloudSaves;
    FakeOnlineState onlineState;
    FakeJobStateMonitor jobs;
    GamePieceFactory factory;
    GamePieceSynthesizer synthesizer{synthesizedPiecesByPullerType(), factory};
    std::atomic<unsigned long long> userId{7};
    std::atomic<bool> storeLocaleKnown{false};

    PullerEnvironment
    environment(fundamentals::Optional<external_platforms::ExternalPlatformsControllerInterface&> controller)
    {
        return PullerEnvironment(
            subSystems, sender, controller, [] { return std::vector<product_management::InstalledProduct>(); },
            [] { return true; }, tracker, downloader, executor, cloudSaves, onlineState,
            [this] { return userId.load(); }, jobs, synthesizer,
            [] { return fundamentals::language::defaultClientLanguage; },
            [this]() -> fundamentals::Optional<website_data::StoreLocale> {
                if (!storeLocaleKnown) {
                    return fundamentals::nullOpt;
                }
                return website_data::StoreLocale{website_data::CountryCode("PL"), website_data::CurrencyCode("PLN")};
            });
    }
};

TEST(PullerEnvironment, HandsOutTheGivenServicesAndFunctionsThatYieldCurrentValues)
{
    EnvironmentTestServices services;
    FakeExternalPlatformsController controller;
    controller.addPlatform(fundamentals::SupportedPlatform("epic"),
                           std::make_shared<FakePlatform>(
                               static_cast<std::uint32_t>(external_platforms_fundamentals::Feature::ImportLocalSize)),
                           "epic-plugin");
    PullerEnvironment environment = services.environment(controller);
    const PullerEnvironmentInterface& reader = environment;

    EXPECT_EQ(&environment.sender(), &services.sender);
    EXPECT_EQ(&environment.onlineState(), &services.onlineState);
    EXPECT_EQ(&environment.subSystemController(), &services.subSystems);
    EXPECT_EQ(&reader.gameTracker(), &services.tracker);
    EXPECT_EQ(&environment.cloudSavesSynchronizer(), &services.cloudSaves);
    EXPECT_EQ(&environment.jobStateMonitor(), &services.jobs);
    EXPECT_EQ(&environment.gamePieceSynthesizer(), &services.synthesizer);
    EXPECT_EQ(environment.productImages().webCacheRootPath(), "/web cache root");
    EXPECT_TRUE(environment.installedProductsFiller()().empty());
    EXPECT_TRUE(environment.autoUpdatesEnabledFiller()());
    EXPECT_EQ(reader.clientLanguage()(), fundamentals::language::defaultClientLanguage);

    // The functions are asked again whenever a puller needs the value.
    const auto userId = environment.userIdProvider();
    const auto storeLocale = reader.storeLocaleProvider();
    EXPECT_EQ(userId(), 7U);
    EXPECT_FALSE(storeLocale().hasValue()) << "no store locale yet";
    services.userId = 8;
    services.storeLocaleKnown = true;
    EXPECT_EQ(userId(), 8U);
    ASSERT_TRUE(storeLocale().hasValue());
    EXPECT_EQ(storeLocale()->currency.str(), "PLN");

    services.tracker.setGameTime({{environmentTestKey, std::chrono::minutes(12)}});
    EXPECT_EQ(reader.gameTracker().gameTime().at(environmentTestKey), std::chrono::minutes(12));

    const auto platforms = reader.externalPlatformsController();
    ASSERT_TRUE(platforms.hasValue());
    EXPECT_EQ(&*platforms, &controller);
    const auto epic = platforms->platform(fundamentals::SupportedPlatform("epic")).lock();
    ASSERT_NE(epic, nullptr);
    EXPECT_TRUE(epic->hasFeature(external_platforms_fundamentals::Feature::ImportLocalSize));
    EXPECT_FALSE(epic->hasFeature(external_platforms_fundamentals::Feature::ImportInstalledGames));
    EXPECT_TRUE(platforms->platform(fundamentals::SupportedPlatform("xboxone")).expired());
}

TEST(PullerEnvironment, WithoutOtherPlatformsTheControllerIsEmpty)
{
    EnvironmentTestServices services;
    const PullerEnvironment environment = services.environment(fundamentals::nullOpt);
    EXPECT_FALSE(environment.externalPlatformsController().hasValue());
}

TEST(PullerEnvironment, LanguageAndStoreLocaleFunctionsMustNotBeEmpty)
{
    test_support::UnusedRequestSender sender;
    FakeOnlineState onlineState;
    const std::function<fundamentals::language::Language()> noLanguage;
    const std::function<fundamentals::Optional<website_data::StoreLocale>()> noLocale;
    const auto language = [] { return fundamentals::language::defaultClientLanguage; };
    const auto locale = [] { return fundamentals::Optional<website_data::StoreLocale>(); };
    const auto user = [] { return 3ULL; };
    EXPECT_THROW(QueryPiecesPullerEnvironment(sender, onlineState, user, noLanguage, locale),
                 error_handling::TracedError);
    EXPECT_THROW(QueryPiecesPullerEnvironment(sender, onlineState, user, language, noLocale),
                 error_handling::TracedError);

    QueryPiecesPullerEnvironment environment(sender, onlineState, user, language, locale);
    EXPECT_EQ(&environment.sender(), &sender);
    EXPECT_EQ(&environment.onlineState(), &onlineState);
    EXPECT_EQ(environment.userIdProvider()(), 3U);
    EXPECT_FALSE(environment.storeLocaleProvider()().hasValue());
}

class PullerEnvironmentOwnershipTest : public test_support::MainDatabaseTest {};

TEST_F(PullerEnvironmentOwnershipTest, TheOwnedReleasesAreTheUsersLibraryInTheMainDatabase)
{
    using fundamentals::GameReleaseKey;
    sql_fundamentals::storeLibraryReleases(session(), 7, {GameReleaseKey("steam_4"), GameReleaseKey("generic_7")});
    sql_fundamentals::storeLibraryReleases(session(), 8, {GameReleaseKey("qov_1")});
    reopenDatabase();
    EnvironmentTestServices services;
    PullerEnvironment environment = services.environment(fundamentals::nullOpt);

    const auto owned = environment.ownedProductsFiller();
    auto seven = owned(7);
    std::sort(seven.begin(), seven.end());
    EXPECT_EQ(seven, (std::vector<GameReleaseKey>{GameReleaseKey("generic_7"), GameReleaseKey("steam_4")}));
    EXPECT_EQ(owned(8), std::vector<GameReleaseKey>{GameReleaseKey("qov_1")});
    EXPECT_TRUE(owned(9).empty());
    EXPECT_TRUE(owned(0).empty());

    // The generic checks ask it for the signed-in user, while their own session reads beside it.
    const fundamentals::AbortSignal abortSignal;
    AvailableOperationsCheckerGeneric inLibrary(GameReleaseKey("generic_7"), abortSignal, session(), environment);
    const auto outcome = inLibrary.checkAll();
    EXPECT_EQ(outcome.second.at(product_management::AvailableOperations::addToLibrary),
              UnavailableOperationReason::IsOwned);
    services.userId = 8;
    AvailableOperationsCheckerGeneric ofAnotherUser(GameReleaseKey("generic_7"), abortSignal, session(), environment);
    const auto addToLibrary = product_management::AvailableOperations::addToLibrary;
    EXPECT_EQ(ofAnotherUser.checkAll().first & addToLibrary, addToLibrary);
}

}  // namespace
}  // namespace tolvan::user_library::internals
