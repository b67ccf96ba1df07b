/*
 * Checks which pieces CachedPiecesPuller fills from the user data database and which it reports as
 * unfilled. A test stores rows through session(), builds a request with localSourceRequest and
 * hands it to a new puller; the expectations then read the listener's reports, the captured log
 * and the timing samples. Requests of up to 50 pieces and larger ones take different paths, and an
 * allCachedRetrievalTime sample is the sign that the bulk path ran and succeeded. Rows have to be
 * stored before the pull, since getDataFor reads them while it runs.
 */
#include "user_library/pullers/CachedPiecesPuller.h"
#include "user_library/pullers/BatchCachedPiecesRetriever.h"

#include "analytics/Analytics.h"
#include "game_tracking/GameTime.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/WriteStatement.h"
#include "user_library/internals/CompositeGamePieceValues.h"
#include "user_library/internals/CompositeGamePieces.h"
#include "user_library/internals/GamePieceStorage.h"
#include "user_library/internals/JsonGamePieces.h"
#include "user_library/internals/SimpleGamePieces.h"
#include "user_library/tests/FakePullerEnvironmentServices.h"
#include "user_library/tests/LocalSourcePullersTestSupport.h"
#include "user_library/tests/UserDataDatabaseTest.h"

#include <Poco/Data/Session.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using fundamentals::GameReleaseKey;
using local_sources_test::localSourceRequest;
using local_sources_test::numberedOwnKeys;
using local_sources_test::RecordingLocalSourceListener;

// Stored rows and the environment services use the same id, which is what lets a stored row fill a
// piece. A row that must not match is written for cachedTestUser + 1.
constexpr unsigned long long cachedTestUser = 31;

class CachedPiecesPullerTest : public testing_support::UserDataDatabaseTest {
protected:
    // The user's cached title of each key.
    void storeTitles(const std::vector<std::string>& keys)
    {
        for (const auto& key : keys) {
            TitleGamePiece title(GameReleaseKey(key), cachedTestUser);
            title.setValue(fundamentals::Optional<std::string>("Title of " + key));
            storeGamePieceInDb(session(), title);
        }
    }

    // Builds a new puller for each call, so a test can first change m_services or m_abort and have
    // the puller start from that state. The reports are expected to be in m_listener once
    // getDataFor returns; nothing here waits for them.
    void pull(GamePiecesCollection& collection)
    {
        CachedPiecesPuller puller(m_abort, session(), m_services.environment);
        puller.getDataFor(collection, m_listener);
    }

    environment_test::FakePullerEnvironmentServices<> m_services{cachedTestUser};
    fundamentals::AbortSignal m_abort;
    GamePieceFactory m_factory;
    RecordingLocalSourceListener m_listener;
    // Collects over the whole test and not per pull, so a count taken after a second pull includes
    // what the first one recorded.
    analytics::SampleRecorder m_samples;
};

TEST_F(CachedPiecesPullerTest, FiftyPiecesAreReadOneByOneAndMoreGoThroughOneBulkPass)
{
    storeTitles(numberedOwnKeys(50));

    auto fifty = localSourceRequest(m_factory, numberedOwnKeys(50), {"title"});
    pull(fifty);
    // No bulk sample means that 50 pieces still take the one-by-one path, with a single closing
    // call to the listener.
    EXPECT_TRUE(m_samples.samples("allCachedRetrievalTime").empty());
    EXPECT_EQ(m_listener.processingDoneCalls, 1);
    for (const auto& key : numberedOwnKeys(50)) {
        ASSERT_TRUE(m_listener.wasFilled("title", key)) << key;
        // A piece filled from the cache is reported at High; one that stays unfilled keeps the
        // Normal it was requested with, as the test without a signed-in user shows.
        EXPECT_EQ(m_listener.piece("title", key).responsePriority(), data_pieces::PieceResponsePriority::High);
    }

    // A listener of its own, because m_listener already holds the first pull's titles and its one
    // processingDone call, which would hide what this pull reports.
    RecordingLocalSourceListener bulk;
    auto large = localSourceRequest(m_factory, numberedOwnKeys(50), {"title"});
    // The 51st piece tips the request over to the bulk path. Nothing is stored for it, so it is
    // also the piece left over after the bulk part.
    large.add(m_factory.createEmpty("price", GameReleaseKey("qov_1")));
    CachedPiecesPuller puller(m_abort, session(), m_services.environment);
    puller.getDataFor(large, bulk);
    EXPECT_EQ(m_samples.samples("allCachedRetrievalTime").size(), 1u);
    // The bulk part first, then what is left.
    EXPECT_EQ(bulk.processingDoneCalls, 2);
    EXPECT_TRUE(bulk.wasFilled("title", "qov_50"));
    EXPECT_EQ(bulk.piece("title", "qov_50").responsePriority(), data_pieces::PieceResponsePriority::High);
    EXPECT_FALSE(bulk.wasFilled("price", "qov_1"));
    for (const auto& puller : bulk.pullers) {
        EXPECT_EQ(puller, std::type_index(typeid(CachedPiecesPuller)));
    }
}

