#include "communication/ActionVisitor.h"
#include "communication/Actions.h"

#include <gtest/gtest.h>

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <QTime>

#include <limits>
#include <sstream>
#include <stdexcept>

namespace tolvan::communication {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::Optional;

// Member order is not part of what the pages rely on: objects are compared by their sorted text.
std::string catalogueSortedJson(const Poco::JSON::Object& object)
{
    std::ostringstream text;
    object.stringify(text);
    Poco::JSON::Parser parser;
    std::ostringstream sorted;
    parser.parse(text.str()).extract<Poco::JSON::Object::Ptr>()->stringify(sorted);
    return sorted.str();
}

std::string catalogueSortedJson(const std::string& json)
{
    Poco::JSON::Parser parser;
    return catalogueSortedJson(*parser.parse(json).extract<Poco::JSON::Object::Ptr>());
}

struct CommandArgumentsCase {
    std::string name;
    std::function<std::pair<std::string, Poco::JSON::Object>()> make;
    std::string command;
    std::string arguments;
};

class ActionCatalogueCommandArguments : public testing::TestWithParam<CommandArgumentsCase> {};

TEST_P(ActionCatalogueCommandArguments, NameTheCommandAndRepeatItsArguments)
{
    const auto [command, arguments] = GetParam().make();
    EXPECT_EQ(command, GetParam().command);
    EXPECT_EQ(catalogueSortedJson(arguments), catalogueSortedJson(GetParam().arguments));
}

INSTANTIATE_TEST_SUITE_P(
    , ActionCatalogueCommandArguments,
    testing::Values(
        CommandArgumentsCase{
            "preview build without fields",
            [] {
                const PreviewBuildAction action(GameReleaseKey("qov_1207658924"), {}, {}, {});
                return std::pair{PreviewBuildAction::frontendCommandName(), action.frontendCommandArguments()};
            },
            "PreviewBuild",
            R"({"gameReleaseKey": "qov_1207658924", "buildId": null, "branch": null,
                                 "branchPassword": null})"},
        CommandArgumentsCase{
            "preview build with the largest build id",
            [] {
                const PreviewBuildAction action(GameReleaseKey("qov_1"), std::numeric_limits<std::uint64_t>::max(),
                                                std::string("beta"), std::string("secret"));
                return std::pair{PreviewBuildAction::frontendCommandName(), action.frontendCommandArguments()};
            },
            "PreviewBuild",
            R"({"gameReleaseKey": "qov_1", "buildId": "18446744073709551615", "branch": "beta",
                                 "branchPassword": "secret"})"},
        CommandArgumentsCase{
            "preview builds list",
            [] {
                const PreviewBuildsListAction action(GameReleaseKey("qov_2"), std::string("pw"));
                return std::pair{PreviewBuildsListAction::frontendCommandName(), action.frontendCommandArguments()};
            },
            "PreviewBuildsList", R"({"gameReleaseKey": "qov_2", "branchPassword": "pw"})"},
        CommandArgumentsCase{
            "preview builds list without password",
            [] {
                const PreviewBuildsListAction action(GameReleaseKey("qov_2"), {});
                return std::pair{PreviewBuildsListAction::frontendCommandName(), action.frontendCommandArguments()};
            },
            "PreviewBuildsList", R"({"gameReleaseKey": "qov_2", "branchPassword": null})"},
        CommandArgumentsCase{"friends' recent play sessions",
                             [] {
                                 const RetrieveFriendsRecentPlaySessionsAction action;
                                 return std::pair{RetrieveFriendsRecentPlaySessionsAction::frontendCommandName(),
                                                  action.frontendCommandArguments()};
                             },
                             "FriendsRecentPlaySessions", "{}"}));

template <typename T>
std::unique_ptr<T> catalogueCloneOf(const T& action)
{
    auto copy = action.clone();
    auto* typed = dynamic_cast<T*>(copy.get());
    EXPECT_NE(typed, nullptr);
    copy.release();
    return std::unique_ptr<T>(typed);
}

