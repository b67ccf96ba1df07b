/*
 * Writes product details through the stream operators of a database session, reads them back, and
 * compares both the returned records and the raw table rows. Most tests start from the same full
 * record stamped 12:00:59.9, so they can change one field or shift the time and check just that
 * effect. Where a result must hold as committed data, the database is reopened before it is read
 * again. One test runs itself a second time in a child process, so that two environments share one
 * database file. The tests near the end turn to old cache files, separate SQLite files that are
 * only read.
 */
#include "website_data_legacy/ProductDetailsStorage.h"
#include "website_data_legacy/tests/ProductDetailsTestSupport.h"

#include "preferences/StoragePath.h"
#include "service_library/EnvironmentSettings.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "test_support/ErrorMessageOf.h"
#include "test_support/FileContents.h"
#include "test_support/LocaleChild.h"
#include "test_support/MainDatabaseTest.h"

#include <Poco/Data/Session.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tolvan::website_data_legacy {
namespace {

using fundamentals::ProductId;
using fundamentals::language::Language;
using testing_support::fullProductDetails;
using testing_support::loggedAt;
using testing_support::noonAndAlmostAMinute;

// Has the same code that fullProductDetails gives its records. Lookups by product and language
// find those records only while the two agree.
const Language storageEnglish("en-US");

// Every member with its stored text ("<none>" without a value); isPreorder as "true"/"false".
std::vector<std::pair<std::string, std::string>> storedMembers(const ProductDetails& details)
{
    const auto text = [](const fundamentals::Optional<std::string>& value) { return value.valueOr("<none>"); };
    // Pairs of name and text let a failed comparison print which member differs. inDevelopment is
    // left out on purpose: it is not stored, so listing it would make a written record and its
    // read copy unequal.
    return {
        {"title", text(details.title)},
        {"links", text(details.links)},
        {"images", text(details.images)},
        {"availableLanguages", text(details.availableLanguages)},
        {"downloads", text(details.downloads)},
        {"dlcDownloads", text(details.dlcDownloads)},
        {"description", text(details.description)},
        {"relatedProducts", text(details.relatedProducts)},
        {"dlcs", text(details.dlcs)},
        {"screenshots", text(details.screenshots)},
        {"videos", text(details.videos)},
        {"changelog", text(details.changelog)},
        {"isPreorder", details.isPreorder ? (*details.isPreorder ? "true" : "false") : "<none>"},
        {"releaseDate", text(details.releaseDate)},
        {"slug", text(details.slug)},
        {"contentSystemCompatibility", text(details.contentSystemCompatibility)},
    };
}

// Adds a row counter and a builder for old cache files to the main database fixture. The counter
// reads the fixture's open database, while the builder opens a session of its own on a file in
// m_folder.
class ProductDetailsStorageTest : public test_support::MainDatabaseTest {
protected:
    // COUNT(*) gives exactly one row even for an empty table, so front() is valid. The table name
    // is joined into the SQL as it stands, so pass only fixed names.
    std::size_t countOf(const std::string& table) { return std::stoul(rows("SELECT COUNT(*) FROM " + table).front()); }

