#include "frontend_communication/GameMessageSender.h"

#include "communication/Actions.h"
#include "content_system/BuildPreviewActions.h"
#include "content_system/BuildsList.h"
#include "frontend_communication/ShowGameViewAction.h"
#include "frontend_communication/tests/FrontendTestSupport.h"
#include "games_db/GamesDbGame.h"
#include "games_db/UserLibraryImage.h"
#include "service_message_interchange/CloudSyncDialogs.h"
#include "user_library/GamesRequestActions.h"
#include "user_library/PlayTaskActions.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace tolvan::frontend_communication {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::Optional;
using games_db::GamesDbGame;
using games_db::GamesDbObject;
using service_message_interchange::CloudSyncContext;
using service_message_interchange::ConflictDetails;
using service_message_interchange::QuotaExceededDetails;
using service_message_interchange::ShowCloudSyncQuotaExceededAction;
using testing_support::actionMaker;
using testing_support::ActionMessageRow;
using testing_support::FrontendFixture;

const GameReleaseKey gameKey("qov_1207");

class GameSenderTest : public ::testing::Test, public FrontendFixture {
protected:
    static Poco::JSON::Object::Ptr argumentsOf(const std::string& text)
    {
        return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>()->getObject("Arguments");
    }

    GameMessageSender sender{page};
};

class GameMessageTest : public GameSenderTest, public ::testing::WithParamInterface<ActionMessageRow> {};

TEST_P(GameMessageTest, BecomesItsMessage)
{
    EXPECT_EQ(onlyMessageOf(GetParam().make()), GetParam().expected);
}

using GameUpdateState = communication::internals::SendGameUpdateStateChangedActionBase::GameUpdateState;