TEST(ActionCatalogueTest, ClonesCopyEveryFieldAndOwnTheirContainers)
{
    auto launch = std::make_unique<LaunchPlayTaskAction>(GameReleaseKey("qov_3"), Optional<fundamentals::PlayTaskId>(),
                                                         Optional<std::string>());
    EXPECT_FALSE(catalogueCloneOf(*launch)->playTaskId().hasValue());
    const LaunchPlayTaskAction withId(GameReleaseKey("qov_3"), fundamentals::PlayTaskId(4), std::string("options"));
    const auto withIdClone = catalogueCloneOf(withId);
    EXPECT_EQ(withIdClone->playTaskId()->value(), 4U);
    EXPECT_EQ(*withIdClone->launchOptions(), "options");
    EXPECT_EQ(withIdClone->key(), GameReleaseKey("qov_3"));

    auto installed = std::make_unique<NotifyGameInstalledAction>(
        GameReleaseKey("qov_5"), GameReleaseKeys{GameReleaseKey("qov_5"), GameReleaseKey("qov_6")});
    const auto installedClone = catalogueCloneOf(*installed);
    EXPECT_NE(installedClone->allKeys().data(), installed->allKeys().data());
    installed.reset();
    EXPECT_EQ(installedClone->allKeys(), (GameReleaseKeys{GameReleaseKey("qov_5"), GameReleaseKey("qov_6")}));

    auto user = std::make_unique<UserChangedAction>(7U, GameReleaseKeys{GameReleaseKey("qov_8")},
                                                    GameReleaseKeys{GameReleaseKey("steam_9")});
    const auto userClone = catalogueCloneOf(*user);
    user.reset();
    EXPECT_EQ(userClone->currentUser(), 7U);
    EXPECT_EQ(userClone->ownedReleases(), GameReleaseKeys{GameReleaseKey("qov_8")});
    EXPECT_EQ(userClone->subscriptionReleases(), GameReleaseKeys{GameReleaseKey("steam_9")});

    const BandwidthLimitValueChangedAction noLimit{Optional<http::BytesPerSecond>()};
    const BandwidthLimitValueChangedAction zeroLimit{Optional<http::BytesPerSecond>(http::BytesPerSecond(0))};
    EXPECT_FALSE(catalogueCloneOf(noLimit)->newValue().hasValue());
    EXPECT_EQ(catalogueCloneOf(zeroLimit)->newValue(), Optional<http::BytesPerSecond>(http::BytesPerSecond(0)));

    const SelfUpdateStateChangedAction checking(SelfUpdateStateChangedAction::State::InProgress, {});
    EXPECT_FALSE(catalogueCloneOf(checking)->version().hasValue());
}

TEST(ActionCatalogueTest, ErrorAnswersOwnDeepCopiesOfTheirArguments)
{
    Poco::JSON::Object::Ptr inner = new Poco::JSON::Object;
    inner->set("branch", "beta");
    Poco::JSON::Object arguments;
    arguments.set("nested", inner);
    const SendCommandErrorMessageAction action("PreviewBuild", arguments, "Not found", {});
    inner->set("branch", "changed");

    const auto clone = catalogueCloneOf(action);
    EXPECT_EQ(clone->requestedCommand(), "PreviewBuild");
    EXPECT_EQ(clone->requestedArguments().text(), R"({"nested":{"branch":"beta"}})");
    EXPECT_EQ(action.requestedArguments().text(), R"({"nested":{"branch":"beta"}})");
    EXPECT_FALSE(clone->data().hasValue());
}

TEST(ActionCatalogueTest, LaunchActionsAreEqualWhenTheirPlatformsAre)
{
    const QovLaunchGameAction first(GameReleaseKey("qov_1"), fundamentals::PlayTaskId(1), {});
    const QovLaunchGameAction second(GameReleaseKey("qov_2"), fundamentals::PlayTaskId(2), std::string("x"));
    EXPECT_TRUE(first == second);

    const LaunchPlayTaskAction store(GameReleaseKey("qov_1"), {}, {});
    const LaunchPlayTaskAction steam(GameReleaseKey("steam_1"), {}, {});
    EXPECT_FALSE(store == steam);
    EXPECT_TRUE(store == LaunchPlayTaskAction(GameReleaseKey("qov_77"), fundamentals::PlayTaskId(3), {}));
}