TEST_F(CachedPiecesPullerTest, OwnPlatformOnlyPiecesOfOtherPlatformsAreKnownEmpty)
{
    service_library::LogCapture log(4);
    // Nothing is stored for steam_4, so a filled piece here can only come from the key's platform,
    // not from a row.
    auto collection = localSourceRequest(m_factory, {"steam_4"}, {"goodies", "productLinks", "changelog"});
    pull(collection);

    for (const char* type : {"goodies", "productLinks", "changelog"}) {
        EXPECT_TRUE(m_listener.wasFilled(type, "steam_4")) << type;
        EXPECT_EQ(m_listener.piece(type, "steam_4").responsePriority(), data_pieces::PieceResponsePriority::High);
    }
    EXPECT_EQ(log.count("Skipping non-QOV goodies game piece request, 'steam_4'."), 1u);
    // The goodies record is the single one captured: the other two types are answered as empty
    // without a record of their own.
    EXPECT_EQ(log.records().size(), 1u);
}

TEST_F(CachedPiecesPullerTest, PerUserPiecesOfNoSignedInUserStayUnfilledAtTheirPriority)
{
    storeTitles({"qov_3"});
    // Set after the title was stored for user 31 and before pull() builds the puller, so there is
    // a row that would fill the title if that user were still signed in.
    m_services.userId = 0;
    auto collection = localSourceRequest(m_factory, {"qov_3"}, {"title", "myPlayTime", "myTags"});
    pull(collection);

    for (const char* type : {"title", "myPlayTime", "myTags"}) {
        EXPECT_FALSE(m_listener.wasFilled(type, "qov_3")) << type;
        EXPECT_EQ(m_listener.piece(type, "qov_3").responsePriority(), data_pieces::PieceResponsePriority::Normal);
    }
}

TEST_F(CachedPiecesPullerTest, EntitiesOfTheUserFillTheirPieces)
{
    session() << game_tracking::GameTime(cachedTestUser, GameReleaseKey("qov_5"), 90);
    // The same kind of row for user 32. It must not fill the piece of qov_6, although release and
    // type match.
    session() << game_tracking::GameTime(cachedTestUser + 1, GameReleaseKey("qov_6"), 30);
    auto collection = localSourceRequest(m_factory, {"qov_5", "qov_6"}, {"myPlayTime", "isDlc", "price"});
    pull(collection);

    ASSERT_TRUE(m_listener.wasFilled("myPlayTime", "qov_5"));
    EXPECT_EQ(m_listener.piece("myPlayTime", "qov_5").value()->serialized(), R"({"myPlayTime":90})");
    EXPECT_FALSE(m_listener.wasFilled("myPlayTime", "qov_6"));
    EXPECT_FALSE(m_listener.wasFilled("isDlc", "qov_5"));
    EXPECT_FALSE(m_listener.wasFilled("price", "qov_5"));
}

// A row whose text does not read back costs only its own piece, on both paths.
class CachedPiecesUnreadableRowTest : public CachedPiecesPullerTest, public testing::WithParamInterface<int> {};

