/*
 * Checks how an old product index, a SQLite file on disk, becomes one of format 10. Most tests put
 * a file of some format in place with makeIndexOfFormat, fill it through rawExecute, run
 * index::createOrUpgradeIndexDbIfNeeded and then look at the deserialized entries, the raw rows,
 * the log and the settings in the main database. The order matters: rows and any legacy settings
 * file have to be there before the upgrade runs. Formats 4 to 9 are converted, a format 10 file
 * stays untouched, and whatever cannot be read or converted ends as an empty index of format 10.
 */
#include "fundamentals/Constants.h"
#include "fundamentals/GameReleaseKey.h"
#include "product_management/ProductSettings.h"
#include "product_management_legacy/index/ProductIndex.h"

#include "product_management_legacy/tests/LegacyIndexTestSupport.h"

#include <filesystem>
#include <limits>
#include <map>
#include <string>

namespace tolvan::product_management_legacy::tests {
namespace {

using fundamentals::ProductId;
using fundamentals::language::Language;
using index::ProductIndexEntry;

// Adds the steps the upgrade tests share to the fixture that writes and reads raw index files.
class IndexUpgradeTest : public LegacyIndexTest {
protected:
    // The entries come from a separate read of the file, so they show what the upgrade stored and
    // not what it held in memory. An upgrade that gave up and wiped the file shows as an empty
    // vector, which is why callers assert the size before they look at an entry.
    std::vector<ProductIndexEntry> upgradeAndRead()
    {
        index::createOrUpgradeIndexDbIfNeeded();
        return index::deserializeIndex();
    }

    // Every value comes back as text, hence the comparison with "10" and not 10. With no row in
    // DBInfo, at(0) throws and the test fails.
    std::string storedFormat() { return indexRows("SELECT version FROM DBInfo").at(0); }

    // The tables of the current format, all empty, and the number 10.
    void expectEmptyCurrentIndex()
    {
        // Comparing the whole vector also proves that DBInfo has a single row; a second one would
        // be an error at the next start, as the "two format rows" case shows.
        EXPECT_EQ(indexRows("SELECT version FROM DBInfo"), std::vector<std::string>{"10"});
        // One sum over seven tables: a row left in any of them makes it non-zero, and a table that
        // does not exist makes the query itself fail.
        EXPECT_EQ(indexRows("SELECT (SELECT count(*) FROM Products) + (SELECT count(*) FROM SyncInfo) + (SELECT "
                            "count(*) FROM DLCs) + (SELECT count(*) FROM CloudSyncInfo) + (SELECT count(*) FROM "
                            "AvailableGameIDInfo) + (SELECT count(*) FROM AvailableGameIDNames) + (SELECT count(*) "
                            "FROM AvailableLanguages)"),
                  std::vector<std::string>{"0"});
        // sqlite_master keeps the text of the CREATE statement, so the schema is compared
        // literally, down to column order and spacing. An emptied Products table of format 7 would
        // pass the count above but fail here, since it has no installationId.
        EXPECT_EQ(indexRows("SELECT sql FROM sqlite_master WHERE name='Products'"),
                  std::vector<std::string>{"CREATE TABLE Products(productId VARCHAR PRIMARY KEY, installationState "
                                           "INT16, operationState INT16, localpath VARCHAR, downloadsPath VARCHAR, "
                                           "supportPath VARCHAR, installationId BIGINT NOT NULL UNIQUE)"});
    }

