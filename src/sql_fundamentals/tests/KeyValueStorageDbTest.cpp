/*
 * Takes the database file of a prefix through its whole life: naming, listing, creation, upgrade
 * from schema version 1 to 2, recreation, integrity checks and locking. A typical test brings the
 * file into some state with a raw session or plain bytes, runs the create-or-upgrade call, and
 * then compares the returned result, the log and what a new session finds in the file. The state
 * decides the outcome: version 1 is converted, garbage or a newer version is moved to a ".corrupt"
 * neighbour, version zero is rebuilt in place, and a file locked by another writer stays
 * untouched. The lock tests use several threads, because the lock behaves differently towards the
 * thread that holds it.
 */
#include "KeyValueStorageTestSupport.h"

#include "service_library/LogCapture.h"
#include "sql_fundamentals/ConnectionSettings.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/IntegrityChecks.h"
#include "sql_fundamentals/SchemaQueries.h"
#include "sql_fundamentals/SchemaVersion.h"
#include "sql_fundamentals/key_value_storage/KeyValueStorageDb.h"
#include "sql_fundamentals/key_value_storage/internals/Schema.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

namespace tolvan::sql_fundamentals::key_value_storage {
namespace {

using namespace Poco::Data::Keywords;
using namespace std::chrono_literals;
using service_library::LogCapture;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using testing_support::KeyValueStorageTest;

// The expected tables are spelled out here instead of being derived from the schema's SQL, so a
// change to a create statement shows up as a mismatch. Order counts in the comparison: the general
// table comes first.
std::vector<Table> currentSchema()
{
    Table general("KeyValueStorage");
    general.addColumn("key", false, ColumnDataType::Blob, true);
    general.addColumn("value", true, ColumnDataType::Blob, false);
    Table credentials("CredentialsKeyValueStorage");
    credentials.addColumn("key", false, ColumnDataType::Blob, true);
    credentials.addColumn("value", true, ColumnDataType::Blob, false);
    return {general, credentials};
}

class KeyValueStorageDbTest : public KeyValueStorageTest {
protected:
    std::string file(const std::string& prefix = "p") { return keyValueStorageDbFile(prefix); }

    // Opens its own session, so it sees what has reached the file. Comparing the full table list
    // also proves that no table of an earlier schema is left over.
    void expectCurrentAndEmpty(const std::string& prefix = "p")
    {
        DatabaseSession session = rawSession(prefix);
        EXPECT_EQ(fetchVersion(session), 2U);
        EXPECT_EQ(allTables(session), currentSchema());
        // Starts at -1 so that a query which delivers nothing cannot pass for a count of zero.
        int rows = -1;
        poco(session)
            << "SELECT (SELECT count(*) FROM KeyValueStorage) + (SELECT count(*) FROM CredentialsKeyValueStorage)",
            into(rows), Poco::Data::Keywords::now;
        EXPECT_EQ(rows, 0);
    }

