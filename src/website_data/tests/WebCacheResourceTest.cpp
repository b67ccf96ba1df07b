/*
 * Checks the database records behind the web cache: storing, reading, updating and removing
 * resources per release and user. The functions work on three tables, one for the cached release
 * of a user, one for type names shared by all of them and one for the resources themselves. The
 * tests therefore compare row counts and change counts as well as return values. An empty marker
 * lets a release count as stored although it has no resources.
 */
#include "website_data/WebCacheResource.h"

#include "fundamentals/GameReleaseKey.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "test_support/MainDatabaseTest.h"

#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvan::website_data {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::SupportedPlatform;
using sql_fundamentals::DatabaseOperationResult;

// The two keys differ only in the id, so a query that matched on the platform alone would mix up
// their records.
const GameReleaseKey steam4(SupportedPlatform("steam"), "4");
const GameReleaseKey steam5(SupportedPlatform("steam"), "5");

class WebCacheRecordsTest : public test_support::MainDatabaseTest {
protected:
    // Returns the counts as text in a fixed order: cached releases, types, resources. The
    // comparisons below depend on that order.
    std::vector<std::string> tableCounts()
    {
        return {rows("SELECT COUNT(*) FROM WebCache;").front(),
                rows("SELECT COUNT(*) FROM WebCacheResourceTypes;").front(),
                rows("SELECT COUNT(*) FROM WebCacheResources;").front()};
    }
};

TEST_F(WebCacheRecordsTest, StoringAResourceWritesOneRowPerTableOnceAndUpdatesANewFileName)
{
    const ResourceInfo cover{"cover", "c.png", "/cache/42/steam/4/c.png", "https://images.example/c.png"};
    EXPECT_TRUE(storeResourceInDb(session(), steam4, 42, cover));
    EXPECT_EQ(tableCounts(), (std::vector<std::string>{"1", "1", "1"}));
    // Row counts alone would miss an update that writes the same values again. The unchanged total
    // shows that storing an identical resource writes nothing, which is also what the false result
    // tells the caller.
    const long long changes = totalChanges();
    EXPECT_FALSE(storeResourceInDb(session(), steam4, 42, cover));
    EXPECT_EQ(totalChanges(), changes);

    // A second release and user share the type row.
    EXPECT_TRUE(storeResourceInDb(session(), steam5, 43, cover));
    EXPECT_EQ(tableCounts(), (std::vector<std::string>{"2", "1", "2"}));

    // Only the file name differs from the stored one. The record is updated in place, so the list
    // below still holds a single cover.
    EXPECT_TRUE(storeResourceInDb(session(), steam4, 42, {"cover", "d.png", "", ""}));
    EXPECT_EQ(allWebCacheResources(session(), steam4, 42),
              std::vector<WebCacheResource>{WebCacheResource(steam4, "cover", "d.png", 42)});
    // The three results follow from the state so far: d.png is already stored, e.png replaces it,
    // and icon has no record yet.
    EXPECT_EQ(storeLocked(WebCacheResource(steam4, "cover", "d.png", 42)), DatabaseOperationResult::AlreadyUpToDate);
    EXPECT_EQ(storeLocked(WebCacheResource(steam4, "cover", "e.png", 42)), DatabaseOperationResult::Updated);
    EXPECT_EQ(storeLocked(WebCacheResource(steam4, "icon", "i.png", 42)), DatabaseOperationResult::Inserted);

    // Built without a file name; retrieve looks the record up by release, type and user and fills
    // the name in.
    WebCacheResource read(steam4, "icon", 42);
    EXPECT_EQ(read.retrieve(session()).first, DatabaseOperationResult::Retrieved);
    EXPECT_EQ(read.filename(), "i.png");
    WebCacheResource missing(steam4, "banner", 42);
    // A missing record is an ordinary outcome with a message, not an exception.
    EXPECT_EQ(missing.retrieve(session()),
              (sql_fundamentals::DatabaseOperationOutcome{
                  DatabaseOperationResult::MissingEntity,
                  "Failed to locate web cache resource type 'banner' under the release key 'steam_4' for a user 42."}));
    EXPECT_FALSE(missing.exists(session()));

    // Removes this one type; the cover of the same release and user must stay.
    read.remove(session());
    EXPECT_FALSE(read.exists(session()));
    EXPECT_TRUE(WebCacheResource(steam4, "cover", 42).exists(session()));
}