INSTANTIATE_TEST_SUITE_P(
    Actions, GameMessageTest,
    ::testing::Values(
        // No particular tab and the activity feed both open the activity tab.
        ActionMessageRow{"GameViewNoTab", actionMaker<ShowGameViewAction>(gameKey, GameViewTabId::Activity),
                         R"({"Arguments":{"GameReleaseKey":"qov_1207","TabId":"activity"},"Command":"ShowGameView"})"},
        ActionMessageRow{"GameViewActivity", actionMaker<ShowGameViewAction>(gameKey, GameViewTabId::ActivityFeed),
                         R"({"Arguments":{"GameReleaseKey":"qov_1207","TabId":"activity"},"Command":"ShowGameView"})"},
        ActionMessageRow{"GameViewShortcuts", actionMaker<ShowGameViewAction>(gameKey, GameViewTabId::Shortcuts),
                         R"({"Arguments":{"GameReleaseKey":"qov_1207","TabId":"shortcuts"},"Command":"ShowGameView"})"},
        ActionMessageRow{"ConflictWithDetails",
                         actionMaker<service_message_interchange::ShowCloudSyncConflictAction>(
                             gameKey, Optional<ConflictDetails>(ConflictDetails{4000000000U, 17})),
                         R"({"Arguments":{"CloudModifiedDate":17,"GameIcon":"","GameId":"1207","GameTitle":"",)"
                         R"("LocalModifiedDate":4000000000},"Command":"CloudSyncConflict"})"},
        ActionMessageRow{
            "ConflictWithoutDetails",
            actionMaker<service_message_interchange::ShowCloudSyncConflictAction>(gameKey, Optional<ConflictDetails>()),
            R"({"Arguments":{"CloudModifiedDate":null,"GameIcon":"","GameId":"1207","GameTitle":"",)"
            R"("LocalModifiedDate":null},"Command":"CloudSyncConflict"})"},
        ActionMessageRow{"CloudSyncFinished", actionMaker<communication::SendCloudSyncFinishAction>(gameKey),
                         R"({"Arguments":{"ProductId":"1207"},"Command":"CloudSyncFinished"})"},
        ActionMessageRow{"CloudSyncUpdate", actionMaker<communication::SendCloudSyncUpdateAction>(gameKey, 4294967295U),
                         R"({"Arguments":{"ProductId":"1207","Progress":4294967295},"Command":"CloudSyncUpdate"})"},
        ActionMessageRow{"EulaScreen", actionMaker<communication::ShowEulaScreenAction>(gameKey),
                         R"({"Arguments":{"GameReleaseKey":"qov_1207"},"Command":"OpenEulaScreen"})"},
        ActionMessageRow{"InstallationScreen", actionMaker<communication::ShowInstallationScreenAction>(gameKey),
                         R"({"Arguments":{"GameReleaseKey":"qov_1207"},"Command":"OpenInstallationScreen"})"},
        ActionMessageRow{
            "PrivateChannelPassword",
            actionMaker<communication::SendPrivateChannelPasswordStatusAction>(gameKey, std::string("invalid")),
            R"({"Arguments":{"productId":"1207","status":"invalid"},"Command":"PrivateChannelPasswordStatus"})"},
        ActionMessageRow{"GameSessionFinished",
                         actionMaker<communication::SendGameSessionFinishedAction>(gameKey, -2LL),
                         R"({"Arguments":{"GameReleaseKey":"qov_1207","Minutes":-2},"Command":"GameSessionFinished"})"},
        ActionMessageRow{"GameSessionStarted", actionMaker<communication::SendGameSessionAction>(gameKey, true),
                         R"({"Arguments":{"GameReleaseKey":"qov_1207","State":true},"Command":"GamePlayingState"})"},
        ActionMessageRow{"GameSessionEnded", actionMaker<communication::SendGameSessionAction>(gameKey, false),
                         R"({"Arguments":{"GameReleaseKey":"qov_1207","State":false},"Command":"GamePlayingState"})"},
        ActionMessageRow{"UpdateCheck",
                         actionMaker<communication::SendGameUpdateStateChangedAction>(
                             gameKey, GameUpdateState::FinishedUpdateAvailable),
                         R"({"Arguments":{"gameReleaseKey":"qov_1207","state":"finishedUpdateAvailable"},)"
                         R"("Command":"GameUpdateStateChange"})"},
        ActionMessageRow{
            "ExecutableChosen",
            actionMaker<user_library::ExecutableSelectedAction>(gameKey, 3U, Optional<std::string>("/a/b \"c\"")),
            R"({"Arguments":{"executablePath":"/a/b \"c\"","gameReleaseKey":"qov_1207","playTaskId":3},)"
            R"("Command":"ExecutableSelected"})"},
        ActionMessageRow{"ExecutableCancelled",
                         actionMaker<user_library::ExecutableSelectedAction>(gameKey, 0U, Optional<std::string>()),
                         R"({"Arguments":{"executablePath":null,"gameReleaseKey":"qov_1207","playTaskId":0},)"
                         R"("Command":"ExecutableSelected"})"},
        // The count of found games stays in the core.
        ActionMessageRow{"ScanAndImport",
                         actionMaker<communication::ScanAndImportStateChangeAction>(
                             communication::ScanAndImportState::Success, Optional<std::uint32_t>(12U)),
                         R"({"Arguments":{"state":"success"},"Command":"ScanAndImportStateChange"})"}),
    [](const ::testing::TestParamInfo<ActionMessageRow>& info) { return std::string(info.param.name); });

TEST_F(GameSenderTest, ATabOutsideTheTableThrowsOutOfTheVisit)
{
    const ShowGameViewAction action(gameKey, static_cast<GameViewTabId>(7));
    EXPECT_THROW(sender.handleAction(action), std::logic_error);
    EXPECT_TRUE(page.messages.empty());
}

ShowCloudSyncQuotaExceededAction::TimePoint secondsSinceEpoch(std::int64_t seconds)
{
    return ShowCloudSyncQuotaExceededAction::TimePoint(std::chrono::seconds(seconds));
}

