/*
 * Checks the library release entity and the functions that store, read and remove a user's whole
 * library, on a real database file that the fixture builds anew for each test. Tests write through
 * the entity, through storeLibraryReleases or by plain SQL, then compare what
 * allLibraryReleasesFor answers with row counts taken straight from the tables. libraryAnswer
 * reduces a read to plain strings or an error text, so that the whole-library read can be held
 * against a general record-set read of the same rows.
 */
#include "error_handling/TracedError.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/LibraryRelease.h"
#include "sql_fundamentals/tests/LibraryTablesFixture.h"

#include <Poco/Data/SQLite/SQLiteException.h>
#include <gmock/gmock.h>

#include <cstdint>
#include <ostream>
#include <sstream>

namespace tolvan::sql_fundamentals {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::SupportedPlatform;
using fundamentals::User;
using ::testing::HasSubstr;
using testing_support::LibraryTablesTest;
using Result = DatabaseOperationResult;

// Nothing is filtered here: "unknown_3" becomes a key as well and duplicates stay in the list, so
// the code under test has to deal with both.
std::vector<GameReleaseKey> keys(const std::vector<std::string>& texts)
{
    std::vector<GameReleaseKey> result;
    for (const std::string& text : texts) {
        result.emplace_back(text);
    }
    return result;
}

// The texts are sorted, so tests that use this do not depend on the order in which the rows were
// read. It also checks that the releases carry id 0: the whole-library read does not fill in row
// ids.
std::vector<std::string> keyTexts(const std::vector<LibraryRelease>& releases)
{
    std::vector<std::string> texts;
    for (const LibraryRelease& release : releases) {
        texts.push_back(release.key().str());
        EXPECT_EQ(release.id(), 0U);
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

struct Refusal {
    unsigned long long user;
    GameReleaseKey key;
    // A part of the expected error text, not the whole of it.
    std::string message;
};

class LibraryReleaseRefusalTest : public LibraryTablesTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(LibraryReleaseRefusalTest, ConstructorThrowsAndOperationsAnswerInvalidData)
{
    try {
        LibraryRelease(User{GetParam().user}, GetParam().key);
        // FAIL() leaves the test at once, so reaching this line means the constructor accepted the
        // pair.
        FAIL() << "no error";
    } catch (const error_handling::TracedError& error) {
        EXPECT_THAT(error.what(), HasSubstr(GetParam().message));
    }
}

// The last case shows that a default-constructed key counts as an unknown platform with an empty
// ID and is printed as 'unknown_'.
INSTANTIATE_TEST_SUITE_P(Releases, LibraryReleaseRefusalTest,
                         ::testing::Values(
                             // The user is tested first.
                             Refusal{0, GameReleaseKey("unknown_1"),
                                     "ID of the user passed to LibraryRelease for 'unknown_1' cannot be empty."},
                             Refusal{5, GameReleaseKey("unknown_1"),
                                     "Invalid GRK for LibraryRelease: 'unknown_1' (unknown platform or empty ID)"},
                             Refusal{5, GameReleaseKey(),
                                     "Invalid GRK for LibraryRelease: 'unknown_' (unknown platform or empty ID)"}));

using LibraryReleasesTest = LibraryTablesTest;

TEST_F(LibraryReleasesTest, StoreRetrieveAndRemove)
{
    const LibraryRelease release(User{5}, GameReleaseKey("steam_7"));
    // Copied before the store, so it has no id and no row behind it.
    LibraryRelease missing = release;
    EXPECT_EQ(missing.retrieve(m_session),
              DatabaseOperationOutcome(Result::MissingEntity,
                                       "Entity for library release for 'steam_7' of user 5 is missing."));

    // store() works on a const entity and still fills in its id. It also adds the parent rows in
    // Users and ReleaseKeys, which are counted below.
    EXPECT_EQ(release.store(m_session).first, Result::Inserted);
    const unsigned int id = release.id();
    EXPECT_NE(id, 0U);
    EXPECT_EQ(rows("Users", "id = 5"), 1);
    EXPECT_EQ(rows("ReleaseKeys", "[key] = 'steam_7'"), 1);

    // A second entity with the same user and key finds the stored row, writes nothing new and
    // takes over that row's id.
    const LibraryRelease again(User{5}, GameReleaseKey("steam_7"));
    EXPECT_EQ(again.store(m_session).first, Result::AlreadyUpToDate);
    EXPECT_EQ(again.id(), id);
    LibraryRelease read(User{5}, GameReleaseKey("steam_7"));
    m_session >> read;
    EXPECT_EQ(read.id(), id);
    EXPECT_EQ(read, release);
    EXPECT_TRUE(read.exists(m_session));

    // Removing the row also sets the entity's id back to 0.
    read.remove(m_session);
    EXPECT_EQ(read.id(), 0U);
    EXPECT_EQ(rows("LibraryReleases"), 0);
    // This entity still carries the id of the row just removed; storing it again must work all the
    // same.
    m_session << again;
    // User 6 was never stored. With noThrowMissingEntity the read passes over the missing row, and
    // the remove below finds nothing to delete without raising an error.
    LibraryRelease nothing(User{6}, GameReleaseKey("steam_7"));
    m_session >> noThrowMissingEntity >> nothing;
    m_session.reset();
    nothing.remove(m_session);
    EXPECT_EQ(nothing.id(), 0U);

    std::ostringstream stream;
    // The release has had an id since its store, but the printed text leaves it out.
    stream << release;
    EXPECT_EQ(stream.str(), "GRK='steam_7', user=5");
}

TEST_F(LibraryReleasesTest, StoreLibraryReleasesAddsTheValidKeysOnce)
{
    // An empty list writes nothing at all, not even the row of the user.
    storeLibraryReleases(m_session, 5, {});
    EXPECT_EQ(rows("Users"), 0);

    // Five keys give three rows: "unknown_3" is dropped for its platform, and the second "steam_1"
    // adds nothing.
    const auto list = keys({"steam_1", "qov_2", "unknown_3", "steam_1", "gog_4"});
    storeLibraryReleases(m_session, 5, list);
    EXPECT_EQ(keyTexts(allLibraryReleasesFor(m_session, 5)), (std::vector<std::string>{"gog_4", "qov_2", "steam_1"}));
    EXPECT_EQ(rows("ReleaseKeys", "[key] = 'unknown_3'"), 0);
    // The function gives back the write lock when the caller did not hold it.
    EXPECT_FALSE(m_session.isWriteLocked());

    // The ids are compared as well as the count: deleting and inserting the rows again would also
    // leave three, but could give them new ids.
    const auto before = text("SELECT group_concat(id) FROM LibraryReleases");
    storeLibraryReleases(m_session, 5, list);
    EXPECT_EQ(rows("LibraryReleases"), 3);
    EXPECT_EQ(text("SELECT group_concat(id) FROM LibraryReleases"), before);
}

// Rows written behind the entity's back: the read refuses what the entity would, and a missing
// table reaches the caller as the database's own error.
TEST_F(LibraryReleasesTest, ReadingRefusesRowsTheEntityWouldRefuse)
{
    // Besides the valid library of user 5, this puts 'steam_1' into ReleaseKeys, which the row of
    // user 0 below refers to. Parent rows go in before the library rows because the fixture
    // enforces foreign keys.
    storeLibraryReleases(m_session, 5, keys({"steam_1", "gog_2"}));
    execute("INSERT INTO Users (id) VALUES (0)");
    execute("INSERT INTO LibraryReleases (userId, releaseKey) VALUES (0, 'steam_1')");
    execute("INSERT INTO Users (id) VALUES (7)");
    execute("INSERT INTO ReleaseKeys ([key]) VALUES ('unknown_3')");
    execute("INSERT INTO LibraryReleases (userId, releaseKey) VALUES (7, 'unknown_3')");
    struct Row {
        unsigned long long user;
        std::string message;
    };
    for (const Row& row : std::vector<Row>{
             {0, "ID of the user passed to LibraryRelease for 'steam_1' cannot be empty."},
             {7, "Invalid GRK for LibraryRelease: 'unknown_3' (unknown platform or empty ID)"},
         }) {
        SCOPED_TRACE(row.user);
        try {
            (void)allLibraryReleasesFor(m_session, row.user);
            ADD_FAILURE() << "no error";
        } catch (const error_handling::TracedError& error) {
            EXPECT_THAT(error.what(), HasSubstr(row.message));
        }
    }
    // The bad rows spoil only the reads of their own users; user 5 still gets the full list.
    EXPECT_EQ(keyTexts(allLibraryReleasesFor(m_session, 5)), (std::vector<std::string>{"gog_2", "steam_1"}));
    execute("DROP TABLE LibraryReleases");
    EXPECT_THROW((void)allLibraryReleasesFor(m_session, 5), Poco::Data::SQLite::SQLiteException);
}

// What the read answers for one user, or the message of its error.
struct LibraryAnswer {
    // Each entry is "platform|product id", in the order of the read.
    std::vector<std::string> keys;
    std::string error;
    // Compares both fields, so two reads agree only with the same keys in the same order and the
    // same error text.
    friend bool operator==(const LibraryAnswer&, const LibraryAnswer&) = default;
};

// Printed by the test framework; a stream operator here would hide the database layer's own ones
// from the other tests of the batch.
void PrintTo(const LibraryAnswer& answer, std::ostream* stream)
{
    for (const std::string& key : answer.keys) {
        *stream << "[" << key << "] ";
    }
    *stream << answer.error;
}

// Runs a read and notes its keys or its error. The read returns its full list before the first key
// is noted, so a read that throws leaves the keys empty.
template <typename Read>
LibraryAnswer libraryAnswer(Read&& read)
{
    LibraryAnswer answer;
    try {
        for (const LibraryRelease& release : read()) {
            // The bar shows where the key was split: 'steam_a_b' becomes "steam|a_b", cut at the
            // first underscore.
            answer.keys.push_back(release.key().platform().str() + "|" + release.key().platformProductId());
            EXPECT_EQ(release.id(), 0U);
        }
    } catch (const error_handling::TracedError& error) {
        answer.error = error.message();
    } catch (const std::exception& error) {
        answer.error = error.what();
    }
    return answer;
}

// The read as the general statements of the database layer make it: a record set, each text read
// from its column and parsed into a key of its own.
std::vector<LibraryRelease> libraryReleasesThroughRecords(DatabaseSession& session, unsigned long long userId)
{
    ReadStatement statement(session);
    statement >> "SELECT releaseKey FROM LibraryReleases WHERE userId = :userId;",
        Poco::Data::Keywords::bind(std::uint64_t{userId}), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    std::vector<LibraryRelease> releases;
    for (std::size_t row = 0; row < records.rowCount(); ++row) {
        // Building the entity applies its own checks, so the first bad row ends the read with the
        // constructor's error.
        releases.emplace_back(User{userId}, GameReleaseKey(readColumn<std::string>(records.row(row), "releaseKey")));
    }
    return releases;
}

// Rows of every odd kind, in a table without the schema's checks: the read of whole libraries
// answers each as the general statements do, with the same rows or the same error.
TEST_F(LibraryReleasesTest, ReadingOddRowsAnswersAsTheGeneralStatements)
{
    execute("DROP TABLE LibraryReleases");
    // The columns have no declared type, so SQLite keeps NULL, 12 and 1.5 as they are instead of
    // turning them into text.
    execute("CREATE TABLE LibraryReleases (id INTEGER PRIMARY KEY AUTOINCREMENT, userId, releaseKey)");
    const std::string longId(300, '7');
    struct Row {
        // An SQL expression pasted into the INSERT, quotes included. Empty keys mean that the read
        // must fail.
        std::string value;
        std::vector<std::string> keys;
    };
    const std::vector<Row> table{
        {"'steam_1'", {"steam|1"}},
        {"' steam_ 1\t'", {" steam|1"}},
        {"'steam_a_b'", {"steam|a_b"}},
        {"'unknown_3'", {}},
        {"'Unknown_3'", {"Unknown|3"}},
        {"'steam'", {}},
        {"'_1'", {}},
        {"'steam_'", {}},
        {"'steam_  '", {}},
        {"''", {}},
        {"NULL", {}},
        {"12", {}},
        {"1.5", {}},
        {"'gw2_" + longId + "'", {"gw2|" + longId}},
        {"'steam_\u00e9'", {"steam|\u00e9"}},
        {"'steam_1' || char(0) || 'x'", {"steam|1"}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.value);
        execute("DELETE FROM LibraryReleases");
        execute("INSERT INTO LibraryReleases (userId, releaseKey) VALUES (5, " + row.value + ")");
        const LibraryAnswer general = libraryAnswer([this] { return libraryReleasesThroughRecords(m_session, 5); });
        EXPECT_EQ(libraryAnswer([this] { return allLibraryReleasesFor(m_session, 5); }), general);
        // Agreement alone would let both reads be wrong in the same way, so the general answer is
        // also checked against the table.
        if (!row.keys.empty()) {
            EXPECT_EQ(general.keys, row.keys);
        } else {
            EXPECT_FALSE(general.error.empty());
        }
    }

    // Many rows, among them ids past the signed range, which keep their bits as Poco binds them.
    execute("DELETE FROM LibraryReleases");
    // This is 2^63 + 5. The same 64 bits read as a signed number are -9223372036854775803, the
    // value the INSERT below writes.
    const unsigned long long farUser = 9223372036854775813ULL;
    execute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999) INSERT INTO "
            "LibraryReleases (userId, releaseKey) SELECT CASE WHEN i % 3 = 0 THEN -9223372036854775803 ELSE 5 END, "
            "'steam_' || i FROM n");
    // Of the 3000 rows, i = 0, 3, 6 and so on go to the far user, which makes 1000; the other 2000
    // go to user 5, and user 6 has none.
    for (const unsigned long long user : {5ULL, farUser, 6ULL}) {
        SCOPED_TRACE(user);
        const LibraryAnswer general =
            libraryAnswer([this, user] { return libraryReleasesThroughRecords(m_session, user); });
        EXPECT_EQ(libraryAnswer([this, user] { return allLibraryReleasesFor(m_session, user); }), general);
        EXPECT_EQ(general.keys.size(), user == 6ULL ? 0U : user == 5ULL ? 2000U : 1000U);
    }
}

TEST_F(LibraryReleasesTest, StoreLibraryReleasesUnderTheCallersLock)
{
    {
        DatabaseSessionLockGuard guard("caller", m_session);
        // The lock is already held here: the store has to work under it and leave it to the guard,
        // which is why the session is still locked afterwards.
        storeLibraryReleases(m_session, 5, keys({"steam_1"}));
        EXPECT_TRUE(m_session.isWriteLocked());
    }
    EXPECT_EQ(rows("LibraryReleases"), 1);
    EXPECT_TRUE(allLibraryReleasesFor(m_session, 6).empty());
}

TEST_F(LibraryReleasesTest, LargeListsAreStoredWhole)
{
    std::vector<GameReleaseKey> list;
    // 40000 keys are more than the 32766 parameters SQLite binds in one statement by default. All
    // ids differ, so a lost part of the list would show in the count.
    for (int index = 0; index < 40000; ++index) {
        list.emplace_back(SupportedPlatform("steam"), std::to_string(index));
    }
    storeLibraryReleases(m_session, 5, list);
    EXPECT_EQ(rows("LibraryReleases", "userId = 5"), 40000);
}

TEST_F(LibraryReleasesTest, RemoveAllLibraryReleasesForAPlatform)
{
    storeLibraryReleases(m_session, 5, keys({"gw_1", "GW_2", "gw2_3", "gwx_4", "steam_5"}));
    storeLibraryReleases(m_session, 6, keys({"gw_1"}));

    // Wildcards in a platform name are taken literally, and letter case counts.
    removeAllLibraryReleasesFor(m_session, 5, SupportedPlatform("g_"));
    // As unescaped LIKE patterns, "g_" could reach the gw keys and "%" every key; all five rows
    // must stay.
    removeAllLibraryReleasesFor(m_session, 5, SupportedPlatform("%"));
    EXPECT_EQ(rows("LibraryReleases", "userId = 5"), 5);

    // Only "gw_1" goes. In a plain LIKE 'gw_%' the underscore would also match "gw2_3" and
    // "gwx_4", and ignoring letter case would take "GW_2".
    removeAllLibraryReleasesFor(m_session, 5, SupportedPlatform("gw"));
    EXPECT_EQ(keyTexts(allLibraryReleasesFor(m_session, 5)),
              (std::vector<std::string>{"GW_2", "gw2_3", "gwx_4", "steam_5"}));
    EXPECT_EQ(rows("LibraryReleases", "userId = 6"), 1);
    EXPECT_FALSE(m_session.isWriteLocked());
}

}  // namespace
}  // namespace tolvan::sql_fundamentals