TEST_F(WebCacheRecordsTest, TheEmptyMarkerCountsAsStoredOnceAndRemovalTakesTheResources)
{
    EXPECT_FALSE(isWebCacheStored(session(), steam5, 42));
    // Tells "looked up, nothing found" from "never looked up": the release counts as stored while
    // its list of resources is empty. It holds for one user only, as the check for user 43 shows.
    storeEmptyWebCache(session(), steam5, 42);
    EXPECT_TRUE(isWebCacheStored(session(), steam5, 42));
    EXPECT_FALSE(isWebCacheStored(session(), steam5, 43));
    EXPECT_TRUE(allWebCacheResources(session(), steam5, 42).empty());
    // The unique key of the marker refuses a second one.
    EXPECT_THROW(storeEmptyWebCache(session(), steam5, 42), Poco::Exception);

    ASSERT_TRUE(storeResourceInDb(session(), steam4, 42, {"cover", "c.png", "", ""}));
    ASSERT_TRUE(storeResourceInDb(session(), steam4, 42, {"icon", "i.png", "", ""}));
    ASSERT_TRUE(storeResourceInDb(session(), steam4, 43, {"icon", "other.png", "", ""}));
    const auto all = allWebCacheResources(session(), 42);
    ASSERT_EQ(all.size(), 2U);
    // A release with just the marker still appears in the result, with an empty list, so at()
    // finds it rather than throwing.
    EXPECT_TRUE(all.at(steam5).empty());
    EXPECT_EQ(all.at(steam4), (std::vector<WebCacheResource>{WebCacheResource(steam4, "cover", "c.png", 42),
                                                             WebCacheResource(steam4, "icon", "i.png", 42)}));
    EXPECT_TRUE(allWebCacheResources(session(), 44).empty());

    {
        // Both take the lock only when the session does not hold it already.
        const sql_fundamentals::DatabaseSessionLockGuard guard("test", session());
        // The order is required: the release already has its row for this user, and storing the
        // marker over it would break the unique key. Holding the lock across both calls keeps
        // other users of the session from seeing the state in between.
        removeWebCacheResourcesOf(session(), steam4, 42);
        storeEmptyWebCache(session(), steam4, 42);
    }
    EXPECT_TRUE(isWebCacheStored(session(), steam4, 42));
    EXPECT_TRUE(allWebCacheResources(session(), steam4, 42).empty());
    EXPECT_EQ(allWebCacheResources(session(), steam4, 43).size(), 1U);
    removeWebCacheResourcesOf(session(), steam4, 42);
    EXPECT_FALSE(isWebCacheStored(session(), steam4, 42));
    // The one row left is the icon of user 43, which the removals for user 42 must not touch.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM WebCacheResources;"), std::vector<std::string>{"1"});

    // Deleting the user takes the user's records with it.
    execute("DELETE FROM Users WHERE id = 42;");
    EXPECT_FALSE(isWebCacheStored(session(), steam5, 42));
}

TEST_F(WebCacheRecordsTest, KeysAndTypesGoInAsValuesNotAsStatementText)
{
    // The quotes would end a string literal early if this id were pasted into the statement. Bound
    // as a value, it is stored and found again as the same text, which is why the second store
    // returns false.
    const GameReleaseKey quoted(SupportedPlatform("steam"), "1'); DROP TABLE WebCache; --");
    const ResourceInfo info{"type' OR '1'='1", "f'.png", "", ""};
    EXPECT_TRUE(storeResourceInDb(session(), quoted, 42, info));
    EXPECT_FALSE(storeResourceInDb(session(), quoted, 42, info));
    EXPECT_EQ(allWebCacheResources(session(), quoted, 42),
              std::vector<WebCacheResource>{WebCacheResource(quoted, info.type, info.filename, 42)});
    EXPECT_TRUE(allWebCacheResources(session(), steam4, 42).empty());
    // The stored type is the whole text including its quotes, so the shorter "type" must not match
    // it. Pasted into a query, that text would add a condition that is true for every row.
    EXPECT_FALSE(WebCacheResource(quoted, "type", 42).exists(session()));
}

}  // namespace
}  // namespace tolvan::website_data