    // The path of an old cache file with a table ProductDetails of the rows given (details,
    // timestamp in milliseconds, language code), written with the database library alone.
    std::string oldCacheFile(const std::vector<std::tuple<std::string, long long, std::string>>& entries)
    {
        // The name is the same on each call. A test that calls this twice must remove the file in
        // between, because CREATE TABLE fails when the table is already there.
        const std::string path = m_folder.string() + "/productdetails.db";
        Poco::Data::Session file("SQLite", path);
        file << "CREATE TABLE ProductDetails (id INTEGER PRIMARY KEY, details TEXT, timestamp INTEGER, "
                "language TEXT)",
            Poco::Data::Keywords::now;
        // The insert gives no id, so SQLite numbers the rows 1, 2, 3 in the order of the entries.
        // A test can thereby place a bad row after the good ones.
        for (const auto& [text, timestamp, language] : entries) {
            // use() keeps a reference to its argument instead of a copy. The const loop values are
            // therefore copied into modifiable locals, which live until now has run the statement.
            std::string details = text;
            Poco::Int64 milliseconds = timestamp;
            std::string code = language;
            file << "INSERT INTO ProductDetails (details, timestamp, language) VALUES (?, ?, ?)",
                Poco::Data::Keywords::use(details), Poco::Data::Keywords::use(milliseconds),
                Poco::Data::Keywords::use(code), Poco::Data::Keywords::now;
        }
        return path;
    }
};

TEST_F(ProductDetailsStorageTest, ARecordReadsBackToTheMinuteAndALaterRecordWithoutSectionsHasNone)
{
    const ProductDetails written = fullProductDetails("1207", noonAndAlmostAMinute());
    session() << written;
    ProductDetails read = storedProductDetails(session(), ProductId("1207"), storageEnglish);
    EXPECT_EQ(read.productId, ProductId("1207"));
    EXPECT_EQ(read.language, storageEnglish);
    // The time is cut down, not rounded: 12:00:59.9 comes back as 12:00:00, where rounding would
    // give 12:01:00.
    EXPECT_EQ(read.storedAt, std::chrono::floor<std::chrono::minutes>(noonAndAlmostAMinute()));
    EXPECT_EQ(read.downloads, fundamentals::Optional<std::string>(R"({"installers":[]})"));
    EXPECT_FALSE(read.inDevelopment) << "no column holds it";
    EXPECT_EQ(storedMembers(read), storedMembers(written));
    // Kept to tell later whether the second write replaced the row or updated it in place.
    const std::string firstId = rows("SELECT id FROM LimitedDetails").front();

    // Same product and language one hour later, with nothing but a title. If a write merged into
    // the stored record instead of replacing it, the old sections would still be there in the
    // checks below.
    ProductDetails titleOnly(ProductId("1207"), storageEnglish, noonAndAlmostAMinute() + std::chrono::hours(1));
    titleOnly.title = "Renamed";
    session() << titleOnly;
    read = storedProductDetails(session(), ProductId("1207"), storageEnglish);
    EXPECT_EQ(read.title, fundamentals::Optional<std::string>("Renamed"));
    EXPECT_FALSE(read.hasExtendedProperties());
    EXPECT_FALSE(read.description || read.slug || read.contentSystemCompatibility || read.links || read.images);
    EXPECT_NE(rows("SELECT id FROM LimitedDetails").front(), firstId) << "a refreshed key is a new row";
    EXPECT_EQ(countOf("LimitedDetails"), 1U);
    EXPECT_EQ(countOf("Details"), 0U) << "the old sections went with the old row";

    // The forms that open their own unit of work see what was committed.
    reopenDatabase();
    EXPECT_TRUE(hasProductDetails(ProductId("1207"), storageEnglish));
    EXPECT_EQ(storedProductDetails(ProductId("1207"), storageEnglish, "test").title,
              fundamentals::Optional<std::string>("Renamed"));
    EXPECT_FALSE(hasProductDetails(ProductId("1208"), storageEnglish));
}

TEST_F(ProductDetailsStorageTest, OnlyGamesAreWritten)
{
    // fullProductDetails does not set productType, so each pass sets it. The product type is the
    // only difference from a record that would be written.
    for (const auto& [type, text] :
         {std::pair{fundamentals::ProductType::Dlc, "dlc"}, std::pair{fundamentals::ProductType::Pack, "pack"}}) {
        ProductDetails details = fullProductDetails("1207", noonAndAlmostAMinute());
        details.productType = type;
        // A capture for each pass, so the line logged for the first type cannot satisfy the check
        // for the second.
        service_library::LogCapture capture;
        session() << details;
        EXPECT_TRUE(
            loggedAt(capture, 4,
                     std::string("Skipped serializing product details of '1207' because its type is: '") + text + "'."))
            << text;
        // The Products table is checked too, because a skipped record must not leave a product row
        // behind either.
        EXPECT_EQ(countOf("Products"), 0U) << text;
        EXPECT_EQ(countOf("LimitedDetails"), 0U) << text;
    }
}

TEST_F(ProductDetailsStorageTest, TheSessionsStreamTakesTheWriteLockOnlyWhenItDoesNotHoldItAlready)
{
    // The first pass starts without the lock and expects one line for taking it and one for
    // releasing it. The second holds the lock beforehand and expects neither line.
    for (const bool heldBefore : {false, true}) {
        if (heldBefore) {
            session().lockWrite();
        }
        // Starts after lockWrite, so anything logged by the test's own locking stays out of the
        // counts.
        service_library::LogCapture capture;
        session() << fullProductDetails(heldBefore ? "1208" : "1207", noonAndAlmostAMinute());
        EXPECT_EQ(session().isWriteLocked(), heldBefore) << "a lock held before stays held; one taken is released";
        const std::size_t announced = heldBefore ? 0U : 1U;
        EXPECT_EQ(capture.count("Locking non-entity write statement guard for 'test'."), announced);
        EXPECT_EQ(capture.count("Released non-entity write lock for session 'test'."), announced);
        if (heldBefore) {
            session().unlockWrite();
        }
    }
    // The passes use different product ids, so the second record does not replace the first and
    // both rows remain.
    EXPECT_EQ(countOf("LimitedDetails"), 2U);
}

TEST_F(ProductDetailsStorageTest, ALanguageWithoutItsRowIsADatabaseErrorAndWritesNothing)
{
    // Without this row the language code has nothing to refer to, although Language itself still
    // accepts the code.
    execute("DELETE FROM Languages WHERE code = 'pl-PL'");
    ProductDetails details = fullProductDetails("1207", noonAndAlmostAMinute());
    details.language = Language("pl-PL");
    EXPECT_EQ(test_support::errorMessageOf([&] { session() << details; }),
              "Serializing product details to DB failed for 1207.");
    // The same write is tried again because the line above checks only the message and this one
    // the type. It also shows that the first failure does not change how the next attempt ends.
    EXPECT_THROW(session() << details, sql_fundamentals::GeneralDatabaseError);
    EXPECT_EQ(countOf("Products"), 0U);
    EXPECT_EQ(countOf("LimitedDetails"), 0U);

    ProductDetails target(ProductId("1207"), Language("pl-PL"), noonAndAlmostAMinute());
    // Reading with the unknown language throws, while asking whether a record exists simply
    // answers false.
    EXPECT_THROW(session() >> target, sql_fundamentals::GeneralDatabaseError);
    EXPECT_FALSE(hasProductDetails(session(), ProductId("1207"), Language("pl-PL")));
}

TEST_F(ProductDetailsStorageTest, AMissingRecordIsADatabaseErrorAndAnEmptyRowCounts)
{
    EXPECT_FALSE(hasProductDetails(session(), ProductId("1207"), storageEnglish));
    ProductDetails target(ProductId("1207"), storageEnglish, noonAndAlmostAMinute());
    EXPECT_EQ(test_support::errorMessageOf([&] { session() >> target; }), "Product Details for 1207 not found in DB.");
    EXPECT_THROW(session() >> target, sql_fundamentals::GeneralDatabaseError);

    // A record with neither title nor sections, 400 days old. It still gets its row, with NULL in
    // the columns, and that row alone makes hasProductDetails true.
    session() << ProductDetails(ProductId("1207"), storageEnglish,
                                noonAndAlmostAMinute() - std::chrono::hours(24 * 400));
    EXPECT_EQ(rows("SELECT title, links, images FROM LimitedDetails"),
              std::vector<std::string>{"<NULL>|<NULL>|<NULL>"});
    EXPECT_TRUE(hasProductDetails(session(), ProductId("1207"), storageEnglish)) << "of any age and content";
    EXPECT_FALSE(hasProductDetails(session(), ProductId("1207"), Language("de-DE")));
}

TEST_F(ProductDetailsStorageTest, AWriteThatFailsHalfWayLeavesTheStoredRecordWhole)
{
    session() << fullProductDetails("1207", noonAndAlmostAMinute());
    const auto before = rows("SELECT * FROM [Product Details View]");
    // Lets the write get as far as the sections and refuses it there. Only undoing the whole write
    // can then keep the stored title and sections together.
    execute("CREATE TRIGGER RefuseDetails BEFORE INSERT ON Details BEGIN SELECT RAISE(ABORT, 'refused'); END");

    ProductDetails newer = fullProductDetails("1207", noonAndAlmostAMinute() + std::chrono::hours(2));
    newer.title = "Newer";
    EXPECT_THROW(session() << newer, sql_fundamentals::GeneralDatabaseError);
    // Looks at the state in the session that failed; the check after reopening would catch a
    // half-written record that was committed later.
    EXPECT_EQ(rows("SELECT * FROM [Product Details View]"), before) << "title and sections as they were";
    reopenDatabase();
    EXPECT_EQ(rows("SELECT * FROM [Product Details View]"), before) << "also once committed";
}

TEST_F(ProductDetailsStorageTest, AWriterGoesOnAfterARecordThatFailedHalfWay)
{
    session() << fullProductDetails("1208", noonAndAlmostAMinute());
    const auto before = rows("SELECT * FROM [Product Details View] WHERE productId = 1208");
    // Refuses only records with this slug, so the other two writes through the same writer can
    // pass while the trigger stays in place.
    execute("CREATE TRIGGER RefuseSlug BEFORE INSERT ON Details WHEN NEW.slug = 'refused' BEGIN SELECT RAISE(ABORT, "
            "'refused'); END");
    ProductDetailsWriter writer(session());
    ProductDetails refused = fullProductDetails("1208", noonAndAlmostAMinute() + std::chrono::hours(1));
    refused.slug = "refused";
    session() << ProductDetailsWrite{writer, fullProductDetails("1207", noonAndAlmostAMinute())};
    // The extra parentheses are needed: the comma inside the braces would otherwise split the
    // macro's argument in two.
    EXPECT_THROW((session() << ProductDetailsWrite{writer, refused}), sql_fundamentals::GeneralDatabaseError);
    session() << ProductDetailsWrite{writer, fullProductDetails("1209", noonAndAlmostAMinute())};
    EXPECT_EQ(rows("SELECT * FROM [Product Details View] WHERE productId = 1208"), before);
    // 1207 was written before the failure and 1209 after it. 1208 is listed because its earlier
    // version, with the slug 'tolvan', survived the refused replacement.
    EXPECT_EQ(rows("SELECT productId FROM [Product Details View] WHERE slug = 'tolvan' ORDER BY productId"),
              (std::vector<std::string>{"1207", "1208", "1209"}));
}

TEST_F(ProductDetailsStorageTest, PruningKeepsTheCutOffMinuteAndTakesTheSections)
{
    session() << fullProductDetails("1207", noonAndAlmostAMinute());
    // The stored minute is 12:00. A cut-off of 12:00:00 or 12:00:59 falls in that minute and
    // removes nothing, while 12:01:00 removes the record.
    const auto rowMinute = std::chrono::floor<std::chrono::minutes>(noonAndAlmostAMinute());
    EXPECT_EQ(removeProductDetailsOlderThan(session(), rowMinute), 0);
    EXPECT_EQ(removeProductDetailsOlderThan(session(), rowMinute + std::chrono::seconds(59)), 0) << "same minute";
    EXPECT_EQ(countOf("LimitedDetails"), 1U);
    EXPECT_EQ(removeProductDetailsOlderThan(session(), rowMinute + std::chrono::minutes(1)), 1);
    EXPECT_EQ(countOf("LimitedDetails"), 0U);
    // The sections go with their record, yet the count returned above is 1, so it counts records
    // and not section rows.
    EXPECT_EQ(countOf("Details"), 0U);
}

TEST_F(ProductDetailsStorageTest, RecordsOfOneEnvironmentAreInvisibleInTheOther)
{
    // The child runs this test from the start with its own fixture, so the parent passes its
    // storage folder on through this file.
    const std::string handOver = std::string(std::getenv("HOME")) + "/product-details-storage-folder";
    // Both processes run this same body and the marker picks the branch. The child must return
    // before the parent's part, or it would start a child of its own.
    if (test_support::isLocaleChild(testing_support::developmentChildMarker)) {
        ASSERT_FALSE(service_library::EnvironmentSettings::IsProduction());
        // The fixture's database is dropped before the storage path changes. The new one then
        // opens in the parent's folder, so both environments work on the same file.
        m_database.reset();
        preferences::StoragePath::setStoragePath(test_support::readFileContents(handOver));
        m_database = std::make_unique<product_storage::tolvan_db::TolvanDb>("development client");
        EXPECT_FALSE(hasProductDetails(session(), ProductId("1207"), storageEnglish));
        ProductDetails target(ProductId("1207"), storageEnglish, noonAndAlmostAMinute());
        EXPECT_THROW(session() >> target, sql_fundamentals::GeneralDatabaseError);
        // The cut-off is an hour after the parent's record, so 1207 would be removed if pruning
        // ignored the environment.
        EXPECT_EQ(removeProductDetailsOlderThan(session(), noonAndAlmostAMinute() + std::chrono::hours(1)), 0)
            << "pruning stays in its environment";
        session() << fullProductDetails("1208", noonAndAlmostAMinute());
        EXPECT_TRUE(hasProductDetails(session(), ProductId("1208"), storageEnglish));
        m_database->release();
        return;
    }
    ASSERT_TRUE(service_library::EnvironmentSettings::IsProduction());
    session() << fullProductDetails("1207", noonAndAlmostAMinute());
    // Commits 1207 before the child starts; a separate process cannot see uncommitted rows.
    reopenDatabase();
    test_support::writeFileContents(handOver, m_folder.string());
    // Expectations that fail in the child show up here only as an exit code other than 0.
    EXPECT_EQ(test_support::runCurrentTestInLocale("C.UTF-8", testing_support::developmentChildMarker), 0);
    reopenDatabase();
    EXPECT_EQ(rows("SELECT productId, is_production FROM LimitedDetails ORDER BY productId"),
              (std::vector<std::string>{"1207|true", "1208|false"}));
    EXPECT_TRUE(hasProductDetails(session(), ProductId("1207"), storageEnglish));
    EXPECT_FALSE(hasProductDetails(session(), ProductId("1208"), storageEnglish));
}

TEST_F(ProductDetailsStorageTest, AnOldCacheFileIsReadUpToItsFirstBadRow)
{
    const std::string game =
        R"({"id": 1207, "game_type": "game", "title": "Tolvan", "links": {}, "images": {}, "downloads": {"a": 1}})";
    // A DLC record, which the session's stream would skip, is still returned when read from an old
    // file.
    const std::string other = R"({"id": 1300, "game_type": "dlc", "title": "Soundtrack", "links": {}, "images": {}})";
    struct Row {
        const char* name;
        std::string third;
        std::string logged;
        int priority;
    };
    // In each case two good rows come before a different bad third one. The good ones must be
    // returned and the failure logged.
    const std::vector<Row> table = {
        {"no object", "[]", "Reading Product details from {} failed.", 3},
        {"no JSON", "{not json", "Reading Product details from {} failed.", 3},
        {"no id", R"({"title": "x"})", "Reading Product details from {} failed: ", 3},
    };
    for (const Row& row : table) {
        // Clears the file of the previous pass; on the first pass there is nothing to remove,
        // which is no error.
        std::filesystem::remove(m_folder.string() + "/productdetails.db");
        const std::string path =
            oldCacheFile({{game, 1700000000123, "en-US"}, {other, 1700000060000, "de-DE"}, {row.third, 1, "en-US"}});
        service_library::LogCapture capture;
        const auto records = readProductDetailsFromStorageDb(path);
        // ASSERT stops the test here when the count is wrong, because the lines below index both
        // records.
        ASSERT_EQ(records.size(), 2U) << row.name << ": " << ::testing::PrintToString(capture.lines());
        EXPECT_EQ(records[0].productId, ProductId("1207"));
        EXPECT_EQ(records[0].language, storageEnglish);
        // Times from an old file keep their milliseconds, unlike those read from the main
        // database, which are cut to the minute.
        EXPECT_EQ(records[0].storedAt.time_since_epoch(), std::chrono::milliseconds(1700000000123));
        // The file holds {"a": 1} with a space. The section comes back as newly written JSON, so
        // the space is gone.
        EXPECT_EQ(records[0].downloads, fundamentals::Optional<std::string>(R"({"a":1})"));
        EXPECT_EQ(records[1].productId, ProductId("1300"));
        EXPECT_EQ(records[1].language, Language("de-DE"));
        std::string expected = row.logged;
        // The path is known only at run time, so it is put in place of the two characters of the
        // marker.
        expected.replace(expected.find("{}"), 2, path);
        EXPECT_TRUE(loggedAt(capture, row.priority, expected)) << row.name;
    }

    service_library::LogCapture capture;
    const std::string missing = m_folder.string() + "/productdetails_test.db";
    EXPECT_TRUE(readProductDetailsFromStorageDb(missing).empty());
    EXPECT_TRUE(loggedAt(capture, 3, "Reading Product details from " + missing + " failed: no such file"));
    // SQLite creates a missing file when it opens a database by default, so a reader that merely
    // opened the path would leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(missing)) << "reading creates nothing";

    const std::string noDatabase = m_folder.string() + "/productdetails.db";
    // The file exists but has no SQLite header, so the failure comes from the database library and
    // not from the check for a missing file.
    test_support::writeFileContents(noDatabase, std::string(4096, 'x'));
    EXPECT_TRUE(readProductDetailsFromStorageDb(noDatabase).empty());
    EXPECT_TRUE(loggedAt(capture, 3, "Reading Product details from " + noDatabase + " failed."));
}

TEST_F(ProductDetailsStorageTest, TheOldCacheFilesAreInTheStorageFolder)
{
    // Pins the file names as well as the folder: a renamed path would no longer lead to cache
    // files already on disk.
    EXPECT_EQ(productDetailsDbPath(), m_folder.string() + "/productdetails.db");
    EXPECT_EQ(productDetailsTestDbPath(), m_folder.string() + "/productdetails_test.db");
}

}  // namespace
}  // namespace tolvan::website_data_legacy
