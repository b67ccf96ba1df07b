#include "user_library/pullers/LibraryPiecesPuller.h"

#include "backend_apis/CachedItemsProviders.h"
#include "backend_apis/LibraryCertificateStorage.h"
#include "fundamentals/AbortSignal.h"
#include "service_library/LogCapture.h"
#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"
#include "user_library/AllCachedItemsProviders.h"
#include "user_library/GamePiecesLogChannels.h"
#include "user_library/pullers/NotOwnedReleasesLibraryPiecesPuller.h"
#include "user_library/tests/FakePullerEnvironmentServices.h"
#include "user_library/tests/LocalSourcePullersTestSupport.h"

#include <gmock/gmock.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using backend_apis::CachedItemsProviders;
using fundamentals::GameReleaseKey;
using local_sources_test::RecordingLocalSourceListener;
using test_support::BackendRoutes;

// Nine types, so the three releases that get all of them make up 27 pieces.
const std::vector<std::string> libraryTestAllTypes = {
    "addedToLibraryDates", "images", "meta", "myIsHidden", "myRating", "myTags", "sortingTitle", "summary", "title"};

// The log channels a library request could write a certificate to.
const std::vector<std::string> libraryTestChannels = {std::string(gamePiecesChannel), std::string(gamePiecesOptChannel),
                                                      "HttpTraffic", "Security"};

class LibraryPiecesPullersTest : public testing::Test {
protected:
    // Certificates and providers are singletons that outlive a case, so both are emptied first.
    // Otherwise a certificate or a cached item of an earlier case could satisfy a check here.
    LibraryPiecesPullersTest()
    {
        backend_apis::LibraryCertificateStorage::Instance().clearAllCertficates();
        CachedItemsProviders::Instance().removeAll();
        initializeAllCachedItemsProviders(
            m_client.sender(), [] { return BackendRoutes::userId; }, fundamentals::nullOpt);
    }
    // The providers were set up with the sender of m_client. This body runs before the members are
    // destroyed, so the providers are gone before the client is.
    ~LibraryPiecesPullersTest() override { CachedItemsProviders::Instance().removeAll(); }

    // steam_4, steam_5 and steam_6 with every library type and steam_7 with `lastTypes` of them.
    GamePiecesCollection libraryRequest(std::size_t lastTypes)
    {
        GamePiecesCollection collection = local_sources_test::localSourceRequest(
            m_services.factory, {"steam_4", "steam_5", "steam_6"}, libraryTestAllTypes);
        // The four extra types decide the size: 27 + 4 = 31 pieces lead to a walk, 27 + 3 = 30 to
        // single requests. More than four would make at() throw.
        const std::vector<std::string> types = {"myIsHidden", "myTags", "myRating", "sortingTitle"};
        for (std::size_t index = 0; index < lastTypes; ++index) {
            collection.add(m_services.factory.createEmpty(types.at(index), GameReleaseKey("steam_7")));
        }
        return collection;
    }

    // Takes the collection by value, because the request takes it over. Results can only be read
    // from the listener.
    void pull(GamePiecesCollection collection)
    {
        GamePiecesPullerRequest request(*m_listener, std::move(collection));
        m_puller.pull(request);
    }

    // The single-release requests since the case began, by path (the library's route answers only
    // steam_4; others are answered 404, as for a release outside the library).
    std::vector<std::string> singleRequests()
    {
        std::vector<std::string> paths;
        const auto all = test_support::backendStandIn().requests();
        for (std::size_t index = m_requestsBefore; index < all.size(); ++index) {
            if (all[index].path.starts_with("/users/31/platforms/steam/external_releases/")) {
                // Keeps the last path segment, so a path ending in "external_releases/7" is
                // returned as "7".
                paths.push_back(all[index].path.substr(all[index].path.find_last_of('/') + 1));
            }
        }
        return paths;
    }

    // The order of these members matters. The services need the sender of the client, and the
    // puller needs the abort signal and the services, so each has to be declared after what it
    // uses.
    test_support::StandInETagStorage m_eTagStorage;
    test_support::StandInClient m_client{BackendRoutes::userId, true};
    BackendRoutes m_routes{test_support::backendStandIn()};
    environment_test::FakePullerEnvironmentServices<> m_services{BackendRoutes::userId, m_client.sender()};
    fundamentals::AbortSignal m_abort;
    // Held by pointer so that a case can put a fresh listener in place between two pulls.
    std::unique_ptr<RecordingLocalSourceListener> m_listener = std::make_unique<RecordingLocalSourceListener>();
    LibraryPiecesPuller m_puller{m_abort, m_services.environment};
    std::size_t m_requestsBefore = test_support::backendStandIn().requests().size();
};