TEST_F(GameSenderTest, AQuotaReportIsNamedByItsContext)
{
    EXPECT_EQ(onlyMessageOf(std::make_unique<ShowCloudSyncQuotaExceededAction>(
                  gameKey, CloudSyncContext::Retry, Optional(secondsSinceEpoch(1700000000)),
                  Optional(QuotaExceededDetails{100, 60, 50, 9}))),
              R"({"Arguments":{"cloudBytes":100,"gameIcon":"","gameId":"1207","gameTitle":"",)"
              R"("lastSuccessfulSyncDate":1700000000,"localBytes":110},)"
              R"("Command":"CloudSyncQuotaExceededOnStopPlaying"})");
    EXPECT_EQ(onlyMessageOf(std::make_unique<ShowCloudSyncQuotaExceededAction>(
                  gameKey, CloudSyncContext::GameStart, Optional<ShowCloudSyncQuotaExceededAction::TimePoint>(),
                  Optional<QuotaExceededDetails>())),
              R"({"Arguments":{"cloudBytes":null,"gameIcon":"","gameId":"1207","gameTitle":"",)"
              R"("lastSuccessfulSyncDate":null,"localBytes":null},)"
              R"("Command":"CloudSyncQuotaExceededOnStartPlaying"})");
    const struct {
        CloudSyncContext context;
        const char* name;
    } named[] = {{CloudSyncContext::GameEnd, "\"CloudSyncQuotaExceededOnStopPlaying\""},
                 {CloudSyncContext::Uninstall, "\"CloudSyncQuotaExceededOnUninstall\""}};
    for (const auto& row : named) {
        const auto text = onlyMessageOf(std::make_unique<ShowCloudSyncQuotaExceededAction>(
            gameKey, row.context, Optional<ShowCloudSyncQuotaExceededAction::TimePoint>(),
            Optional<QuotaExceededDetails>()));
        EXPECT_NE(text.find(row.name), std::string::npos) << text;
    }
    EXPECT_FALSE(log.contains("Quota exceeded error should not happen"));
}

TEST_F(GameSenderTest, AQuotaReportInAContextWithoutADialogOnlyLogs)
{
    const struct {
        int context;
        const char* line;
    } rows[] = {{2, "Quota exceeded error should not happen for cloud sync context: 2"},
                {4, "Quota exceeded error should not happen for cloud sync context: 4"},
                {5, "Quota exceeded error should not happen for cloud sync context: 5"},
                {6, "Quota exceeded error should not happen for cloud sync context: 6"},
                {8, "Unrecognized cloud sync context: 8"}};
    for (const auto& row : rows) {
        publish(std::make_unique<ShowCloudSyncQuotaExceededAction>(gameKey, static_cast<CloudSyncContext>(row.context),
                                                                   Optional(secondsSinceEpoch(1)),
                                                                   Optional(QuotaExceededDetails{1, 2, 3, 4})));
        EXPECT_TRUE(log.contains(row.line)) << row.line;
    }
    EXPECT_TRUE(page.messages.empty());
}

TEST_F(GameSenderTest, ABuildPreviewListsLanguagesInOrderAndDlcs)
{
    EXPECT_EQ(onlyMessageOf(std::make_unique<content_system::SendBuildPreviewDataAction>(
                  gameKey, Optional<std::uint64_t>(18446744073709551615ULL), Optional<std::string>("beta"),
                  Optional<std::string>("p\"w"), true,
                  std::set<fundamentals::language::Language>{fundamentals::language::Language("en-US"),
                                                             fundamentals::language::Language("de-DE")},
                  std::vector<GameReleaseKey>{GameReleaseKey("qov_2"), GameReleaseKey("qov_1")})),
              onlyMessageOf(std::make_unique<content_system::SendBuildPreviewDataAction>(
                  gameKey, Optional<std::uint64_t>(18446744073709551615ULL), Optional<std::string>("beta"),
                  Optional<std::string>("p\"w"), true,
                  std::set<fundamentals::language::Language>{fundamentals::language::Language("de-DE"),
                                                             fundamentals::language::Language("en-US")},
                  std::vector<GameReleaseKey>{GameReleaseKey("qov_2"), GameReleaseKey("qov_1")})));
    const auto arguments = argumentsOf(page.messages.front());
    EXPECT_EQ(arguments->getValue<std::string>("buildId"), "18446744073709551615");
    EXPECT_EQ(arguments->getValue<std::string>("branch"), "beta");
    EXPECT_EQ(arguments->getValue<std::string>("branchPassword"), "p\"w");
    EXPECT_EQ(arguments->getValue<std::string>("gameReleaseKey"), "qov_1207");
    const auto languages = arguments->getObject("availableLanguages");
    EXPECT_TRUE(languages->getValue<bool>("inGame"));
    ASSERT_EQ(languages->getArray("languages")->size(), 2U);
    const auto dlcs = arguments->getArray("dlcs");
    ASSERT_EQ(dlcs->size(), 2U);
    EXPECT_EQ(dlcs->getElement<std::string>(0), "qov_2");
    EXPECT_EQ(dlcs->getElement<std::string>(1), "qov_1");

    EXPECT_EQ(onlyMessageOf(std::make_unique<content_system::SendBuildPreviewDataAction>(
                  gameKey, Optional<std::uint64_t>(), Optional<std::string>(), Optional<std::string>(), false,
                  std::set<fundamentals::language::Language>{}, std::vector<GameReleaseKey>{})),
              R"({"Arguments":{"availableLanguages":{"inGame":false,"languages":[  ]},"branch":null,)"
              R"("branchPassword":null,"buildId":null,"dlcs":[  ],"gameReleaseKey":"qov_1207"},)"
              R"("Command":"BuildPreviewData"})");
}