    // A version-1 file with the general table and the given rows.
    void createVersion1(const std::vector<std::pair<std::string, std::string>>& rows)
    {
        DatabaseSession session = rawSession("p");
        poco(session) << std::string(internals::schema_version1::createTableKeyValueStorageSql),
            Poco::Data::Keywords::now;
        for (const auto& [key, value] : rows) {
            // useRef() keeps a reference and does not copy, so the blobs need names that outlive
            // the statement. A temporary would need bind(), which copies.
            const Poco::Data::BLOB keyBlob = blob(key);
            const Poco::Data::BLOB valueBlob = blob(value);
            poco(session) << "INSERT INTO KeyValueStorage VALUES (?, ?)", useRef(keyBlob), useRef(valueBlob),
                Poco::Data::Keywords::now;
        }
        // Without a stored version the file would count as version zero and be recreated instead
        // of upgraded.
        storeVersion(session, 1);
    }
};

TEST_F(KeyValueStorageDbTest, FilesOfPrefixes)
{
    EXPECT_EQ(keyValueStorageDbDirectory(), (m_folder / "plugins").string());
    EXPECT_EQ(keyValueStorageDbFile("a-b"), (m_folder / "plugins" / "a-b-storage.db").string());
    try {
        keyValueStorageDbFile("");
        ADD_FAILURE() << "an empty prefix was accepted";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Unable to get key value storage DB with no prefix.");
    }
    // An empty prefix has to be refused before anything touches the disk. The last check proves
    // it: after all these calls the plugins folder still does not exist.
    EXPECT_THROW(exists(""), error_handling::TracedError);
    EXPECT_THROW(createOrUpgradeKeyValueStorageDbIfNeeded(""), error_handling::TracedError);
    EXPECT_THROW(shouldAttemptKeyValueStorageDbUpgrade(""), error_handling::TracedError);
    EXPECT_FALSE(std::filesystem::exists(m_folder / "plugins"));
}

TEST_F(KeyValueStorageDbTest, ListsThePrefixesPresent)
{
    EXPECT_TRUE(findAllKeyValueStorageDbPrefixes().empty());
    // Only the first three names count: they end in "-storage.db", and what precedes it is the
    // prefix, so "-storage.db" yields an empty one. The others miss by a further extension, upper
    // case, a missing hyphen or lying in a subfolder, and the directory made below has a fitting
    // name but is no file. The listing may thus return an empty prefix, which the functions that
    // take a prefix refuse.
    for (const char* name : {"a-b-storage.db", "-storage.db", ".hidden-storage.db", "x-storage.db.corrupt",
                             "Z-STORAGE.DB", "storage.db", "sub/y-storage.db"}) {
        writeFile((m_folder / "plugins" / name).string(), "");
    }
    std::filesystem::create_directories(m_folder / "plugins" / "folder-storage.db");
    EXPECT_THAT(findAllKeyValueStorageDbPrefixes(), UnorderedElementsAre("a-b", "", ".hidden"));
}

TEST_F(KeyValueStorageDbTest, CreatesAMissingFolderAndFile)
{
    EXPECT_FALSE(exists("p"));
    // A missing file is no candidate for an upgrade, and neither is a current one, as the same
    // check after the creation shows. Files of version zero, version 1 or a newer version are.
    EXPECT_FALSE(shouldAttemptKeyValueStorageDbUpgrade("p"));
    const LogCapture capture;
    EXPECT_EQ(createOrUpgradeKeyValueStorageDbIfNeeded("p"), DbInitializationResult::Created);
    EXPECT_TRUE(capture.contains("Creating empty Key value DB in schema version 2."));
    EXPECT_TRUE(exists("p"));
    expectCurrentAndEmpty();
    EXPECT_FALSE(shouldAttemptKeyValueStorageDbUpgrade("p"));

    // The second call finds version 2 and must change nothing. The capture spans both calls, so it
    // holds the messages of each.
    EXPECT_EQ(createOrUpgradeKeyValueStorageDbIfNeeded("p"), DbInitializationResult::UpToDate);
    EXPECT_TRUE(capture.contains("Key value DB is up to date. Schema version: 2."));
}

TEST_F(KeyValueStorageDbTest, ZeroByteFileIsRecreatedInPlace)
{
    // SQLite takes a file of zero bytes for a valid empty database, so it opens and reads as
    // version zero. There is nothing to preserve, hence no ".corrupt" copy.
    writeFile(file(), "");
    EXPECT_TRUE(shouldAttemptKeyValueStorageDbUpgrade("p"));
    const LogCapture capture;
    EXPECT_EQ(createOrUpgradeKeyValueStorageDbIfNeeded("p"), DbInitializationResult::Recreated);
    EXPECT_TRUE(capture.contains("Key value DB schema version is zero."));
    EXPECT_FALSE(std::filesystem::exists(file() + ".corrupt"));
    expectCurrentAndEmpty();
}

TEST_F(KeyValueStorageDbTest, FileThatIsNoDatabaseIsSetAsideWithItsBytes)
{
    const std::string garbage(4096, 'g');
    writeFile(file(), garbage);
    // The place for the damaged file is already taken, and by a side file too. The newly damaged
    // file replaces the older one, and the stale "-shm" has to go because it belongs to a database
    // that is no longer there.
    writeFile(file() + ".corrupt", "an older damaged file");
    writeFile(file() + ".corrupt-shm", "stale");
    const LogCapture capture;
    EXPECT_EQ(createOrUpgradeKeyValueStorageDbIfNeeded("p"), DbInitializationResult::Recreated);
    // The text stops at the opening quote, which leaves open the status that SQLite's answer leads
    // to.
    EXPECT_TRUE(capture.contains("Recreating '" + file() + "' as its integrity status is '"));
    EXPECT_TRUE(capture.contains("The old DB is stored as '" + file() + ".corrupt'."));
    EXPECT_EQ(readFile(file() + ".corrupt"), garbage);
    EXPECT_FALSE(std::filesystem::exists(file() + ".corrupt-shm"));
    EXPECT_FALSE(std::filesystem::exists(file() + "-wal"));
    expectCurrentAndEmpty();
}

TEST_F(KeyValueStorageDbTest, NewerFileIsSetAsideBeforeItIsRecreated)
{
    {
        // The inner scope closes this session before the file is moved and built anew.
        DatabaseSession session = rawSession("p");
        poco(session) << "CREATE TABLE Future (data TEXT)", Poco::Data::Keywords::now;
        poco(session) << "INSERT INTO Future VALUES ('keep me')", Poco::Data::Keywords::now;
        storeVersion(session, 3);
    }
    EXPECT_TRUE(shouldAttemptKeyValueStorageDbUpgrade("p"));
    const LogCapture capture;
    EXPECT_EQ(createOrUpgradeKeyValueStorageDbIfNeeded("p"), DbInitializationResult::Recreated);
    EXPECT_TRUE(capture.contains(
        "The Key value DB schema version 3 is greater than the supported client DB schema version 2."));
    expectCurrentAndEmpty();

    // The set-aside file is opened as a database of its own: both the row and version 3 have to
    // survive, so data written by a newer program is kept and not wiped.
    Poco::Data::Session setAside("SQLite", file() + ".corrupt");
    std::string data;
    setAside << "SELECT data FROM Future", into(data), Poco::Data::Keywords::now;
    EXPECT_EQ(data, "keep me");
    EXPECT_EQ(fetchVersion(setAside), 3U);
}

TEST_F(KeyValueStorageDbTest, VersionZeroFileIsRecreatedInPlace)
{
    {
        // No version is stored here, so the file reads as version zero although it has a table. It
        // is emptied in place without a copy, unlike a newer file.
        DatabaseSession session = rawSession("p");
        poco(session) << "CREATE TABLE Old (data TEXT)", Poco::Data::Keywords::now;
    }
    EXPECT_TRUE(shouldAttemptKeyValueStorageDbUpgrade("p"));
    EXPECT_EQ(createOrUpgradeKeyValueStorageDbIfNeeded("p"), DbInitializationResult::Recreated);
    EXPECT_FALSE(std::filesystem::exists(file() + ".corrupt"));
    expectCurrentAndEmpty();
}

TEST_F(KeyValueStorageDbTest, UpgradeMovesTheCredentialsRow)
{
    // The length of 14 is ten characters up to the opening quote of the token, the bytes 0x01 and
    // 0xff, and two closing characters. Bytes that are not valid text show that the upgrade moves
    // the value as a blob.
    const std::string credentials("{\"token\":\"\x01\xff\"}", 14);
    createVersion1({{"credentials", credentials}, {"cache", "cached"}});
    EXPECT_TRUE(shouldAttemptKeyValueStorageDbUpgrade("p"));
    const LogCapture capture;
    EXPECT_EQ(createOrUpgradeKeyValueStorageDbIfNeeded("p"), DbInitializationResult::Upgraded);
    EXPECT_TRUE(capture.contains("Initializing Key value DB conversion from schema version 1 to 2."));
    EXPECT_TRUE(capture.contains("KeyValueStorage DB upgraded."));

    DatabaseSession session = rawSession("p");
    EXPECT_EQ(fetchVersion(session), 2U);
    EXPECT_EQ(allTables(session), currentSchema());
    Poco::Data::BLOB moved;
    // The value has to arrive byte for byte. The upgrade itself does not transform it.
    poco(session) << "SELECT value FROM CredentialsKeyValueStorage WHERE key = ?", bind(blob("credentials")),
        into(moved), Poco::Data::Keywords::now;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(moved.rawContent()), moved.size()), credentials);
    std::vector<std::string> generalKeys;
    // Keys are stored as blobs, so they are cast to text to be read as strings. That "cache" is
    // the only one left shows that the credentials row was moved and not just copied.
    poco(session) << "SELECT CAST(key AS TEXT) FROM KeyValueStorage", into(generalKeys), Poco::Data::Keywords::now;
    EXPECT_THAT(generalKeys, UnorderedElementsAre("cache"));
}

