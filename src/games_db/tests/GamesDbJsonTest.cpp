/*
 * Checks how JSON texts become GamesDbObject, GamesDbGame and GamesDbRelease records, and which
 * errors, log lines and problem reports come out along the way. The fixture parses a literal with
 * the helper object, game or release under the fixed key steam_4, and swaps the process-wide
 * report transport for a recording one while a test runs. tracedErrorOf turns a thrown error into
 * text, so a test can look for both the outer message and its cause. Log lines are seen through a
 * LogCapture made before the parsing.
 */
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Language.h"
#include "fundamentals/PauseSignal.h"
#include "games_db/FrontendImageTypes.h"
#include "games_db/GamesDbGame.h"
#include "games_db/GamesDbRelease.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "service_library/LogCapture.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <gmock/gmock.h>

#include <memory>
#include <string>

namespace tolvan::games_db {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::language::Language;
using testing::HasSubstr;

const GameReleaseKey gamesDbJsonKey("steam_4");

// The text must hold an object at its top level; extract throws for an array or a bare value. The
// returned pointer shares ownership, so the tree outlives the temporary parser.
Poco::JSON::Object::Ptr gamesDbJsonObject(const std::string& text)
{
    return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
}

class GamesDbJsonTest : public testing::Test {
protected:
    // Members are initialised before this body runs, so the transport is ready although it is
    // declared last. The sender is a singleton, so the destructor must take the transport out
    // again or later tests would still record into it.
    GamesDbJsonTest() { problem_reports::ProblemReportSender::instance().setTransportForTesting(m_reports); }
    ~GamesDbJsonTest() override { problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr); }

    GamesDbObject object(const std::string& text, const std::string& language = "en-US") const
    {
        return GamesDbObject::fromJson(gamesDbJsonKey, *gamesDbJsonObject(text), Language(language), m_abort,
                                       fundamentals::PauseSignal::nonPauseable_);
    }
    GamesDbGame game(const std::string& text) const
    {
        return GamesDbGame::fromJson(gamesDbJsonKey, *gamesDbJsonObject(text), Language("en-US"), m_abort,
                                     fundamentals::PauseSignal::nonPauseable_);
    }
    GamesDbRelease release(const std::string& text) const
    {
        return GamesDbRelease::fromJson(gamesDbJsonKey, *gamesDbJsonObject(text), Language("en-US"), m_abort,
                                        fundamentals::PauseSignal::nonPauseable_);
    }

    // The text of the error the call throws, with its causes; fails the test for any other error.
    template <typename Call>
    static std::string tracedErrorOf(Call call)
    {
        // TracedError is tried first, so another std::exception reaches the second handler and
        // fails the test. The empty text returned after a failure makes the caller's HasSubstr
        // checks fail too.
        try {
            call();
        } catch (const error_handling::TracedError& error) {
            return error.what();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "not the project's error: " << typeid(error).name() << " " << error.what();
            return {};
        }
        ADD_FAILURE() << "nothing thrown";
        return {};
    }

    // googletest builds a new fixture for each test, so signalling this in one test does not abort
    // the parses of another.
    fundamentals::AbortSignal m_abort;
    std::shared_ptr<problem_reports::RecordingProblemReportTransport> m_reports =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
};

// Covers the choice of language: the whole code, then "*". The "de" entry is there to show that
// "de-DE" does not fall back to its shorter form.
TEST_F(GamesDbJsonTest, TranslatedTextsTakeTheLanguageOrTheDefaultMemberOnly)
{
    const std::string title = R"({"title": {"*": "Any", "en-US": "US", "de": "De"}})";
    EXPECT_EQ(object(title, "en-US").title(), fundamentals::Optional<std::string>("US"));
    EXPECT_EQ(object(title, "de-DE").title(), fundamentals::Optional<std::string>("Any"));
    EXPECT_EQ(object(R"({"title": {"*": "Any", "en-US": null}})").title(), fundamentals::Optional<std::string>("Any"));
    for (const char* noTitle : {R"({"title": "Plain"})", R"({"title": null})", "{}"}) {
        EXPECT_FALSE(object(noTitle).title().hasValue()) << noTitle;
    }

    // Here the title is an object, so a missing "*" is an error; the same text read in en-US would
    // succeed.
    const std::string error = tracedErrorOf([this] { (void)object(R"({"title": {"en-US": "US"}})", "de-DE"); });
    EXPECT_THAT(error, HasSubstr("GamesDbObjectBaseJsonParser reported problem while parsing json for game steam_4"));
    EXPECT_THAT(error, HasSubstr("Failed to locate JSON field '*'. Games DB object"));
}