// One build of the builds-list answer with the further fields.
std::string buildsListItem(const std::string& fields)
{
    return R"({"product_id": "1207", "version_name": "v \"1\"", "generation": 2, "urls": [{"endpoint_name": "one", )"
           R"("priority": 1, "url_format": "https://one.cdn/m", "parameters": {}, "max_fails": 3, )"
           R"("fallback_only": false, "supports_generation": [2]}], )" +
           fields + "}";
}

content_system::BuildsList buildsListOf(const std::string& items, bool hasPrivateBranches)
{
    const std::string text = std::string(R"({"total_count": 2, "has_private_branches": )") +
                             (hasPrivateBranches ? "true" : "false") + R"(, "items": [)" + items + "]}";
    const auto object = Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
    return content_system::BuildsList(fundamentals::ProductId("1207"),
                                      std::make_shared<const Poco::JSON::Object>(*object), text,
                                      fundamentals::chrono_algorithms::EpochMicroseconds());
}

TEST_F(GameSenderTest, ABuildsListGivesEachBuildWithItsPublicationSecond)
{
    const auto list = buildsListOf(buildsListItem(R"("build_id": 9007199254740993, "public": false, "branch": "beta", )"
                                                  R"("date_published": "1970-01-01T00:00:01.999Z")") +
                                       ", " + buildsListItem(R"("build_id": 2, "public": true)"),
                                   true);
    EXPECT_EQ(
        onlyMessageOf(std::make_unique<content_system::SendBuildsListPreviewDataAction>(Optional<std::string>(), list)),
        R"({"Arguments":{"branchPassword":null,"builds":[ )"
        R"({"branch":"beta","buildId":"9007199254740993","datePublished":1,"isPublic":false,)"
        R"("versionName":"v \"1\""}, )"
        R"({"branch":null,"buildId":"2","datePublished":null,"isPublic":true,"versionName":"v \"1\""} ],)"
        R"("gameReleaseKey":"qov_1207","hasPrivateBranches":true},"Command":"BuildsListPreviewData"})");
}

// A game of the games database with every field the details object shows.
GamesDbGame fullGame(const std::string& id)
{
    GamesDbGame game;
    game.setBackendId(games_db_data::GameId(id));
    game.setTitle(std::string("Tolvan"));
    game.setFirstTimePublishedDate(GamesDbObject::TimePoint(std::chrono::seconds(1600000000)));
    game.setGenres({"rpg"});
    game.setVerticalCover(games_db::UserLibraryImage("https://i/{formatter}.jpg", "vertical_cover"));
    game.setIsVisibleInLibrary(true);
    game.setParentId(GamesDbGame::ParentId(GamesDbObject::FieldState::HasValue, games_db_data::GameId("7")));
    return game;
}