TEST_F(LibraryPiecesPullersTest, ALargeRequestIsOneWalkOverTheLibraryWhichAlsoAnswersLaterSingleRequests)
{
    service_library::LogCapture log(8, libraryTestChannels);
    pull(libraryRequest(4));
    // One walk takes two hits because the library is served in two pages.
    EXPECT_EQ(m_routes.hits("ownedReleases"), 2U);
    EXPECT_TRUE(singleRequests().empty());
    for (const char* key : {"steam_4", "steam_5", "steam_6", "steam_7"}) {
        EXPECT_TRUE(m_listener->wasFilled("myIsHidden", key)) << key;
    }
    // steam_7 is not in the library: filled as a release without library data.
    EXPECT_EQ(m_listener->piece("myIsHidden", "steam_7").value()->serialized(),
              m_listener->piece("myIsHidden", "steam_5").value()->serialized());
    // A release without a certificate is logged once and is still filled.
    EXPECT_EQ(log.count("Library object for 'steam_5' is missing 'certificate' field."), 1U);
    EXPECT_EQ(backend_apis::LibraryCertificateStorage::Instance().certificate(BackendRoutes::userId,
                                                                              GameReleaseKey("steam_6")),
              fundamentals::Optional<std::string>("certificate-4"));
    EXPECT_FALSE(log.contains("certificate-"));
    EXPECT_THAT(m_listener->pullers, testing::Each(std::type_index(typeid(LibraryPiecesPuller))));

    // Thirty pieces go release by release; what the walk met is answered from memory.
    m_listener = std::make_unique<RecordingLocalSourceListener>();
    // With 30 pieces this is a set of single requests. The hit count stays at 2, and only steam_7
    // is asked for, since the walk did not meet it in the library.
    pull(libraryRequest(3));
    EXPECT_EQ(m_routes.hits("ownedReleases"), 2U);
    EXPECT_EQ(singleRequests(), std::vector<std::string>{"7"});
    EXPECT_TRUE(m_listener->wasFilled("myIsHidden", "steam_7"));
    EXPECT_TRUE(m_listener->wasFilled("myIsHidden", "steam_4"));
}

TEST_F(LibraryPiecesPullersTest, AWalkFailingHalfWayKeepsWhatItFilledAndAsksForTheRestOneByOne)
{
    service_library::LogCapture log;
    // Fails the second page only, so the walk stops after it has filled the releases of the first.
    m_routes.answer("ownedReleases", 403, "", 2);
    GamePiecesCollection collection = libraryRequest(4);
    // A piece the library does not answer. It must come back unfilled and is not part of the 13
    // counted below.
    collection.add(m_services.factory.createEmpty("media", GameReleaseKey("steam_4")));
    pull(std::move(collection));
    EXPECT_FALSE(m_listener->wasFilled("media", "steam_4"));
    for (const char* key : {"steam_4", "steam_5", "steam_6", "steam_7"}) {
        EXPECT_TRUE(m_listener->wasFilled("myIsHidden", key)) << key;
    }
    EXPECT_EQ(log.count("Multi pull from Library failed due to error: 'Error Message: Error while retrieving page "
                        "data in MultiLibraryPuller"),
              1U);
    // What the first page left open: nine pieces of steam_6 and four of steam_7.
    EXPECT_EQ(log.count(".Game pieces filled: 0.Game pieces falling back to one by one requests: 13."), 1U);
    // steam_4 and steam_5 came with the first page; steam_6 and steam_7 were asked one by one.
    EXPECT_EQ(singleRequests(), (std::vector<std::string>{"6", "7"}));
}

TEST_F(LibraryPiecesPullersTest, SignedOutTheWalkHandsBackAndSingleRequestsReportDone)
{
    m_services.onlineState.offline = true;
    // Both pullers are called directly, not through m_puller, to see what each one reports by
    // itself.
    MultiLibraryPiecesPuller multi(m_abort, m_services.environment);
    GamePiecesCollection many = libraryRequest(4);
    multi.getDataFor(many, *m_listener);
    EXPECT_FALSE(m_listener->wasFilled("title", "steam_4"));
    // The walk must not report its pieces as done, as they are still to be handed to the single
    // requests.
    EXPECT_EQ(m_listener->processingDoneCalls, 0);

    auto single = std::make_unique<RecordingLocalSourceListener>();
    SingleEntryLibraryPiecesPuller one(m_abort, m_services.environment);
    GamePiecesCollection few = libraryRequest(0);
    one.getDataFor(few, *single);
    EXPECT_FALSE(single->wasFilled("title", "steam_4"));
    // One report for each of steam_4, steam_5 and steam_6, though none was filled. Without it the
    // pieces would never move on.
    EXPECT_EQ(single->processingDoneCalls, 3);
    // Neither puller may reach the backend while the offline flag is set.
    EXPECT_EQ(m_routes.totalHits(), 0U);
}