// First reads an object with many members at once, mixing in values that are tolerated, then runs
// a table of texts that each hold one malformed member.
TEST_F(GamesDbJsonTest, CommonMembersAreReadAndMalformedOnesFailTheObject)
{
    const GamesDbObject full = object(R"({
        "title": {"*": "Four"}, "summary": {"*": "Sum"}, "sorting_title": {"*": "four"},
        "first_release_date": "2020-05-01T10:00:00.750Z",
        "genres": [{"name": {"*": "RPG"}}, {"name": {"*": "Indie"}}], "themes": [],
        "developers": [{"name": "Dev"}], "publishers": [{"name": "Pub"}],
        "videos": [{"provider": "youtube", "video_id": "v1", "thumbnail_id": null, "name": "Trailer"}],
        "background": {"url_format": "b"}, "vertical_cover": null,
        "screenshots": [3, {"url_format": "s"}], "artworks": "none",
        "visible_in_library": true, "aggregated_rating": 81.5, "type": "dlc"})");
    EXPECT_EQ(full.title(), fundamentals::Optional<std::string>("Four"));
    EXPECT_EQ(full.sortingTitle(), fundamentals::Optional<std::string>("four"));
    // 1588327200 is 2020-05-01T10:00:00Z; the .750 of the text is dropped.
    EXPECT_EQ(full.firstTimePublishedDate(), fundamentals::Optional<GamesDbObject::TimePoint>(
                                                 GamesDbObject::TimePoint(std::chrono::seconds(1588327200))));
    EXPECT_EQ(full.genres(), (std::vector<std::string>{"RPG", "Indie"}));
    EXPECT_EQ(full.developers(), std::vector<std::string>{"Dev"});
    EXPECT_EQ(full.publishers(), std::vector<std::string>{"Pub"});
    ASSERT_EQ(full.videos().size(), 1U);
    EXPECT_EQ(full.videos()[0], (client_base::ProductVideo{"youtube", "v1", {}, std::string("Trailer")}));
    EXPECT_EQ(full.background(), fundamentals::Optional<UserLibraryImage>(UserLibraryImage("b", "background")));
    EXPECT_FALSE(full.verticalCover().hasValue());
    // The number 3 in the list is skipped and the object after it kept; the member's name is the
    // image's kind.
    EXPECT_EQ(full.screenshots(), std::vector<UserLibraryImage>{UserLibraryImage("s", "screenshots")});
    // A text in place of the picture list counts as an empty list, unlike genres, where the table
    // below expects an error.
    EXPECT_TRUE(full.artworks().empty());
    EXPECT_EQ(full.isVisibleInLibrary(), fundamentals::Optional<bool>(true));
    EXPECT_EQ(full.criticsScore(), fundamentals::Optional<float>(81.5F));
    EXPECT_EQ(full.type(), GamesDbObject::Type::Dlc);

    // Each cause is a part of the error text; some are complete messages, others just the context
    // the reader passes along.
    const struct {
        const char* json;
        const char* cause;
    } malformed[] = {
        {R"({"genres": {"name": "RPG"}})", "JSON does not contain 'genres' array."},
        {R"({"genres": [{"name": "RPG"}]})",
         R"(Failed to extract translated name from an item in 'genres' array. Item: {"name":"RPG"})"},
        {R"({"themes": [7]})", "Item in array 'themes' is not an object."},
        {R"({"developers": [{}]})", "Failed to locate JSON field 'name'. developers"},
        {R"({"screenshots": [{"url": "x"}]})", "extracting single image in GamesDbObjectBase"},
        {R"({"background": "x"})", "JSON Field 'background' is not an object"},
        {R"({"videos": ["x"]})", "parsing gamesdb object video"},
        {R"({"videos": [{"provider": "youtube"}]})", "parsing gamesdb object video video_id"},
        {R"({"first_release_date": "soon"})", "Failed to parse ISO 8601 date: soon"},
        {R"({"aggregated_rating": "high"})", "Games DB Object"},
    };
    for (const auto& testCase : malformed) {
        const std::string error = tracedErrorOf([this, &testCase] { (void)object(testCase.json); });
        EXPECT_THAT(error,
                    HasSubstr("GamesDbObjectBaseJsonParser reported problem while parsing json for game steam_4"))
            << testCase.json;
        EXPECT_THAT(error, HasSubstr(testCase.cause)) << testCase.json;
    }
}

