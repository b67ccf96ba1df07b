/*
 * Runs the key-value storage against a database on disk in two variants, one whose values reach
 * the table as given and one whose values are protected on the way in. The fixture creates the
 * database, opens one database object and builds both storages on it, so they share a session and
 * the lock of its prefix. Tests write and read through a storage, then look at or plant the stored
 * bytes through a raw session, which separates what lies on disk from what the storage reports.
 * Refusals are compared by their message text.
 */
#include "KeyValueStorageTestSupport.h"

#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/key_value_storage/GenericKeyValueStorage.h"
#include "sql_fundamentals/key_value_storage/KeyValueStorageDb.h"
#include "sql_fundamentals/key_value_storage/internals/CredentialsKeyValueEntity.h"
#include "sql_fundamentals/key_value_storage/internals/KeyValueEntity.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <thread>

namespace tolvan::sql_fundamentals::key_value_storage {
namespace {

using namespace Poco::Data::Keywords;
using ::testing::HasSubstr;
using ::testing::Not;

using GeneralStorage = GenericKeyValueStorage<internals::KeyValueEntity>;
using CredentialsStorage = GenericKeyValueStorage<internals::CredentialsKeyValueEntity>;

class GenericKeyValueStorageTest : public testing_support::KeyValueStorageTest {
protected:
    // The stored bytes of a key, read past the code under test.
    std::string storedValue(const std::string& table, const std::string& key)
    {
        DatabaseSession session = rawSession("plugin");
        std::vector<Poco::Data::BLOB> values;
        // The table name is pasted in because SQL cannot bind identifiers. The key is bound as a
        // blob because the column holds blobs, and SQLite never treats a text and a blob as equal,
        // even with the same bytes.
        poco(session) << "SELECT value FROM " + table + " WHERE key = ?", bind(blob(key)), into(values),
            Poco::Data::Keywords::now;
        if (values.empty()) {
            return "<none>";
        }
        // The size is passed along so that zero bytes inside a value do not cut it short.
        return std::string(reinterpret_cast<const char*>(values[0].rawContent()), values[0].size());
    }

    // Writes bytes around the storage, so nothing protects them. REPLACE makes it work for a key
    // that already has a row.
    void storeRaw(const std::string& table, const std::string& key, const std::string& value)
    {
        DatabaseSession session = rawSession("plugin");
        poco(session) << "INSERT OR REPLACE INTO " + table + " VALUES (?, ?)", bind(blob(key)), bind(blob(value)),
            Poco::Data::Keywords::now;
    }

    // Turns a refusal into its message for comparison. Other exception types pass through and fail
    // the test, and the marker text makes a call that unexpectedly succeeds visible in the
    // mismatch.
    template <typename Call>
    static std::string failure(Call&& call)
    {
        try {
            call();
        } catch (const GeneralDatabaseError& error) {
            return error.message();
        }
        return "<nothing thrown>";
    }