TEST_P(CachedPiecesUnreadableRowTest, OnlyThatPieceStaysUnfilled)
{
    // The same steps run for both paths; only the number of titles decides which one reads the
    // broken row.
    const int requestSize = GetParam();
    storeTitles(numberedOwnKeys(requestSize));
    {
        // The guard holds the session for the update alone and lets go at the closing brace,
        // before the puller uses the same session.
        sql_fundamentals::DatabaseSessionLockGuard guard("unreadable title", session());
        sql_fundamentals::WriteStatement statement(session());
        // The text breaks off inside an array, so it cannot be parsed as JSON. Titles are the only
        // pieces this test stores, so the release key is enough to pick the row.
        statement << "UPDATE GamePieces SET value = '{\"title\": [1, 2' WHERE releaseKey = 'qov_2'",
            sql_fundamentals::now;
    }
    service_library::LogCapture log(3);
    auto collection = localSourceRequest(m_factory, numberedOwnKeys(requestSize), {"title"});
    pull(collection);

    EXPECT_FALSE(m_listener.wasFilled("title", "qov_2"));
    EXPECT_TRUE(m_listener.wasFilled("title", "qov_1"));
    EXPECT_TRUE(m_listener.wasFilled("title", "qov_3"));
    // The listener keeps an entry for unfilled pieces too, so this checks that the unreadable one
    // was reported and not lost: with a size of 3 the entries are qov_1 and qov_3 filled and qov_2
    // unfilled.
    EXPECT_EQ(m_listener.filled.size(), static_cast<std::size_t>(requestSize));
    EXPECT_TRUE(log.contains("qov_2")) << testing::PrintToString(log.lines());
}

// 3 pieces are read one by one, and 51 is the first size past the limit of 50.
INSTANTIATE_TEST_SUITE_P(PieceByPieceAndBulk, CachedPiecesUnreadableRowTest, testing::Values(3, 51));

// The piece model seals every meta value it reads back, so a stored meta counts as filled on both
// paths, with fields missing or not.
TEST_F(CachedPiecesPullerTest, StoredMetaIsFilledOnBothPaths)
{
    // A value that lacks fields does not count as filled, so it is written as the cacher would not:
    // straight into the table.
    storeTitles(numberedOwnKeys(51));
    // Two of the six fields are set. The text is kept in a named variable because useRef binds it
    // by reference, so it has to live until the statement has run.
    const std::string partial =
        MetaGamePieceValue(fundamentals::Optional<float>(80.0F),
                           MetaGamePieceValue::Texts(std::vector<std::string>{"rpg"}), fundamentals::nullOpt,
                           fundamentals::nullOpt, fundamentals::nullOpt, fundamentals::nullOpt)
            .serialized();
    {
        sql_fundamentals::DatabaseSessionLockGuard guard("partial meta", session());
        sql_fundamentals::WriteStatement types(session());
        // The type's row has to exist before the next statement looks up its id. OR IGNORE keeps
        // this from failing if the type is already there.
        types << "INSERT OR IGNORE INTO GamePieceTypes (type) VALUES ('meta')", sql_fundamentals::now;
        sql_fundamentals::WriteStatement statement(session());
        // Copies release key and user from each stored title, so the 51 titles give 51 meta rows
        // for the same user.
        statement << "INSERT INTO GamePieces (releaseKey, gamePieceTypeId, userId, value, languageId) SELECT "
                     "releaseKey, (SELECT id FROM GamePieceTypes WHERE type = 'meta'), userId, ?, NULL FROM GamePieces",
            Poco::Data::Keywords::useRef(partial), sql_fundamentals::now;
    }

    auto single = localSourceRequest(m_factory, {"qov_1"}, {"meta"});
    pull(single);
    EXPECT_TRUE(m_listener.wasFilled("meta", "qov_1"));

    RecordingLocalSourceListener bulk;
    auto large = localSourceRequest(m_factory, numberedOwnKeys(51), {"meta"});
    CachedPiecesPuller puller(m_abort, session(), m_services.environment);
    puller.getDataFor(large, bulk);
    EXPECT_TRUE(bulk.wasFilled("meta", "qov_1"));
    // One sample after two pulls: the request for a single piece added none, the one for 51 added
    // it.
    EXPECT_EQ(m_samples.samples("allCachedRetrievalTime").size(), 1u);
}

TEST_F(CachedPiecesPullerTest, ARaisedAbortReportsTheRestUnfilled)
{
    storeTitles({"qov_1"});
    // Raised before the pull starts. The title is stored, so it is the abort that leaves it
    // unfilled, and the listener must still get its closing call.
    m_abort.signal(fundamentals::AbortReason::ClientShutdown);
    auto collection = localSourceRequest(m_factory, {"qov_1"}, {"title"});
    pull(collection);
    EXPECT_EQ(m_listener.processingDoneCalls, 1);
    EXPECT_FALSE(m_listener.wasFilled("title", "qov_1"));
}