TEST_F(GamesDbJsonTest, TypesAreExactTextsAndOthersAreUnknownWithAWarning)
{
    const service_library::LogCapture log;
    const struct {
        const char* json;
        GamesDbObject::Type type;
    } cases[] = {
        {R"({"type": "game"})", GamesDbObject::Type::Game},
        {R"({"type": "spam"})", GamesDbObject::Type::Spam},
        {R"({"type": "DLC"})", GamesDbObject::Type::Unknown},
        {R"({"type": null})", GamesDbObject::Type::Unknown},
        {"{}", GamesDbObject::Type::Unknown},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(object(testCase.json).type(), testCase.type) << testCase.json;
    }
    // Three of the five cases give Unknown, but null and absent are silent, so one warning is
    // expected.
    EXPECT_EQ(log.count("Unrecognized Games DB object type"), 1U);
    EXPECT_TRUE(log.contains("Unrecognized Games DB object type: 'DLC'."));
}

// Absent, null and given are three different states of a parent id, and the plain value alone
// could not tell the first two apart.
TEST_F(GamesDbJsonTest, ParentIdsRecordHowTheyArrived)
{
    using State = GamesDbObject::FieldState;
    EXPECT_EQ(game("{}").parentId(), GamesDbGame::ParentId(State::Missing, {}));
    EXPECT_EQ(game(R"({"parent_id": null})").parentId(), GamesDbGame::ParentId(State::Null, {}));
    // The id is a number in the JSON and comes out as the text "12".
    const GamesDbGame child = game(R"({"id": 12, "parent_id": "p"})");
    EXPECT_EQ(child.parentId(), GamesDbGame::ParentId(State::HasValue, games_db_data::GameId("p")));
    EXPECT_EQ(child.backendId(), fundamentals::Optional<games_db_data::GameId>(games_db_data::GameId("12")));
}

// The two items differ in the external_id that the first lacks. A game skips that item with a
// warning; a release fails as a whole.
TEST_F(GamesDbJsonTest, AGameLeavesOutReleasesWithoutAKeyWhileAReleaseFailsOnSuchADlc)
{
    const service_library::LogCapture log;
    const std::string items = R"([{"platform_id": "steam"}, {"platform_id": "steam", "external_id": "4"}])";
    EXPECT_EQ(game(R"({"releases": )" + items + "}").releases(), std::vector<GameReleaseKey>{gamesDbJsonKey});
    EXPECT_EQ(log.count("Games DB game object for 'steam_4' has a release without 'external_id' key."), 1U);
    EXPECT_TRUE(game(R"({"releases": "none"})").releases().empty());

    const std::string error = tracedErrorOf([this, &items] {
        (void)release(R"({"platform_id": "steam", "external_id": "4", "game": {}, "dlcs": )" + items + "}");
    });
    EXPECT_THAT(error, HasSubstr("GamesDbRelease reported problem while parsing JSON for release steam_4"));
    EXPECT_THAT(error, HasSubstr("external_id"));
    // A release item that is no object fails with the project's error, not the JSON library's.
    EXPECT_THAT(tracedErrorOf([this] { (void)game(R"({"releases": [3]})"); }),
                HasSubstr("GamesDbGame reported problem while parsing json for game steam_4"));
    // No report goes out for a missing id, whereas the blank id in the next test is reported.
    EXPECT_TRUE(m_reports->reports().empty());
}