TEST_F(KeyValueStorageDbTest, UpgradeWithoutCredentialsRowAddsTheEmptyTable)
{
    // Having no row to move is not a failure: the upgrade still adds the second table.
    createVersion1({{"cache", "cached"}});
    EXPECT_EQ(createOrUpgradeKeyValueStorageDbIfNeeded("p"), DbInitializationResult::Upgraded);
    DatabaseSession session = rawSession("p");
    EXPECT_EQ(allTables(session), currentSchema());
}

TEST_F(KeyValueStorageDbTest, Version1FileThatCannotBeUpgradedIsRecreated)
{
    createVersion1({{"cache", "cached"}});
    {
        // The table that the upgrade wants to create is already there while the version still says
        // 1, which makes the upgrade fail. This failure lies in the file itself, so it is wiped,
        // and the "cache" row is lost with it.
        DatabaseSession session = rawSession("p");
        poco(session) << std::string(internals::schema_version2::createTableCredentialsKeyValueStorageSql),
            Poco::Data::Keywords::now;
    }
    const LogCapture capture;
    EXPECT_EQ(createOrUpgradeKeyValueStorageDbIfNeeded("p"), DbInitializationResult::Recreated);
    EXPECT_TRUE(capture.contains("Upgrading KeyValueStorageDb from V1 failed. Error "));
    EXPECT_TRUE(capture.contains("Key value DB upgrade failed with exception "));
    EXPECT_TRUE(capture.contains("wiping database and creating empty in schema version 2."));
    expectCurrentAndEmpty();
}