// Another connection holds the database exclusively while the cache is loaded, and lets go as soon
// as that group was reported: only the cache's pieces stay unfilled.
TEST_F(CachedPiecesPullerTest, ALockedDatabaseFailsOnlyTheGroupThatMetIt)
{
    storeTitles({"qov_1"});
    session() << game_tracking::GameTime(cachedTestUser, GameReleaseKey("qov_1"), 12);
    // Has to come before BEGIN EXCLUSIVE, which SQLite refuses while another connection still
    // holds a read lock on the database.
    readerBlockingCommits()->rollback();
    Poco::Data::Session locker("SQLite", product_storage::tolvan_db::tolvanDatabasePathFileName());
    try {
        locker << "BEGIN EXCLUSIVE", sql_fundamentals::now;
    } catch (const std::exception& error) {
        FAIL() << "the other connection could not lock: " << error.what();
    }
    // Lets the callback roll back once. It runs for later reports as well, and a second ROLLBACK
    // without an open transaction would be an SQLite error.
    bool locked = true;

    service_library::LogCapture log(3);
    m_listener.onEachReport = [&locker, &locked] {
        if (locked) {
            locker << "ROLLBACK", sql_fundamentals::now;
            locked = false;
        }
    };
    // 26 keys with two types make 52 pieces, enough for the bulk path, where the cached titles and
    // the game times are read as separate groups.
    auto collection = localSourceRequest(m_factory, numberedOwnKeys(26), {"title", "myPlayTime"});
    pull(collection);

    EXPECT_TRUE(log.contains("Error while retrieving all cached data from db: "))
        << testing::PrintToString(log.lines());
    EXPECT_FALSE(log.contains("game times"));
    EXPECT_FALSE(m_listener.wasFilled("title", "qov_1"));
    EXPECT_TRUE(m_listener.wasFilled("myPlayTime", "qov_1"));
    // The group that failed leaves no timing sample, while the game times, read after the lock was
    // gone, leave theirs.
    EXPECT_TRUE(m_samples.samples("allCachedRetrievalTime").empty());
    EXPECT_EQ(m_samples.samples("allGameTimesRetrievalTime").size(), 1u);
}

// Counts the reports of pieces left unfilled and the pieces in them.
class UnfilledReportsListener : public GamePiecesPullerListener {
public:
    void onPiecesFilled(GamePiecesCollection& collection, const std::type_index& /*puller*/) override
    {
        filled += collection.size();
    }
    void onPiecesNotFilled(GamePiecesCollection& collection, const std::type_index& /*puller*/) override
    {
        ++unfilledReports;
        unfilled += collection.size();
    }

    std::size_t filled = 0;
    // Counts calls, whereas unfilled counts pieces: the same pieces spread over several reports
    // would change this number alone.
    std::size_t unfilledReports = 0;
    std::size_t unfilled = 0;
};

// What the bulk pass's groups leave unfilled goes on in one report with the rest of the request, so
// that the pullers after this one get one request for it (and read each release once), while the
// filled parts still leave as soon as their group is read.
TEST_F(CachedPiecesPullerTest, TheBulkGroupsUnfilledPiecesGoOnInOneReportWithTheRest)
{
    storeTitles(numberedOwnKeys(10));
    auto large = localSourceRequest(m_factory, numberedOwnKeys(20), {"title", "isDlc", "images", "myPlayTime"});
    large.add(m_factory.createEmpty("price", GameReleaseKey("qov_1")));
    // 20 keys with four types and the price make 81 pieces. The size is taken before the pull, so
    // the check does not depend on what the puller leaves in the collection.
    const std::size_t asked = large.size();
    UnfilledReportsListener listener;
    CachedPiecesPuller puller(m_abort, session(), m_services.environment);
    puller.getDataFor(large, listener);
    // The stored titles at least; the titles not stored and the price at least are unfilled.
    EXPECT_GE(listener.filled, 10u);
    EXPECT_GE(listener.unfilled, 11u);
    EXPECT_EQ(listener.unfilledReports, 1u);
    // A piece dropped on the way, or one reported both as filled and as unfilled, would break this
    // sum.
    EXPECT_EQ(listener.filled + listener.unfilled, asked);
}

}  // namespace
}  // namespace tolvan::user_library::internals