// A blank id passes the check for external_id but no key can be formed from it, which takes the
// path through formGamesDbReleaseKey's handler: a warning, an older report and a typed one.
TEST_F(GamesDbJsonTest, AReleaseThatCannotBeFormedIsLeftOutAndReportedTwice)
{
    const service_library::LogCapture log;
    const GamesDbGame parsed = game(R"({"releases": [{"platform_id": "steam", "external_id": "  "},
                                                    {"platform_id": "gog", "external_id": "9"}]})");
    EXPECT_EQ(parsed.releases(), std::vector<GameReleaseKey>{GameReleaseKey("gog_9")});
    EXPECT_EQ(log.count("DB game object for 'steam_4' has a release of unknown platform 'steam'."), 1U);
    const std::string context = "GamesDb response for GRK 'steam_4': Game::releases";
    const std::vector<problem_reports::LegacyProblemReport> expected{
        problem_reports::LegacyProblemReport("Unknown-Platform", {{"platform", "steam"}, {"context", context}}),
    };
    EXPECT_EQ(m_reports->reports(), expected);
    ASSERT_EQ(m_reports->typedReports().size(), 1U);
    EXPECT_EQ(m_reports->typedReports()[0].type(), "external_integrations_failed");
    EXPECT_EQ(m_reports->typedReports()[0].properties(),
              (std::map<std::string, std::string>{
                  {"problem_sub_type", "unknown_platform"}, {"platform", "steam"}, {"cpp_error_message", context}}));
    // Without a platform there is nothing to report: the item is only left out.
    EXPECT_TRUE(game(R"({"releases": [{"platform_id": "", "external_id": "1"}]})").releases().empty());
    EXPECT_EQ(log.count("DB game object for 'steam_4' has a release of unknown platform ''."), 1U);
    // Still one of each: with an empty platform the reporting returns early, after the warning.
    EXPECT_EQ(m_reports->reports().size(), 1U);
    EXPECT_EQ(m_reports->typedReports().size(), 1U);

    // The same for a DLC of a release; without a transport the reports are dropped and the parse
    // is the same.
    problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
    const problem_reports::TestClientEnvironment environment;
    // The first dlc has an empty id and is left out; the second has the number 5, read as text,
    // and becomes steam_5.
    const GamesDbRelease withDlcs = release(R"({"platform_id": "steam", "external_id": "4", "game": {},
        "dlcs": [{"platform_id": "steam", "external_id": ""}, {"platform_id": "steam", "external_id": 5}]})");
    EXPECT_EQ(withDlcs.dlcs(),
              fundamentals::Optional<GamesDbRelease::Keys>(GamesDbRelease::Keys{GameReleaseKey("steam_5")}));
    EXPECT_EQ(log.count("GamesDb release object for 'steam_4' has a dlc of unknown platform 'steam'."), 1U);
    // m_reports is no longer the transport, so its counts stay at one.
    EXPECT_EQ(m_reports->reports().size(), 1U);
    EXPECT_EQ(m_reports->typedReports().size(), 1U);
}

// The release has an empty title, an empty genres list and a null type, while its game has a value
// for each.
TEST_F(GamesDbJsonTest, AReleaseFallsBackToItsGameOneLevel)
{
    const GamesDbRelease parsed = release(R"({"platform_id": "gog", "external_id": "7", "id": "r7", "parent_id": null,
        "title": {"*": ""}, "genres": [], "type": null,
        "supported_operating_systems": [{"slug": "osx", "name": "macOS"}, {"slug": "osx", "name": "macOS"}],
        "game": {"id": "g", "title": {"*": "Game"}, "genres": [{"name": {"*": "RPG"}}], "type": "game",
                 "vertical_cover": {"url_format": "https://img/g{formatter}.{ext}"}}})");
    EXPECT_EQ(parsed.gameReleaseKey(), GameReleaseKey("gog_7"));
    EXPECT_EQ(parsed.backendId(), fundamentals::Optional<games_db_data::ReleaseId>(games_db_data::ReleaseId("r7")));
    // An empty list counts as lacking, so the game's genres show.
    EXPECT_EQ(parsed.genres(), std::vector<std::string>{"RPG"});
    // An empty text is still a value, so the game's title does not show.
    EXPECT_EQ(parsed.title(), fundamentals::Optional<std::string>(""));
    // The type does not fall back, though the game's is "game"; isDlc then goes by the release's
    // parent id, which came as null and gives false.
    EXPECT_EQ(parsed.type(), GamesDbObject::Type::Unknown);
    EXPECT_EQ(isDlc(parsed), fundamentals::Optional<bool>(false));
    EXPECT_EQ(parsed.game().backendId(), fundamentals::Optional<games_db_data::GameId>(games_db_data::GameId("g")));
    EXPECT_FALSE(parsed.dlcs().hasValue());
    ASSERT_TRUE(parsed.supportedOperatingSystems().hasValue());
    // The set folds the two equal osx entries into one.
    EXPECT_EQ(parsed.supportedOperatingSystems()->size(), 1U);
    // The cover comes from the game through the getters; with no background or square icon in
    // either object, no other name appears.
    EXPECT_EQ(frontendImagesOfGamesDbObject(parsed),
              (std::map<std::string, std::string>{{"verticalCover", "https://img/g_tnv_vertical_cover.webp"}}));
    const GamesDbRelease copy = parsed;
    EXPECT_EQ(copy.genres(), std::vector<std::string>{"RPG"});
    // Equality reads the stored fields: the game takes no part.
    EXPECT_EQ(static_cast<const GamesDbObject&>(parsed),
              static_cast<const GamesDbObject&>(GamesDbRelease(static_cast<const GamesDbObject&>(parsed))));
}