    // Members are initialised in declaration order, and that order matters here: the tables have
    // to exist before the database object opens them, and both storages are built on that object.
    DbInitializationResult m_created = createOrUpgradeKeyValueStorageDbIfNeeded("plugin");
    KeyValueStorageDb m_database{"storage test", "plugin"};
    GeneralStorage m_general{m_database};
    CredentialsStorage m_credentials{m_database};
};

TEST_F(GenericKeyValueStorageTest, SetOverwriteAndRead)
{
    EXPECT_TRUE(m_general.allValues().empty());
    m_general.setValue("b", "one");
    m_general.setValue("a", "first");
    m_general.setValue("b", "two");
    EXPECT_EQ(m_general.value("b"), "two");
    EXPECT_TRUE(m_general.hasValue("a"));
    EXPECT_FALSE(m_general.hasValue("c"));
    EXPECT_EQ(m_general.allValues(), (std::map<std::string, std::string>{{"a", "first"}, {"b", "two"}}));
    EXPECT_EQ(storedValue("KeyValueStorage", "b"), "two");

    m_general.clearValue("a");
    EXPECT_FALSE(m_general.hasValue("a"));
    m_general.clear();
    EXPECT_TRUE(m_general.allValues().empty());
    // Clearing an empty storage is accepted, unlike clearValue() on a key that has no row, which
    // throws.
    m_general.clear();
}

TEST_F(GenericKeyValueStorageTest, ServesTheKeyValueStorageInterface)
{
    // Binding the reference compiles only while the storage publicly derives from the interface.
    fundamentals::KeyValueStorage& storage = m_general;
    storage.setValue("k", "v");
    EXPECT_EQ(storage.value("k"), "v");
    EXPECT_EQ(storage.allValues().size(), 1U);
}

TEST_F(GenericKeyValueStorageTest, StoreReportsInsertAndUpdate)
{
    internals::KeyValueEntity entity("k", "v");
    EXPECT_EQ(entity.store(m_database.session()).first, DatabaseOperationResult::Inserted);
    // A second entity with the same key finds the row of the first, so the result is an update and
    // the row now holds "w". The retrieve below replaces the value the reading entity started
    // with.
    EXPECT_EQ(internals::KeyValueEntity("k", "w").store(m_database.session()).first, DatabaseOperationResult::Updated);
    internals::KeyValueEntity read("k", "");
    EXPECT_EQ(read.retrieve(m_database.session()), (DatabaseOperationOutcome{DatabaseOperationResult::Retrieved, ""}));
    EXPECT_EQ(read, internals::KeyValueEntity("k", "w"));
}

TEST_F(GenericKeyValueStorageTest, RefusedKeysAndValues)
{
    EXPECT_EQ(failure([&] { m_general.setValue("k", ""); }), "Cannot store an empty value (key: 'k').");
    EXPECT_FALSE(m_general.hasValue("k"));
    // The message of a refused store must not repeat the value, since a value may be a credential.
    EXPECT_THAT(failure([&] { m_general.setValue("", "secret"); }), Not(HasSubstr("secret")));
    EXPECT_FALSE(m_general.hasValue(""));
    EXPECT_EQ(failure([&] { m_general.value(""); }), "Cannot retrieve value under empty key.");
    EXPECT_EQ(failure([&] { m_general.clearValue(""); }), "Trying to remove non existing key.");
    EXPECT_EQ(failure([&] { m_general.clearValue("missing"); }), "Trying to remove non existing key.");
}

TEST_F(GenericKeyValueStorageTest, MissingKeyLeavesThePrefixLockFree)
{
    EXPECT_EQ(failure([&] { m_general.value("missing"); }), "Could not find key 'missing' in the database");
    // Opening a second object takes the lock of the same prefix, so join() would hang if the
    // failed read had kept it. A separate thread is needed because a thread that already holds the
    // lock gets an exception instead of waiting.
    std::thread([] { const KeyValueStorageDb other("other object", "plugin"); }).join();
}

TEST_F(GenericKeyValueStorageTest, GeneralAndCredentialsValuesOfOneKeyAreKeptApart)
{
    // Both storages use the same key on purpose: only the table tells the two rows apart, and
    // clear() must empty just its own.
    m_general.setValue("credentials", "general value");
    m_credentials.setValue("credentials", "secret value");
    EXPECT_EQ(m_general.value("credentials"), "general value");
    EXPECT_EQ(m_credentials.value("credentials"), "secret value");
    m_credentials.clear();
    EXPECT_TRUE(m_general.hasValue("credentials"));
    EXPECT_FALSE(m_credentials.hasValue("credentials"));
}

TEST_F(GenericKeyValueStorageTest, CredentialsAreNotStoredInPlainBytes)
{
    const std::string secret = "{\"refresh_token\":\"abcdefghijklmnop\"}";
    m_credentials.setValue("credentials", secret);
    const std::string stored = storedValue("CredentialsKeyValueStorage", "credentials");
    EXPECT_THAT(stored, Not(HasSubstr("abcdefghijklmnop")));
    EXPECT_NE(stored, secret);
    EXPECT_EQ(m_credentials.value("credentials"), secret);
    EXPECT_EQ(m_credentials.allValues(), (std::map<std::string, std::string>{{"credentials", secret}}));

    // The same value is protected differently each time it is stored.
    m_credentials.setValue("credentials", secret);
    EXPECT_NE(storedValue("CredentialsKeyValueStorage", "credentials"), stored);

    struct stat status {};
    // The key file exists by now because a credential has been stored. The mask drops the file
    // type bits and leaves the permissions, which must be read and write for the owner alone.
    ASSERT_EQ(::stat((m_folder / "secrets" / "credentials.key").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    EXPECT_EQ(status.st_size, 32);
}

TEST_F(GenericKeyValueStorageTest, UnprotectedCredentialsAreReadAndProtectedOnTheNextStore)
{
    // Planted without protection, the value has to come back unchanged from both ways of reading,
    // so reading must tell the two forms apart. Storing the same text again then changes the bytes
    // on disk.
    storeRaw("CredentialsKeyValueStorage", "credentials", "plain old value");
    EXPECT_EQ(m_credentials.value("credentials"), "plain old value");
    EXPECT_EQ(m_credentials.allValues().at("credentials"), "plain old value");
    m_credentials.setValue("credentials", "plain old value");
    EXPECT_NE(storedValue("CredentialsKeyValueStorage", "credentials"), "plain old value");
    EXPECT_EQ(m_credentials.value("credentials"), "plain old value");
}

TEST_F(GenericKeyValueStorageTest, AProtectedValueMovedToAnotherKeyIsRefused)
{
    m_credentials.setValue("mine", "secret");
    // Copies the protected bytes of one row under another key. Reading them must fail, so the
    // protection depends on the key as well as the value. The last check shows that the original
    // row still works.
    storeRaw("CredentialsKeyValueStorage", "theirs", storedValue("CredentialsKeyValueStorage", "mine"));
    EXPECT_THROW(m_credentials.value("theirs"), error_handling::TracedError);
    EXPECT_EQ(m_credentials.value("mine"), "secret");
}

TEST_F(GenericKeyValueStorageTest, ValuesAreBytesNotText)
{
    // The explicit length keeps all four bytes: 'a', zero, 'b' and 0xff. Without it the string
    // would end after 'a'.
    const std::string bytes("a\0b\xff", 4);
    m_general.setValue("binary", bytes);
    EXPECT_EQ(m_general.value("binary"), bytes);
    EXPECT_EQ(storedValue("KeyValueStorage", "binary"), bytes);
    m_credentials.setValue("binary", bytes);
    EXPECT_EQ(m_credentials.value("binary"), bytes);
}

}  // namespace
}  // namespace tolvan::sql_fundamentals::key_value_storage