    // Game 5 with DLC 6 and a second game id, in the tables every format shares.
    void addLanguageData(const std::string& key, const std::string& english, const std::string& code, bool names)
    {
        // Formats 4 and 5 hold languages by English name, such as "English", and later ones by
        // code, such as "en-US"; names picks the spelling.
        const std::string language = names ? english : code;
        // The first two tables list DLC 6 under the key of its game 5 with gameID 6, while
        // AvailableLanguages has a row under the DLC's own id. The upgrade has to join both to
        // give the DLC its name and its languages.
        rawExecute({"INSERT INTO AvailableGameIDInfo(" + key + ", gameID) VALUES('5', '5'), ('5', '6')",
                    "INSERT INTO AvailableGameIDNames(" + key +
                        ", gameID, locCode, name) VALUES('5', '5', '*', 'Fifth'), ('5', '6', '*', 'Fifth DLC')",
                    "INSERT INTO AvailableLanguages(" + key + ", language) VALUES('5', '" + language + "'), ('6', '" +
                        language + "')"});
    }
};

// Covers the two starts that need no conversion: no file at all, and a file already in format 10.
TEST_F(IndexUpgradeTest, NoFileBecomesAnEmptyCurrentIndexAndACurrentFileIsLeftAlone)
{
    {
        const service_library::LogCapture capture;
        index::createOrUpgradeIndexDbIfNeeded();
        EXPECT_EQ(capture.count("Creating empty index in format 10"), 1U);
    }
    expectEmptyCurrentIndex();

    // The row makes a needless wipe visible: an index created afresh would lose it.
    rawExecute({"INSERT INTO Products VALUES('1', 3, 0, '/g', '/d', '/s', 5)"});
    const std::string before = indexBytes();
    const service_library::LogCapture capture;
    index::createOrUpgradeIndexDbIfNeeded();
    // Bytes are compared because rows would not show a rewrite with the same content, which can
    // still alter the SQLite file.
    EXPECT_EQ(indexBytes(), before);
    // Both spellings are looked for because the upgrade's messages use either, as in "Creating
    // empty index" and "Index conversion"; a start with a current file must log neither.
    EXPECT_EQ(capture.count("index"), 0U);
    EXPECT_EQ(capture.count("Index"), 0U);
}

// Format 4 has no build column in SyncInfo and no settings columns in Products, so the upgrade
// must gather both from other places: the timestamp of the product row and the
// ProductsSettings.json file.
TEST_F(IndexUpgradeTest, Format4TakesBuildsFromTimestampsAndRevisionsAndAutoUpdateFromTheLegacySettings)
{
    // Only product 5 is named here, so product 7 shows the default. The query at the end expects
    // false for qov_5 and true for qov_7.
    test_support::writeFileContents(std::filesystem::path(fundamentals::constants::rootPath) / "ProductsSettings.json",
                                    R"({"5": {"autoUpdate": 0}})");
    makeIndexOfFormat(4);
    // Product 5 has a language in Products and another in its local SyncInfo row, while product 7
    // has just the one in Products. The values after the id are the timestamp and the two states,
    // so 0 and 77 are the builds to expect.
    rawExecute({"INSERT INTO Products VALUES('5', 0, 3, 0, '/g/5', '/d/5', '/s/5', 'French'), ('7', 77, 2, 1, '/g/7', "
                "'/d/7', '/s/7', 'English')",
                "INSERT INTO SyncInfo VALUES('5', 'local', 'German'), ('5', 'other', 'Polish')",
                "INSERT INTO Revisions VALUES('5', 'local', '5'), ('7', 'local', '7'), ('7', 'remote', '8'), ('5', "
                "'local', '6')"});
    addLanguageData("gid", "English", "en-US", true);
    const service_library::LogCapture capture;
    const std::vector<ProductIndexEntry> entries = upgradeAndRead();
    // Done ahead of the assertions, because a failing ASSERT_EQ returns at once and would leave
    // the file behind.
    std::filesystem::remove(std::filesystem::path(fundamentals::constants::rootPath) / "ProductsSettings.json");
    EXPECT_EQ(capture.count("Initializing index conversion from 4 to 10"), 1U);
    EXPECT_EQ(capture.count("Index conversion from 4 to 10 complete"), 1U);
    EXPECT_EQ(storedFormat(), "10");
    ASSERT_EQ(entries.size(), 2U);

    const ProductIndexEntry& fifth = entries[0];
    // German of the local SyncInfo row wins over French in Products, and the row of endpoint
    // "other" has no effect. Timestamp 0 stays build 0 and does not turn into a missing build.
    // Local revisions 5 and 6 give the DLC set {6}.
    EXPECT_EQ(fifth.currentBuild, legacyBuild("5", 0ULL, {ProductId("6")}, "de-DE"));
    EXPECT_FALSE(fifth.targetBuild);
    EXPECT_EQ(fifth.installationState, product_modification::ProductInstallationState::Installed);
    EXPECT_EQ(fifth.localPath, "/g/5");
    EXPECT_EQ(fifth.availableLanguages.productName(ProductId("6")), "Fifth DLC");
    EXPECT_EQ(fifth.availableLanguages.getLanguagesForProductId(ProductId("6")), std::set<Language>{Language("en-US")});

    // The product's own revision is no DLC; a remote revision alone makes a neutral target build.
    const ProductIndexEntry& seventh = entries[1];
    // Without a SyncInfo row the language falls back to the Products column, so English becomes
    // en-US.
    EXPECT_EQ(seventh.currentBuild, legacyBuild("7", 77ULL, {}, "en-US"));
    ASSERT_TRUE(seventh.targetBuild);
    EXPECT_EQ(*seventh.targetBuild, product_management::ProductBuildIdentification(
                                        ProductId("7"), fundamentals::nullOpt, {ProductId("8")},
                                        Language::NeutralLanguage, fundamentals::nullOpt, fundamentals::nullOpt));
    EXPECT_EQ(rows("SELECT gameReleaseKey, autoUpdate FROM ProductSettings ORDER BY gameReleaseKey"),
              (std::vector<std::string>{"qov_5|false", "qov_7|true"}));
}

// Runs nearly the same product through formats 5 to 9, so that the differences between the
// expected entries are those between the formats.
TEST_F(IndexUpgradeTest, BuildIdentificationsOfFormats5To9)
{
    struct Row {
        unsigned format;
        // SQL text that is pasted unquoted into the INSERT, so "NULL" reaches the table as a real
        // NULL and not as a string.
        std::string version;
        fundamentals::Optional<unsigned long long> expectedBuild;
    };
    // Version 0 is the telling case: format 5 reads it as no build, whereas formats 6 and 7 read
    // it as build 0. Format 6 says "no build" with NULL instead.
    const std::vector<Row> table{
        {5, "0", fundamentals::nullOpt},
        {5, "31", 31ULL},
        {6, "0", 0ULL},
        {6, "NULL", fundamentals::nullOpt},
        {7, "0", 0ULL},
        {8, "31", 31ULL},
        {9, "31", 31ULL},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(testing::Message() << "format " << row.format << ", version " << row.version);
        // The file of the previous pass must go first, since makeIndexOfFormat uses plain CREATE
        // TABLE statements, which fail on tables that exist.
        std::filesystem::remove(indexPath());
        makeIndexOfFormat(row.format);
        const bool names = row.format == 5;
        const std::string french = names ? "French" : "fr-FR";
        const std::string german = names ? "German" : "de-DE";
        if (row.format == 5) {
            // 12 and 'beta' are the user's selected build and branch. They belong to the settings,
            // and the expected current build below contains neither, so a mix-up of the two
            // sources would show.
            rawExecute({"INSERT INTO Products VALUES('5', 3, 0, '/g', '/d', '/s', 12, 'beta', 'secret', 0)"});
        } else if (row.format == 6) {
            rawExecute({"INSERT INTO Products VALUES('5', 3, 0, '/g', '/d', '/s', 12, 'beta', 'secret', 0, 0)"});
        } else if (row.format == 7) {
            rawExecute({"INSERT INTO Products VALUES('5', 3, 0, '/g', '/d', '/s')"});
        } else {
            rawExecute({"INSERT INTO Products VALUES('5', 3, 0, '/g', '/d', '/s', 4321)"});
            if (row.format == 9) {
                rawExecute({"INSERT INTO CloudSyncInfo VALUES('5', '2020-01-01 00:00:00', NULL)"});
            }
        }
        // Two rows of one endpoint: the later wins.
        const std::string latest = row.format >= 8 ? ", versionWhenImported" : "";
        // The column versionWhenImported exists from format 8 on; its 99 is then expected in the
        // current and the target build alike.
        const std::string latestValue = row.format >= 8 ? ", 99" : "";
        // The winning row must be taken whole. For format 7 the first local row says German,
        // 'old', 1 and the second French, NULL, 0; the entry has to read fr-FR, no branch, build
        // 0, with nothing kept from the first. Columns are named because format 5 orders them
        // differently.
        rawExecute({"INSERT INTO SyncInfo(productId, endpoint, language, branch, version" + latest +
                    ") VALUES('5', "
                    "'local', '" +
                    german + "', 'old', 1" + latestValue + "), ('5', 'local', '" + french + "', NULL, " + row.version +
                    latestValue + "), ('5', 'remote', '" + german + "', 'beta', 40" + latestValue + ")"});
        // DLC ids are kept in Revisions by format 5 and in DLCs from format 6 on.
        if (row.format == 5) {
            rawExecute({"INSERT INTO Revisions VALUES('5', 'local', '5'), ('5', 'local', '6'), ('5', 'remote', '7')"});
        } else {
            rawExecute({"INSERT INTO DLCs(productId, endpoint, dlcId) VALUES('5', 'local', '5'), ('5', 'local', '6'), "
                        "('5', 'remote', '7')"});
        }
        addLanguageData("productId", "French", "fr-FR", names);

        const std::vector<ProductIndexEntry> entries = upgradeAndRead();
        ASSERT_EQ(entries.size(), 1U);
        const ProductIndexEntry& entry = entries.front();
        const fundamentals::Optional<unsigned long long> latestBuild =
            row.format >= 8 ? fundamentals::Optional<unsigned long long>(99ULL) : fundamentals::nullOpt;
        // Revisions list the product's own id beside its DLCs, so format 5 drops the 5 and yields
        // {6}. Rows of the DLCs table are taken as they stand, so later formats yield {5, 6}.
        std::set<ProductId> localDlcs{ProductId("6")};
        if (row.format != 5) {
            localDlcs.insert(ProductId("5"));
        }
        EXPECT_EQ(entry.currentBuild, product_management::ProductBuildIdentification(
                                          ProductId("5"), row.expectedBuild, localDlcs, Language("fr-FR"),
                                          fundamentals::nullOpt, latestBuild));
        ASSERT_TRUE(entry.targetBuild);
        // All parts come from the remote row: build 40, German, branch beta, and DLC 7.
        EXPECT_EQ(*entry.targetBuild,
                  product_management::ProductBuildIdentification(ProductId("5"), 40ULL, {ProductId("7")},
                                                                 Language("de-DE"), std::string("beta"), latestBuild));
        EXPECT_EQ(entry.availableLanguages.getLanguagesForProductId(ProductId("6")),
                  std::set<Language>{Language("fr-FR")});
        // Holds for format 9 as well, although its CloudSyncInfo row has a success time: sync
        // times are not carried over.
        EXPECT_FALSE(entry.lastSyncSuccess);
        EXPECT_FALSE(entry.lastSyncFailure);
        // Older files have no installation id; the fresh ones they get are the subject of the next
        // test.
        if (row.format >= 8) {
            EXPECT_EQ(entry.installationId, 4321U);
        }
    }
}

// Three products per format are enough to show clashing ids and to tell a carried setting from a
// default.
TEST_F(IndexUpgradeTest, OlderFormatsGetFreshIdsThatStayAndFormats5And6CarryTheirSettings)
{
    for (unsigned format : {4U, 5U, 6U, 7U}) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        std::filesystem::remove(indexPath());
        // The settings live in the main database and outlast the index file, so rows from the
        // previous format would be mistaken for the results of this one.
        execute("DELETE FROM ProductSettings");
        reopenDatabase();
        makeIndexOfFormat(format);
        const std::string key = format == 4 ? "gid" : "productId";
        for (const std::string id : {"1", "2", "3"}) {
            if (format == 4) {
                rawExecute({"INSERT INTO Products VALUES('" + id + "', 1, 3, 0, '/g', '/d', '/s', 'English')"});
            } else if (format == 7) {
                rawExecute({"INSERT INTO Products VALUES('" + id + "', 3, 0, '/g', '/d', '/s')"});
            } else {
                // The selected build is the id followed by a 0, giving 10, 20 and 30, and only
                // product 2 has auto update off. Format 6 has one more column, desktopShortcut,
                // hence the two endings.
                rawExecute({"INSERT INTO Products VALUES('" + id + "', 3, 0, '/g', '/d', '/s', " + id +
                            "0, 'beta', NULL, " + (id == "2" ? "0" : "1") + (format == 6 ? ", 0)" : ")")});
            }
            // Format 4 finds its build in Products. The others need a local SyncInfo row; without
            // one the conversion can fail and end in an empty index.
            if (format != 4) {
                rawExecute({"INSERT INTO SyncInfo(productId, endpoint, language, version) VALUES('" + id +
                            "', 'local', '" + (format == 5 ? "English" : "en-US") + "', 1)"});
            }
        }
        const std::vector<ProductIndexEntry> entries = upgradeAndRead();
        ASSERT_EQ(entries.size(), 3U);
        std::set<std::uint64_t> ids;
        for (const ProductIndexEntry& entry : entries) {
            EXPECT_GE(entry.installationId, 1U);
            // The column is a BIGINT and SQLite integers are signed, so an id above the largest
            // signed 64-bit value could not be stored as it is.
            EXPECT_LE(entry.installationId, static_cast<std::uint64_t>(std::numeric_limits<long long>::max()));
            ids.insert(entry.installationId);
        }
        // A set drops duplicates, so three members mean three different ids.
        EXPECT_EQ(ids.size(), 3U);
        // The second read must match the first, so the fresh ids have to be in the file and not
        // drawn while reading.
        EXPECT_EQ(index::deserializeIndex(), entries);

        reopenDatabase();
        const std::vector<std::string> settings =
            rows("SELECT gameReleaseKey, autoUpdate, selectedBuildId, branch FROM ProductSettings ORDER BY "
                 "gameReleaseKey");
        // Format 7 has no settings columns and its upgrade writes no settings. Format 4 writes
        // defaults when there is no legacy settings file. Formats 5 and 6 write what their
        // Products rows say.
        if (format == 7) {
            EXPECT_TRUE(settings.empty());
        } else if (format == 4) {
            EXPECT_EQ(settings, (std::vector<std::string>{"qov_1|true|<NULL>|<NULL>", "qov_2|true|<NULL>|<NULL>",
                                                          "qov_3|true|<NULL>|<NULL>"}));
        } else {
            EXPECT_EQ(settings,
                      (std::vector<std::string>{"qov_1|true|10|beta", "qov_2|false|20|beta", "qov_3|true|30|beta"}));
        }
    }
}

// Covers the two settings the previous test does not read back.
TEST_F(IndexUpgradeTest, Format6CarriesTheDesktopShortcutAndTheBranchPassword)
{
    makeIndexOfFormat(6);
    // The two NULLs before the password are the selected build and branch; a NULL build has to
    // stay absent and not become 0.
    rawExecute({"INSERT INTO Products VALUES('5', 3, 0, '/g', '/d', '/s', NULL, NULL, 'hunter2', 1, 1)",
                "INSERT INTO SyncInfo(productId, endpoint, language, version) VALUES('5', 'local', 'en-US', 1)"});
    (void)upgradeAndRead();
    reopenDatabase();
    const product_management::ProductSettings stored = product_management::ProductSettings::storedSettingsOrDefault(
        fundamentals::GameReleaseKey(ProductId("5")), session());
    EXPECT_TRUE(stored.desktopShortcut);
    // True is also the default, so this line alone would not prove that anything was carried over;
    // the password below does.
    EXPECT_TRUE(stored.autoUpdateEnabled);
    EXPECT_EQ(stored.branchPassword, fundamentals::Optional<std::string>(std::string("hunter2")));
    EXPECT_FALSE(stored.selectedBuildId);
}

// Whatever the damage, a start must end with one error in the log and a usable empty index, never
// with an exception that reaches the caller.
TEST_F(IndexUpgradeTest, AFileThatCannotBeReadOrConvertedEndsAsAnEmptyCurrentIndex)
{
    struct Row {
        std::string name;
        unsigned format;
        // Statements run on the finished file just before the upgrade.
        std::vector<std::string> damage;
        std::string errorText;
    };
    // Formats 3 and 11 lie directly outside the accepted range, so a file from a newer format is
    // wiped just like one that is too old. The other rows fail at different stages: finding the
    // format, reading the tables, or checking the values.
    const std::vector<Row> table{
        {"format 3", 3, {}, "Unrecognised index format 3"},
        {"format 11", 11, {}, "Unrecognised index format 11"},
        {"no format row", 8, {"DELETE FROM DBInfo"}, "Index format is not specified!"},
        {"two format rows", 8, {"INSERT INTO DBInfo VALUES(8)"}, "Index format is not specified!"},
        {"no DBInfo", 8, {"DROP TABLE DBInfo"}, "Index format is not specified!"},
        {"no local build in format 6",
         6,
         {"INSERT INTO Products VALUES('5', 3, 0, '/g', '/d', '/s', NULL, NULL, NULL, 1, 0)"},
         "Optional has no value."},
        {"no local build in format 8",
         8,
         {"INSERT INTO Products VALUES('5', 3, 0, '/g', '/d', '/s', 1)"},
         "Optional has no value."},
        {"a column missing in format 5",
         5,
         {"DROP TABLE Revisions"},
         "ProductIndexInternal: legacy format 5 deserialization failed"},
        {"a table missing in format 7",
         7,
         {"INSERT INTO Products VALUES('5', 3, 0, '/g', '/d', '/s')", "DROP TABLE SyncInfo"},
         "ProductIndexInternal: deserializeIndex failed"},
        {"a DLC id that is a path",
         7,
         {"INSERT INTO Products VALUES('5', 3, 0, '/g', '/d', '/s')",
          "INSERT INTO SyncInfo(productId, endpoint, language) VALUES('5', 'local', "
          "'en-US')",
          "INSERT INTO DLCs(productId, endpoint, dlcId) VALUES('5', 'local', '../../x')"},
         "is not a product id"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(indexPath());
        // There is no table layout for 3 and 11, so they borrow that of format 7, and only the
        // number is replaced afterwards.
        makeIndexOfFormat(row.format == 3 || row.format == 11 ? 7 : row.format);
        if (row.format == 3 || row.format == 11) {
            Poco::Data::Session raw("SQLite", indexPath());
            sql_fundamentals::legacy::storeVersionPoco(raw, row.format);
        }
        // A complete product with a local build, so that the dropped table is the only thing wrong
        // with the format 5 file.
        if (row.format == 5) {
            rawExecute({"INSERT INTO Products(productId, installationState, operationState, localpath, downloadsPath, "
                        "supportPath, autoUpdateEnabled) VALUES('5', 3, 0, '/g', '/d', '/s', 1)",
                        "INSERT INTO SyncInfo VALUES('5', 'local', 'English', NULL, 1)"});
        }
        for (const std::string& sql : row.damage) {
            rawExecute({sql});
        }
        const service_library::LogCapture capture;
        index::createOrUpgradeIndexDbIfNeeded();
        const auto records = capture.records();
        // The record itself is fetched, not just counted, because its priority and its error text
        // are checked below.
        const auto wiped = std::find_if(records.begin(), records.end(), [](const service_library::LogRecord& record) {
            return record.text.find("Index integrity check failed with exception") != std::string::npos &&
                   record.text.find("; wiping and creating empty index in format 10") != std::string::npos;
        });
        // Must be an ASSERT: the lines below dereference the iterator.
        ASSERT_NE(wiped, records.end());
        // 3 is the error level of Poco's message priorities.
        EXPECT_EQ(wiped->priority, 3);
        EXPECT_NE(wiped->text.find(row.errorText), std::string::npos) << wiped->text;
        expectEmptyCurrentIndex();
        EXPECT_TRUE(index::deserializeIndex().empty());
    }
}

// The file is not a SQLite database at all, so even the first query on it fails.
TEST_F(IndexUpgradeTest, RandomBytesAreReplacedByAnEmptyIndexOnceAndTheNextStartIsQuiet)
{
    std::string bytes;
    for (int index = 0; index < 4096; ++index) {
        // A fixed formula gives the same bytes on every run: index 0 yields 13, index 1 yields
        // 7932 % 251 = 151. The first byte already differs from the "S" that opens a SQLite file.
        // The largest product is about 32 million and fits an int.
        bytes.push_back(static_cast<char>((index * 7919 + 13) % 251));
    }
    test_support::writeFileContents(indexPath(), bytes);
    {
        const service_library::LogCapture capture;
        index::createOrUpgradeIndexDbIfNeeded();
        // The wipe is reported in a single error line, although several steps could each complain
        // about the same file.
        EXPECT_EQ(errorLines(capture), 1U) << testing::PrintToString(capture.lines());
        EXPECT_EQ(capture.count("Index integrity check failed with exception"), 1U);
    }
    expectEmptyCurrentIndex();
    // The second capture begins after the repair, so it sees only the next start; informational
    // lines are allowed there, errors and warnings are not.
    const service_library::LogCapture capture;
    index::createOrUpgradeIndexDbIfNeeded();
    EXPECT_TRUE(index::deserializeIndex().empty());
    EXPECT_EQ(errorLines(capture), 0U);
    EXPECT_EQ(warningLines(capture), 0U);
}

}  // namespace
}  // namespace tolvan::product_management_legacy::tests