// The four texts lack, in turn, the game, the external_id, the name of an operating system, and a
// usable title inside the game.
TEST_F(GamesDbJsonTest, AReleaseNeedsItsGameKeyAndOperatingSystemNames)
{
    const struct {
        const char* json;
        const char* cause;
    } cases[] = {
        {R"({"platform_id": "steam", "external_id": "4"})",
         "Error missing game object in release object for GRK: steam_4 from GamesDb."},
        {R"({"platform_id": "steam", "game": {}})", "Games DB Release"},
        {R"({"platform_id": "steam", "external_id": "4", "game": {},
             "supported_operating_systems": [{"slug": "osx"}]})",
         "extracting supported operating system from GamesDb for GRK: steam_4"},
        {R"({"platform_id": "steam", "external_id": "4", "game": {"title": {"en-GB": "x"}}})",
         "GamesDbObjectBaseJsonParser reported problem"},
    };
    for (const auto& testCase : cases) {
        const std::string error = tracedErrorOf([this, &testCase] { (void)release(testCase.json); });
        // Even an error from inside the game is wrapped with the release's message.
        EXPECT_THAT(error, HasSubstr("GamesDbRelease reported problem while parsing JSON for release steam_4"))
            << testCase.json;
        EXPECT_THAT(error, HasSubstr(testCase.cause)) << testCase.json;
    }
    // An empty dlcs list is kept as a present, empty value; the fallback test shows an absent one
    // giving no value.
    EXPECT_EQ(release(R"({"platform_id": "steam", "external_id": "4", "game": {}, "dlcs": []})").dlcs(),
              fundamentals::Optional<GamesDbRelease::Keys>(GamesDbRelease::Keys{}));
}

// An aborted parse returns an empty record instead of throwing, and the two types stop at
// different points: a release before reading a member, a game after its common fields.
TEST_F(GamesDbJsonTest, AnAbortedParseGivesEmptyRecords)
{
    const service_library::LogCapture log;
    m_abort.signal(fundamentals::AbortReason::ClientShutdown);
    // Nothing of a release is read: not even its missing game fails it.
    EXPECT_EQ(release(R"({"title": {"*": "x"}})").title(), fundamentals::Optional<std::string>());
    EXPECT_TRUE(log.contains("Skipping extracting game DB release from JSON due to system aborting."));
    const GamesDbGame aborted =
        game(R"({"id": "g", "title": {"*": "x"}, "releases": [{"platform_id": "a", "external_id": "1"}]})");
    // The title was read but is not handed out: the common fields equal those of a default object.
    EXPECT_EQ(static_cast<const GamesDbObject&>(aborted), GamesDbObject());
    EXPECT_FALSE(aborted.backendId().hasValue());
    EXPECT_TRUE(log.contains("Skipping extracting JSON games DB game 'steam_4' due to system aborting."));
    // The common fields are still read first, so a malformed one fails even an aborted game.
    EXPECT_THAT(tracedErrorOf([this] { (void)game(R"({"title": {}})"); }), HasSubstr("GamesDbObjectBaseJsonParser"));
}

}  // namespace
}  // namespace tolvan::games_db