// Puts the 15 s busy time-out of key-value storage sessions back when the test ends.
struct KeyValueBusyTimeoutRestore {
    // The time-out is set through a static function and so reaches beyond a single object. Tying
    // it to a scope puts it back even when an exception leaves the test.
    explicit KeyValueBusyTimeoutRestore(std::chrono::milliseconds timeout)
    {
        KeyValueStorageDb::setBusyTimeoutForTesting(timeout);
    }
    ~KeyValueBusyTimeoutRestore() { KeyValueStorageDb::setBusyTimeoutForTesting(15000ms); }
};

// Another connection that holds the write lock of the file (write-ahead log, so readers pass) past
// the busy time-out: the upgrade cannot write, which says nothing about the file. It stays as it
// is, with every row, and is upgraded once the other writer is gone.
TEST_F(KeyValueStorageDbTest, AnUpgradeThatMeetsAnotherWritersLockLeavesTheFileAsItIs)
{
    createVersion1({{"credentials", "token"}, {"cache", "cached"}});
    Poco::Data::Session holder("SQLite", file());
    // The journal mode has to be switched before the transaction begins, as SQLite does not change
    // it to write-ahead logging inside one. BEGIN IMMEDIATE then takes the write lock at once
    // without writing a row, so the later ROLLBACK has nothing to undo.
    holder << "PRAGMA journal_mode = WAL", Poco::Data::Keywords::now;
    holder << "BEGIN IMMEDIATE", Poco::Data::Keywords::now;
    {
        // Lives in the inner block only, so the upgrade further down runs with the normal time-out
        // again.
        const KeyValueBusyTimeoutRestore shortWait(50ms);
        const LogCapture capture;
        try {
            (void)createOrUpgradeKeyValueStorageDbIfNeeded("p");
            ADD_FAILURE() << "a file locked by another writer was answered";
        } catch (const std::exception& error) {
            // The exception is judged by its meaning and not its type. A busy database must stay
            // distinguishable from a broken one, because an upgrade failure of the other kind ends
            // in wiping the file.
            EXPECT_TRUE(isDatabaseUnavailable(error)) << error.what();
        }
        EXPECT_TRUE(capture.contains("The Key value DB could not be reached during its upgrade; the file is kept as "
                                     "it is."));
        EXPECT_FALSE(capture.contains("wiping database"));
    }
    // Gives the write lock back. Until then another upgrade attempt would run into the same
    // time-out.
    holder << "ROLLBACK", Poco::Data::Keywords::now;
    holder.close();
    EXPECT_FALSE(std::filesystem::exists(file() + ".corrupt"));
    // Reads version and row count together through a new session. The expected pair is version 1
    // with 2 rows: neither the conversion nor a wipe has begun.
    const auto rowCount = [this] {
        DatabaseSession session = rawSession("p");
        int rows = -1;
        poco(session) << "SELECT count(*) FROM KeyValueStorage", into(rows), Poco::Data::Keywords::now;
        return std::make_pair(fetchVersion(session), rows);
    };
    EXPECT_EQ(rowCount(), std::make_pair(1U, 2));

    EXPECT_EQ(createOrUpgradeKeyValueStorageDbIfNeeded("p"), DbInitializationResult::Upgraded);
    DatabaseSession session = rawSession("p");
    EXPECT_EQ(fetchVersion(session), 2U);
    std::vector<std::string> generalKeys;
    poco(session) << "SELECT CAST(key AS TEXT) FROM KeyValueStorage", into(generalKeys), Poco::Data::Keywords::now;
    EXPECT_THAT(generalKeys, UnorderedElementsAre("cache"));
}