TEST(ActionCatalogueTest, RecordsCompareEveryField)
{
    const RecentlyPlayedRelease withIcon{GameReleaseKey("qov_1"), "Game", std::string("file:///icon.png")};
    const RecentlyPlayedRelease withoutIcon{GameReleaseKey("qov_1"), "Game", {}};
    EXPECT_EQ(withIcon, withIcon);
    EXPECT_NE(withIcon, withoutIcon);
    EXPECT_EQ(withoutIcon, (RecentlyPlayedRelease{GameReleaseKey("qov_1"), "Game", {}}));
    EXPECT_NE(std::vector<RecentlyPlayedRelease>{withIcon}, std::vector<RecentlyPlayedRelease>{withoutIcon});

    SubscriptionVisibilityChanges changes;
    changes[fundamentals::SupportedPlatform("xboxone")]["Game Pass"] = std::string("visible");
    changes[fundamentals::SupportedPlatform("xboxone")]["EA Play"] = {};
    const SubscriptionVisibilityChangedAction action(changes);
    const auto clone = catalogueCloneOf(action);
    const auto& platform = clone->changedValues().at(fundamentals::SupportedPlatform("xboxone"));
    EXPECT_EQ(platform.at("Game Pass"), Optional<std::string>("visible"));
    EXPECT_FALSE(platform.at("EA Play").hasValue());

    const BandwidthLimitScheduleStartChangedAction start{QTime(22, 30)};
    EXPECT_EQ(catalogueCloneOf(start)->newValue().time(), QTime(22, 30));
    const BandwidthLimitScheduleStopChangedAction invalid{QTime()};
    EXPECT_FALSE(invalid.newValue().time().isValid());
}

template <typename E>
std::string catalogueNameOf(int number)
{
    return fundamentals::enum_traits::EnumTraits<E>::toValueName(static_cast<E>(number));
}

struct EnumerationCase {
    std::function<std::string(int)> name;
    std::vector<std::string> names;
    std::string typeName;
};

class ActionCatalogueEnumerations : public testing::TestWithParam<EnumerationCase> {};

TEST_P(ActionCatalogueEnumerations, HaveTheirValueNamesAndRefuseOtherNumbers)
{
    for (std::size_t number = 0; number < GetParam().names.size(); ++number) {
        EXPECT_EQ(GetParam().name(static_cast<int>(number)), GetParam().names[number]);
    }
    try {
        GetParam().name(4);
        ADD_FAILURE() << "4 is no enumerator";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), ("Unrecognised conversion of the strong enumeration type " + GetParam().typeName +
                                    "(4) to its weak type mapping.")
                                       .c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(
    , ActionCatalogueEnumerations,
    testing::Values(EnumerationCase{&catalogueNameOf<SendGameUpdateStateChangedAction::GameUpdateState>,
                                    {"inProgress", "finishedNoUpdate", "finishedUpdateAvailable", "checkFailed"},
                                    "SendGameUpdateStateChangedAction::GameUpdateState"},
                    EnumerationCase{&catalogueNameOf<ScanAndImportState>,
                                    {"started", "aborted", "success", "error"},
                                    "ScanAndImportState"},
                    EnumerationCase{&catalogueNameOf<SelfUpdateStateChangedAction::State>,
                                    {"in_progress", "finished_update_available", "finished_no_update", "check_failed"},
                                    "SelfUpdateStateChangedAction::State"}));

// Sees which visit an action's execute() selects.
class CatalogueTestVisitor : public ActionVisitor {
public:
    std::string seen;
    void visit(const QovUninstallGameAction& action) override
    {
        seen = "uninstall " + action.key().str() + (action.removeSaves() ? " with saves" : "");
    }
    void visit(const GameLaunchedAction& action) override
    {
        seen = std::string("launched ") + (action.streamingPlatform().hasValue() ? "streamed" : "locally");
    }
    void visit(const InternetConnectivityChangedAction& action) override
    {
        seen = "connected " + std::to_string(action.isConnected()) + " " + std::to_string(action.sinceLastOnline());
    }
};

TEST(ActionCatalogueTest, ExecuteCallsTheVisitOfTheOwnTypeAndOthersDoNothing)
{
    CatalogueTestVisitor visitor;
    QovUninstallGameAction(GameReleaseKey("qov_4"), true).execute(visitor);
    EXPECT_EQ(visitor.seen, "uninstall qov_4 with saves");
    GameLaunchedAction(GameReleaseKey("qov_4")).execute(visitor);
    EXPECT_EQ(visitor.seen, "launched locally");
    InternetConnectivityChangedAction(false, 1500).execute(visitor);
    EXPECT_EQ(visitor.seen, "connected 0 1500");
    ShowLibraryAction().execute(visitor);
    EXPECT_EQ(visitor.seen, "connected 0 1500");

    const GameAction& game = QovVerifyGameAction(GameReleaseKey("steam_12"));
    EXPECT_EQ(game.platform(), fundamentals::SupportedPlatform("steam"));
}

TEST(ActionCatalogueTest, PlayTaskIdsAreNeverZero)
{
    EXPECT_THROW(fundamentals::PlayTaskId(0), error_handling::TracedError);
    EXPECT_EQ(fundamentals::PlayTaskId(9).value(), 9U);
}

}  // namespace
}  // namespace tolvan::communication