TEST_F(LibraryPiecesPullersTest, WithoutItsCollectionsRegisteredEveryReleaseStillComesBack)
{
    // Undoes the registration made by the fixture, so neither way of pulling finds its provider.
    CachedItemsProviders::Instance().removeAll();
    service_library::LogCapture log;
    pull(libraryRequest(4));
    EXPECT_FALSE(m_listener->wasFilled("title", "steam_4"));
    // Unlike a release the library does not know, one whose lookup failed must not be answered as
    // "not hidden".
    EXPECT_FALSE(m_listener->wasFilled("myIsHidden", "steam_7"));
    // The walk fails once for the whole request, then each of the four releases fails by itself.
    EXPECT_EQ(log.count("Failed providing library data for GRK '"), 4U);
    EXPECT_EQ(log.count("Multi pull from Library failed due to error: "), 1U);
}

TEST_F(LibraryPiecesPullersTest, AReleaseNotOwnedHasNoTagsNoRatingAndIsNotHidden)
{
    NotOwnedReleasesLibraryPiecesPuller notOwned(m_abort, m_services.environment);
    GamePiecesCollection collection =
        local_sources_test::localSourceRequest(m_services.factory, {"steam_9"}, {"myTags", "myRating", "myIsHidden"});
    notOwned.getDataFor(collection, *m_listener);
    const auto text = [this](const char* type) { return m_listener->piece(type, "steam_9").value()->serialized(); };
    // Tags are null here, not an empty list as for a library entry without tags.
    EXPECT_EQ(text("myTags"), R"({"tags":null})");
    EXPECT_EQ(text("myRating"), R"({"myRating":null})");
    EXPECT_EQ(text("myIsHidden"), R"({"isHidden":false})");
    for (const char* type : {"myTags", "myRating", "myIsHidden"}) {
        // The cast to a reference throws if the piece belongs to no user, which fails the case as
        // well.
        EXPECT_EQ(dynamic_cast<UserGamePiece&>(m_listener->piece(type, "steam_9")).userId(), BackendRoutes::userId);
    }
}

// Records each report whole: the release keys and piece types it held.
class ReportsByReleaseListener : public GamePiecesPullerListener {
public:
    void onPiecesFilled(GamePiecesCollection& /*collection*/, const std::type_index& /*puller*/) override {}
    void onPiecesNotFilled(GamePiecesCollection& /*collection*/, const std::type_index& /*puller*/) override {}
    // One call is one report. The set shows which releases were reported together, while the
    // counters, with keys such as "isDlc/steam_5", add up over all reports and reveal a piece
    // reported twice.
    void onProcessingDone(GamePiecesCollection& collection, const std::type_index& /*puller*/) override
    {
        std::set<std::string> keys;
        collection.foreachPiece(fundamentals::AbortSignal::nonAbortable_, [&](const std::unique_ptr<GamePiece>& piece) {
            keys.insert(piece->key().str());
            ++pieces[piece->identifier() + "/" + piece->key().str()];
        });
        reports.push_back(keys);
    }

    std::vector<std::set<std::string>> reports;
    std::map<std::string, int> pieces;
};

// The pieces of a release that the library does not answer go on with the report of that release's
// own pieces, so that the pullers after it get each release once; those of a release the library
// was not asked about go on together at the end. No piece is reported twice.
TEST_F(LibraryPiecesPullersTest, EachReleaseIsReportedOnceWithItsPiecesTheLibraryDoesNotAnswer)
{
    // Covers both ways of pulling, with 31 and 30 pieces of library types as in the first case.
    for (const std::size_t lastTypes : {std::size_t{4}, std::size_t{3}}) {
        SCOPED_TRACE(lastTypes);
        GamePiecesCollection collection = libraryRequest(lastTypes);
        // steam_8 gets this one piece only, so the library has no reason to be asked about it.
        for (const char* key : {"steam_4", "steam_5", "steam_6", "steam_7", "steam_8"}) {
            collection.add(m_services.factory.createEmpty("isDlc", GameReleaseKey(key)));
        }
        // Read before the collection is moved into the request.
        const std::size_t asked = collection.size();
        ReportsByReleaseListener listener;
        GamePiecesPullerRequest request(listener, std::move(collection));
        m_puller.pull(request);
        // Four releases of the library types plus the closing report. ASSERT, because back() below
        // needs at least one report.
        ASSERT_EQ(listener.reports.size(), 5u);
        // Stops before the last report, which is checked separately. Written as index + 1 so that
        // the unsigned size is never decremented below zero.
        for (std::size_t index = 0; index + 1 < listener.reports.size(); ++index) {
            EXPECT_EQ(listener.reports[index].size(), 1u) << index;
        }
        EXPECT_EQ(listener.reports.back(), std::set<std::string>{"steam_8"});
        for (const auto& [piece, count] : listener.pieces) {
            EXPECT_EQ(count, 1) << piece;
        }
        // With four extra types, 27 + 4 + 5 = 36 different pieces have to come back. More are
        // allowed, fewer would mean that some were lost.
        EXPECT_GE(listener.pieces.size(), asked);
        EXPECT_EQ(listener.pieces.count("isDlc/steam_5"), 1u);
    }
}

}  // namespace
}  // namespace tolvan::user_library::internals