TEST_F(KeyValueStorageDbTest, DropRemovesEveryViewAndTableByItsOwnName)
{
    DatabaseSession session = rawSession("p");
    // Names that break naive quoting: pasted between square brackets, the first would end at its
    // own "]" and run the rest as SQL. The view further down is named v followed by one double
    // quote, written doubled in the statement.
    poco(session) << "CREATE TABLE \"x]; DROP TABLE y; --\" (v INT16)", Poco::Data::Keywords::now;
    // AUTOINCREMENT makes SQLite keep an internal sqlite_sequence table, which it refuses to drop.
    // drop() has to get past it and still leave no tables listed.
    poco(session) << "CREATE TABLE y (id INTEGER PRIMARY KEY AUTOINCREMENT, n TEXT)", Poco::Data::Keywords::now;
    poco(session) << "INSERT INTO y (n) VALUES ('a')", Poco::Data::Keywords::now;
    poco(session) << "CREATE VIEW \"v\"\"\" AS SELECT n FROM y", Poco::Data::Keywords::now;
    // Both settings are given values that drop() could disturb: the version has to fall from 5 to
    // zero, while foreign key enforcement has to be on again afterwards.
    storeVersion(session, 5);
    enableForeignKeys(session, true);

    const LogCapture capture;
    internals::drop(session);
    EXPECT_TRUE(capture.contains("Dropping table 'x]; DROP TABLE y; --'."));
    EXPECT_TRUE(capture.contains("Dropping view 'v\"'."));
    EXPECT_TRUE(allTables(session).empty());
    EXPECT_TRUE(allViews(session).empty());
    EXPECT_EQ(fetchVersion(session), 0U);
    EXPECT_TRUE(areForeignKeysEnabled(session));

    // Works on the session that is already open and, starting from an empty database, leads
    // straight to the current schema and version.
    dropCreate(session);
    EXPECT_EQ(allTables(session), currentSchema());
    EXPECT_EQ(fetchVersion(session), 2U);
}