TEST_F(GameSenderTest, GamesByIdGiveOneMemberPerIdAndNullForTheUnshowable)
{
    GamesDbGame untitled;
    untitled.setBackendId(games_db_data::GameId("1"));
    user_library::SendGamesDataByIdAction::GamesById games;
    games.emplace(games_db_data::GameId("1"), Optional(untitled));
    games.emplace(games_db_data::GameId("2"), Optional<GamesDbGame>());
    games.emplace(games_db_data::GameId("3"), Optional(fullGame("3")));
    const auto text = onlyMessageOf(std::make_unique<user_library::SendGamesDataByIdAction>(games));
    EXPECT_EQ(text, R"({"Arguments":{"1":null,"2":null,"3":{"genericReleaseKey":"generic_3","genres":[ "rpg" ],)"
                    R"("isDlc":true,"isVisibleInLibrary":true,"releaseDate":1600000000,"releases":[  ],)"
                    R"("squareIconUrlTemplate":null,"title":"Tolvan",)"
                    R"("verticalCoverUrlTemplate":"https://i/{formatter}.jpg"}},"Command":"GamesDataById"})");
    EXPECT_TRUE(log.contains("Skipping 1 game when creating details for frontend as it doesn't have a title."));
}

TEST_F(GameSenderTest, GamesForAQuerySkipThoseWithoutIdOrTitle)
{
    GamesDbGame withoutId = fullGame("4");
    withoutId.setBackendId(Optional<games_db_data::GameId>());
    GamesDbGame topLevel = fullGame("5");
    topLevel.setParentId(GamesDbGame::ParentId(GamesDbObject::FieldState::Null, Optional<games_db_data::GameId>()));
    topLevel.setDevelopers({"Studio"});
    const auto text = onlyMessageOf(std::make_unique<user_library::SendGamesDataForQueryAction>(
        "tol", std::vector<GamesDbGame>{withoutId, topLevel}));
    const auto arguments = argumentsOf(text);
    EXPECT_EQ(arguments->getValue<std::string>("queryTitle"), "tol");
    const auto found = arguments->getArray("gamesData");
    ASSERT_EQ(found->size(), 1U);
    EXPECT_EQ(found->getObject(0)->getValue<std::string>("gameId"), "5");
    const auto data = found->getObject(0)->getObject("data");
    EXPECT_FALSE(data->getValue<bool>("isDlc"));
    EXPECT_EQ(data->getArray("developers")->getElement<std::string>(0), "Studio");
    EXPECT_TRUE(log.contains("Skipping game when creating details for frontend as it doesn't have a backend id."));
    EXPECT_EQ(
        onlyMessageOf(std::make_unique<user_library::SendGamesDataForQueryAction>("none", std::vector<GamesDbGame>{})),
        R"({"Arguments":{"gamesData":[  ],"queryTitle":"none"},"Command":"GamesDataForQuery"})");
}

TEST_F(GameSenderTest, BackendTextsReadBackUnchangedFromTheMessage)
{
    const std::string awkward = std::string("a\"b\\c\n\t\x01") + "}{\"x\":1,";
    GamesDbGame game = fullGame("6");
    game.setTitle(awkward);
    game.setDevelopers({awkward, "\\"});
    game.setGenres({std::string("\x1f", 1)});
    user_library::SendGamesDataByIdAction::GamesById games;
    games.emplace(games_db_data::GameId("6"), Optional(game));
    const auto text = onlyMessageOf(std::make_unique<user_library::SendGamesDataByIdAction>(games));
    const auto details = argumentsOf(text)->getObject("6");
    ASSERT_TRUE(details);
    EXPECT_EQ(details->getValue<std::string>("title"), awkward);
    EXPECT_EQ(details->getArray("developers")->getElement<std::string>(0), awkward);
    EXPECT_EQ(details->getArray("developers")->getElement<std::string>(1), "\\");
    EXPECT_EQ(details->getArray("genres")->getElement<std::string>(0), std::string("\x1f", 1));
}

TEST_F(GameSenderTest, EachWindowsSenderSendsItsOwnCopyWhileItLives)
{
    testing_support::RecordingPage otherPage;
    auto otherSender = std::make_unique<GameMessageSender>(otherPage);
    publish(std::make_unique<communication::ShowEulaScreenAction>(gameKey));
    ASSERT_EQ(page.messages.size(), 1U);
    ASSERT_EQ(otherPage.messages.size(), 1U);
    EXPECT_EQ(page.messages.front(), otherPage.messages.front());
    otherSender.reset();
    publish(std::make_unique<communication::ShowInstallationScreenAction>(gameKey));
    EXPECT_EQ(page.messages.size(), 2U);
    EXPECT_EQ(otherPage.messages.size(), 1U);
}

}  // namespace
}  // namespace tolvan::frontend_communication
