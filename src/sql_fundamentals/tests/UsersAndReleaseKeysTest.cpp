/*
 * Checks how user IDs and game release keys are stored, found and removed, comparing the reported
 * outcome with the rows in the tables. For both, a first store inserts and a repeated one reports
 * that nothing had to change. They differ at the edges: user IDs are taken even when 0 and
 * removing an absent one is silent, while a key of the unknown platform is refused and removing an
 * absent key throws.
 */
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/GameReleaseKeySerialisation.h"
#include "sql_fundamentals/UserSerialization.h"
#include "sql_fundamentals/tests/LibraryTablesFixture.h"

#include <gmock/gmock.h>

namespace tolvan::sql_fundamentals {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::SupportedPlatform;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_support::LibraryTablesTest;
using Result = DatabaseOperationResult;

using UsersTest = LibraryTablesTest;

TEST_F(UsersTest, StoringTwiceInsertsOnceAndAnyIdIsAccepted)
{
    for (const unsigned long long id : {0ULL, 42ULL}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(UserSerialization(id).store(m_session).first, Result::Inserted);
        // A fresh object stores the same ID, so the answer has to come from the table and not from
        // a remembered state.
        EXPECT_EQ(UserSerialization(id).store(m_session).first, Result::AlreadyUpToDate);
        EXPECT_EQ(rows("Users", "id = " + std::to_string(id)), 1);
    }
}

TEST_F(UsersTest, RetrieveAllEntriesAndRemove)
{
    UserSerialization missing(7);
    // Absence is reported as an outcome here, not thrown.
    EXPECT_EQ(missing.retrieve(m_session),
              DatabaseOperationOutcome(Result::MissingEntity, "User with ID '7' was not found"));
    EXPECT_TRUE(allEntries<UserSerialization>(m_session).empty());

    m_session << UserSerialization(7) << UserSerialization(9);
    UserSerialization stored(7);
    EXPECT_EQ(stored.retrieve(m_session).first, Result::Retrieved);
    EXPECT_TRUE(stored.exists(m_session));
    // ElementsAre also fixes the sequence, 7 before 9.
    EXPECT_THAT(allEntries<UserSerialization>(m_session), ElementsAre(UserSerialization(7), UserSerialization(9)));

    UserSerialization(7).remove(m_session);
    UserSerialization(1234).remove(m_session);  // nothing to delete is no error
    EXPECT_FALSE(UserSerialization(7).exists(m_session));
    EXPECT_EQ(rows("Users"), 1);
}

struct RefusedKey {
    GameReleaseKey key;
    std::string message;
};

// LibraryTablesTest is already a test fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RefusedReleaseKeyTest : public LibraryTablesTest, public ::testing::WithParamInterface<RefusedKey> {};

TEST_P(RefusedReleaseKeyTest, IsInvalidDataAndWritesNothing)
{
    // Building the serialisation of a bad key succeeds; the refusal comes from store.
    const GameReleaseKeySerialisation key(GetParam().key);
    EXPECT_EQ(key.store(m_session), DatabaseOperationOutcome(Result::InvalidData, GetParam().message));
    EXPECT_EQ(rows("ReleaseKeys"), 0);
    EXPECT_FALSE(isStorableReleaseKey(GetParam().key));
    // Through the stream the refusal is an error, unless the caller accepts it.
    EXPECT_THROW(m_session << key, GeneralDatabaseError);
    // With the manipulator the refusal turns into session state: the session tests false and holds
    // the message until reset() is called.
    m_session << noThrowInvalidData << key;
    EXPECT_FALSE(m_session);
    EXPECT_EQ(m_session.errorMessage(), GetParam().message);
    m_session.reset();
}

// A default key prints as 'unknown_', with nothing after the underscore, and gets the platform
// message.
INSTANTIATE_TEST_SUITE_P(
    Keys, RefusedReleaseKeyTest,
    ::testing::Values(RefusedKey{GameReleaseKey("unknown_7"),
                                 "Failed to store game release key, 'unknown_7' due to invalid platform."},
                      // The platform is tested first.
                      RefusedKey{GameReleaseKey(),
                                 "Failed to store game release key, 'unknown_' due to invalid platform."}));

using ReleaseKeysTest = LibraryTablesTest;

TEST_F(ReleaseKeysTest, StoringTwiceInsertsOnce)
{
    // Platform names compare exactly: "Unknown" is not the unknown platform.
    for (const std::string text : {"steam_7", "Unknown_7"}) {
        SCOPED_TRACE(text);
        const GameReleaseKeySerialisation key{GameReleaseKey(text)};
        EXPECT_EQ(key.store(m_session).first, Result::Inserted);
        EXPECT_EQ(key.store(m_session).first, Result::AlreadyUpToDate);
        // The column name is bracketed because KEY is an SQL keyword.
        EXPECT_EQ(rows("ReleaseKeys", "[key] = '" + text + "'"), 1);
        EXPECT_TRUE(key.exists(m_session));
    }
}

TEST_F(ReleaseKeysTest, RemovingAKeyThatIsNotStoredThrows)
{
    const GameReleaseKeySerialisation key{GameReleaseKey("steam_7")};
    try {
        key.remove(m_session);
        FAIL() << "no error";
    } catch (const GeneralDatabaseError& error) {
        EXPECT_THAT(error.what(), HasSubstr("Failed to delete game release key, 'steam_7'."));
    }
    // The same object can be removed once its row exists, so the earlier failure leaves nothing
    // behind in it.
    m_session << key;
    key.remove(m_session);
    EXPECT_FALSE(key.exists(m_session));
}

TEST_F(ReleaseKeysTest, RemovingAKeyCascadesToTheRowsThatNameIt)
{
    // The key and the user are stored first because the library row names both.
    m_session << GameReleaseKeySerialisation(GameReleaseKey("steam_7")) << UserSerialization(5);
    execute("INSERT INTO LibraryReleases (userId, releaseKey) VALUES (5, 'steam_7')");
    // Only the key is removed explicitly; the library row has to go with it.
    GameReleaseKeySerialisation(GameReleaseKey("steam_7")).remove(m_session);
    EXPECT_EQ(rows("LibraryReleases"), 0);
}

}  // namespace
}  // namespace tolvan::sql_fundamentals