TEST_F(KeyValueStorageDbTest, IntegrityChecksOfASoundFile)
{
    ASSERT_EQ(createOrUpgradeKeyValueStorageDbIfNeeded("p"), DbInitializationResult::Created);
    DatabaseSession session = rawSession("p");
    EXPECT_EQ(databaseIntegrityStatus("Key value DB", session),
              (IntegrityCheckResult{DatabaseIntegrityStatus::Healthy, {}}));
    {
        const LogCapture capture;
        // With enforcement off the foreign key check cannot answer and reports Unknown. The full
        // check then reports Unknown as well, although the file itself has just been found
        // healthy, so a check that was not made is not counted as passed.
        EXPECT_EQ(foreignKeysIntegrityStatus(session), (IntegrityCheckResult{DatabaseIntegrityStatus::Unknown, {}}));
        EXPECT_EQ(capture.count("Cannot check foreign key integrity while foreign keys are disabled."), 1U);
        EXPECT_EQ(fullIntegrityStatus(session).status, DatabaseIntegrityStatus::Unknown);
    }
    enableForeignKeys(session, true);
    EXPECT_EQ(fullIntegrityStatus(session), (IntegrityCheckResult{DatabaseIntegrityStatus::Healthy, {}}));
}

TEST_F(KeyValueStorageDbTest, ForeignKeyViolationsAreListedPerRow)
{
    DatabaseSession session = rawSession("fk");
    poco(session) << "CREATE TABLE parent (id INTEGER PRIMARY KEY)", Poco::Data::Keywords::now;
    poco(session) << "CREATE TABLE child (id INTEGER PRIMARY KEY, parentId INTEGER REFERENCES parent(id))",
        Poco::Data::Keywords::now;
    // Rows 1 and 2 point to parents 7 and 8, which do not exist. The insert goes through because
    // enforcement is still off, and switching it on afterwards does not recheck existing rows, so
    // the violations stay for the check to find.
    poco(session) << "INSERT INTO child VALUES (1, 7), (2, 8)", Poco::Data::Keywords::now;
    enableForeignKeys(session, true);
    const IntegrityCheckResult result = fullIntegrityStatus(session);
    EXPECT_EQ(result.status, DatabaseIntegrityStatus::ForeignKeyConstraintError);
    // Each violation gives one line with the row ID of the child, not the missing parent's ID. The
    // foreign key ID counts the keys of the table from zero.
    EXPECT_THAT(result.errors, UnorderedElementsAre("Table: child, row ID 1, parent: parent, foreign key ID: 0",
                                                    "Table: child, row ID 2, parent: parent, foreign key ID: 0"));
}

TEST_F(KeyValueStorageDbTest, IntegrityCheckOfAFileThatIsNoDatabase)
{
    writeFile(file(), std::string(4096, 'g'));
    // Opening succeeds because SQLite does not read the file until the first statement needs it.
    // The garbage therefore surfaces in the check, which has to report it as a result and not
    // throw.
    DatabaseSession session = rawSession("p");
    const LogCapture capture;
    const IntegrityCheckResult result = databaseIntegrityStatus("Test DB", session);
    EXPECT_NE(result.status, DatabaseIntegrityStatus::Healthy);
    EXPECT_EQ(result.errors.size(), 1U);
    EXPECT_TRUE(capture.contains("found in the database 'Test DB' while checking database integrity."));
    // Covers the three formats of the status: the plain one gives the name, "r" the number and "f"
    // the number with the name in brackets. Error thus prints as 3.
    EXPECT_EQ(fmt::format("{} {:r} {:f}", result.status, DatabaseIntegrityStatus::Error,
                          DatabaseIntegrityStatus::ForeignKeyConstraintError),
              fundamentals::string_algorithms::toString(result.status) + " 3 5 (ForeignKeyConstraintError)");
}

