/*
 * Runs the ETag database against real files: creation, recreation, storing, reading, pruning and
 * the kept sessions. The fixture points the static storage path at a temporary folder of its own,
 * so no entries carry over from one case to the next. SetUp creates no database, so a case calls
 * createOrUpgradeETagsDbIfNeeded before it stores or reads. The two helpers open a database object
 * for a single call, which means a value read back has passed through the database and not through
 * a shared object.
 */
#include "etags_caching/ETagsDb.h"
#include "etags_caching/ETag.h"

#include "preferences/StoragePath.h"
#include "sql_fundamentals/ConnectionSettings.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DbInitializationResult.h"
#include "sql_fundamentals/SchemaVersion.h"
#include "test_support/TemporaryDirectory.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>

namespace tolvan::etags_caching {
namespace {

using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DbInitializationResult;
using namespace std::chrono_literals;

// Whole seconds only, so a time compared after a round trip does not depend on sub-second
// precision.
std::chrono::system_clock::time_point eTagTime(std::int64_t seconds)
{
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

// A storage folder of its own, with the client's ETag database created in it.
class ETagsDbFixture : public testing::Test {
protected:
    void SetUp() override
    {
        // The path is static state that outlives the case. Without the saved value, later tests in
        // the process would go on using this case's folder.
        previousStoragePath = preferences::StoragePath::storagePath();
        preferences::StoragePath::setStoragePath(folder.string());
    }
    // GoogleTest calls TearDown before it destroys the fixture, so the path is switched back while
    // the folder member still exists.
    void TearDown() override { preferences::StoragePath::setStoragePath(previousStoragePath); }

    DatabaseOperationResult storeETag(const ETag& eTag)
    {
        // Lives for this one store, so no session of the helper stays open when the case goes on.
        // The message that comes with the result is dropped.
        ETagsDb db("test store", "");
        return eTag.store(db.session()).first;
    }

    fundamentals::Optional<ETag> readETag(const std::string& url)
    {
        ETagsDb db("test read", "");
        // Only the URL matters here: it selects the row, and retrieve fills in the rest of the
        // same object. Every result but Retrieved becomes an empty optional, so an empty return
        // does not say why the entry could not be read.
        ETag eTag(shouldHashUrl, url, {}, {}, {});
        if (eTag.retrieve(db.session()).first != DatabaseOperationResult::Retrieved) {
            return fundamentals::nullOpt;
        }
        return eTag;
    }

    test_support::TemporaryDirectory folder;
    std::string previousStoragePath;
};

TEST_F(ETagsDbFixture, IsCreatedAtVersionTwoInWalMode)
{
    EXPECT_FALSE(exists(""));
    EXPECT_EQ(createOrUpgradeETagsDbIfNeeded(""), DbInitializationResult::Created);
    EXPECT_TRUE(std::filesystem::exists(folder / "etags.db"));
    // The name becomes part of the file name, so each name has a database file of its own in the
    // same storage folder.
    EXPECT_EQ(eTagsDbPath("updater"), (folder / "etags-updater.db").string());
    EXPECT_FALSE(shouldAttemptETagsDbUpgrade(""));
    ETagsDb db("test", "");
    EXPECT_EQ(sql_fundamentals::fetchVersion(db.session()), 2u);
    EXPECT_TRUE(sql_fundamentals::isWalActivated(db.session()));
}

TEST_F(ETagsDbFixture, ANewerVersionIsWipedAndACorruptFileSetAside)
{
    createOrUpgradeETagsDbIfNeeded("");
    ASSERT_EQ(storeETag(ETag(shouldHashUrl, "https://a.invalid/x", "\"1\"", "body", eTagTime(1000))),
              DatabaseOperationResult::Inserted);
    {
        // The block ends this session before the next call has to replace the database.
        ETagsDb db("test", "");
        sql_fundamentals::storeVersion(db.session(), 3);
    }
    // Version 3 is above the current version 2 and cannot be upgraded to it, so the content is
    // discarded. The entry stored above exists to prove that.
    EXPECT_EQ(createOrUpgradeETagsDbIfNeeded(""), DbInitializationResult::Recreated);
    EXPECT_FALSE(readETag("https://a.invalid/x").hasValue());
    {
        ETagsDb db("test", "");
        EXPECT_EQ(sql_fundamentals::fetchVersion(db.session()), 2u);
    }

    // 4096 bytes of 'x' carry no SQLite header, so the file cannot be read as a database. The
    // stream is a temporary, so it is flushed and closed at the end of this statement, before the
    // next line opens the file.
    std::ofstream(folder / "etags-broken.db", std::ios::binary) << std::string(4096, 'x');
    EXPECT_EQ(createOrUpgradeETagsDbIfNeeded("broken"), DbInitializationResult::Recreated);
    EXPECT_TRUE(std::filesystem::exists(folder / "etags-broken.db.corrupt"));
}

TEST_F(ETagsDbFixture, EntriesRoundTripWithWeakTagsAndBinaryBodies)
{
    createOrUpgradeETagsDbIfNeeded("");
    // The length is explicit because the body starts and ends with a zero byte; taken as a C
    // string it would be empty. 3 escaped bytes, a space, 6 letters, a space and the last zero
    // make 12.
    const QByteArray body("\x00\x01\xff binary \x00", 12);
    const ETag stored(shouldHashUrl, "https://a.invalid/x?q=1", "W/\"abc\"", body, eTagTime(1'700'000'000));
    EXPECT_EQ(storeETag(stored), DatabaseOperationResult::Inserted);
    EXPECT_EQ(storeETag(stored), DatabaseOperationResult::AlreadyUpToDate);
    const fundamentals::Optional<ETag> read = readETag("https://a.invalid/x?q=1");
    ASSERT_TRUE(read.hasValue());
    EXPECT_EQ(*read, stored);
    EXPECT_EQ(read->eTag(), "W/\"abc\"");
    EXPECT_EQ(read->response(), body);
    EXPECT_EQ(read->requestedAt(), eTagTime(1'700'000'000));
    // The query string is part of the key: q=2 does not find the entry of q=1.
    EXPECT_FALSE(readETag("https://a.invalid/x?q=2").hasValue());

    // A later write of the same entry moves its time; a changed tag replaces it.
    EXPECT_EQ(storeETag(ETag(shouldHashUrl, "https://a.invalid/x?q=1", "W/\"abc\"", body, eTagTime(1'700'000'001))),
              DatabaseOperationResult::Updated);
    // The time equals that of the previous store, so the new tag and body alone make this an
    // update.
    EXPECT_EQ(storeETag(ETag(shouldHashUrl, "https://a.invalid/x?q=1", "\"new\"", "n", eTagTime(1'700'000'001))),
              DatabaseOperationResult::Updated);
    EXPECT_EQ(readETag("https://a.invalid/x?q=1")->eTag(), "\"new\"");
}

TEST_F(ETagsDbFixture, AnEmptyTagIsRefused)
{
    createOrUpgradeETagsDbIfNeeded("");
    EXPECT_EQ(storeETag(ETag(shouldHashUrl, "https://a.invalid/x", "", "body", eTagTime(1))),
              DatabaseOperationResult::InvalidData);
    // The refused store must leave no row behind.
    EXPECT_FALSE(readETag("https://a.invalid/x").hasValue());
    EXPECT_NE(hashRequestUrl("https://a.invalid/x?a=1"), hashRequestUrl("https://a.invalid/x?a=2"));
    EXPECT_EQ(hashRequestUrl("x").size(), 32u);
}

TEST_F(ETagsDbFixture, PruningDeletesOnlyOlderEntries)
{
    createOrUpgradeETagsDbIfNeeded("");
    // The entries get the times 1'000'000, 1'000'100, 1'000'200, 1'000'300 and 1'000'400.
    for (int index = 0; index < 5; ++index) {
        storeETag(ETag(shouldHashUrl, "https://a.invalid/" + std::to_string(index), "\"t\"", "b",
                       eTagTime(1'000'000 + index * 100)));
    }
    EXPECT_EQ(removeETagsOlderThan(eTagTime(999'999), ""), 0u);
    // Entries 0, 1 and 2 lie before 1'000'250. Entry 2 is the newest one deleted and entry 3 the
    // oldest one kept, which the two reads below check.
    EXPECT_EQ(removeETagsOlderThan(eTagTime(1'000'250), ""), 3u);
    EXPECT_FALSE(readETag("https://a.invalid/2").hasValue());
    EXPECT_TRUE(readETag("https://a.invalid/3").hasValue());
}

// The kept sessions read and store the same entries as a session of its own, their stores are seen
// by every other session, and a look-up does not wait for eTagsDbGuard, which a writer elsewhere may
// hold: in write-ahead logging a reader never waits for a writer.
TEST_F(ETagsDbFixture, KeptSessionsReadWithoutTheProcessLockAndStoreWhatOthersSee)
{
    ASSERT_EQ(createOrUpgradeETagsDbIfNeeded(""), DbInitializationResult::Created);
    ASSERT_EQ(storeETag(ETag(shouldHashUrl, "https://a/1", "W/\"1\"", QByteArray("one"), eTagTime(100))),
              DatabaseOperationResult::Inserted);
    ETagsSessions sessions("");
    ETag missing(shouldHashUrl, "https://a/2", {}, {}, {});
    EXPECT_FALSE(sessions.read(missing));
    sessions.store(ETag(shouldHashUrl, "https://a/2", "\"2\"", QByteArray("two"), eTagTime(200)));
    const auto stored = readETag("https://a/2");
    ASSERT_TRUE(stored.hasValue());
    EXPECT_EQ(stored->eTag(), "\"2\"");
    EXPECT_EQ(stored->response(), QByteArray("two"));

    // Held by this thread while the look-up runs on another one. std::launch::async is needed for
    // that: a deferred task would not start until get(), and wait_for would never report it ready.
    std::unique_lock held(eTagsDbGuard);
    auto lookUp = std::async(std::launch::async, [&sessions] {
        ETag first(shouldHashUrl, "https://a/1", {}, {}, {});
        return sessions.read(first) ? first.eTag() + "=" + first.response().toStdString() : std::string();
    });
    // Bounded only so that a look-up waiting for the lock fails the case instead of hanging it.
    ASSERT_EQ(lookUp.wait_for(120s), std::future_status::ready);
    EXPECT_EQ(lookUp.get(), "W/\"1\"=one");
    held.unlock();

    // Idle sessions closed, the next use opens one again.
    sessions.closeIdle();
    // A fresh object with nothing but the URL, so a true result has to come from the reopened
    // database.
    ETag again(shouldHashUrl, "https://a/2", {}, {}, {});
    EXPECT_TRUE(sessions.read(again));
}

}  // namespace
}  // namespace tolvan::etags_caching