TEST_F(KeyValueStorageDbTest, TheLockOfAPrefixSerialisesItsDatabaseObjects)
{
    ASSERT_EQ(createOrUpgradeKeyValueStorageDbIfNeeded("p"), DbInitializationResult::Created);
    // Holds the lock of "p" from its construction on. It sits behind a pointer so that the lambdas
    // and the calls below work on the same object.
    auto first = std::make_unique<KeyValueStorageDb>("first", "p");
    std::atomic<bool> secondOpened = false;
    std::thread second([&] {
        const KeyValueStorageDb db("second", "p");
        secondOpened = true;
    });
    // Joined while "first" still holds its lock: this returns only because a different prefix has
    // a lock of its own.
    std::thread otherPrefix([] { const KeyValueStorageDb db("other", "q"); });
    otherPrefix.join();
    EXPECT_FALSE(secondOpened);
    // Has to come before the join, since the second thread waits in its constructor for this lock.
    // Its object is gone when the thread ends, so the lock is free again for the reacquire()
    // below.
    first->release();
    second.join();
    EXPECT_TRUE(secondOpened);

    // Taken again by the object and given up on another thread.
    first->reacquire();
    // Releasing on another thread must work, so the lock belongs to the object and not to the
    // thread that took it.
    std::thread([&] { first->release(); }).join();
    const KeyValueStorageDb third("third", "p");
    // This thread already holds the lock through "third", so waiting would never end. The
    // constructor throws instead, whereas the second thread above was made to wait.
    EXPECT_THROW(KeyValueStorageDb("fourth", "p"), std::system_error);
}

TEST_F(KeyValueStorageDbTest, ReleaseAndReacquireTwiceOnlyLog)
{
    ASSERT_EQ(createOrUpgradeKeyValueStorageDbIfNeeded("p"), DbInitializationResult::Created);
    // The object is named "twice", and that name ends the messages below: it is not part of their
    // wording. It starts out locked, so the first reacquire() is already the repeated one.
    KeyValueStorageDb db("twice", "p");
    const LogCapture capture;
    db.reacquire();
    EXPECT_TRUE(capture.contains("Locking already locked session twice."));
    db.release();
    EXPECT_TRUE(capture.contains("Early releasing lock for session twice."));
    // A second release() and, above, a reacquire() while locked leave the state as it is. The last
    // reacquire() therefore takes the lock normally.
    db.release();
    EXPECT_TRUE(capture.contains("Unlocking already unlocked session twice."));
    db.reacquire();
    EXPECT_TRUE(capture.contains("Retaking lock for session twice."));
}

TEST_F(KeyValueStorageDbTest, FailedOpeningGivesTheLockUp)
{
    // If the first failed opening kept the lock, the second attempt on the same thread would end
    // in a different exception. The message checked is that of the opening as a whole, not the one
    // about the missing prefix.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            KeyValueStorageDb db("empty", "");
            ADD_FAILURE() << "opened with an empty prefix";
        } catch (const error_handling::TracedError& error) {
            EXPECT_EQ(error.message(), "Creating key value storage DB session failed");
        }
    }
    // A leftover lock would make another thread wait and not throw, so join() returning shows that
    // it was given up.
    std::thread([] {
        EXPECT_THROW(KeyValueStorageDb("empty on another thread", ""), error_handling::TracedError);
    }).join();
}

}  // namespace
}  // namespace tolvan::sql_fundamentals::key_value_storage
