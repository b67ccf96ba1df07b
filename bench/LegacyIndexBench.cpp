/*
 * Times the legacy index code on an old index of installed games, first upgrading it and then
 * emptying it product by product, and compares both with similar work written directly against
 * SQLite. A folder object creates the index and a copy of the file, points the storage path at the
 * folder and removes it at the end. The index functions work through that path, while the raw
 * functions are given the path of the copy. Conversion has to come before deletion, because the
 * raw deletions name a table that only the newer format has. Deletion is compared twice, with all
 * products in one transaction and with a transaction for each.
 */
#include "preferences/StoragePath.h"
#include "product_management_legacy/index/ProductIndex.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

// A user coming from an older client has the index of their installed games converted once, and
// the legacy store deletes products from it one by one: a format-7 index of 1,000 products
// converted to the current format, then 1,000 deletions, beside the same reading, writing and
// deleting of rows done through SQLite's own interface, with prepared statements, in one
// transaction each.
namespace {

using namespace tolvan;
namespace legacy_index = tolvan::product_management_legacy::index;

// Product ids run from 1 to this number and each DLC is its product's id plus 100,000, so the
// number must not exceed 100,000 or the two ranges would meet.
constexpr int legacyIndexBenchProducts = 1000;

void legacyBenchCheck(sqlite3* handle, int code)
{
    // Preparing and executing report SQLITE_OK, while stepping reports SQLITE_ROW or SQLITE_DONE,
    // so one check serves them all. The message belongs to the connection's latest call and is
    // therefore read at once.
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
        throw std::runtime_error(sqlite3_errmsg(handle));
    }
}

void legacyBenchExec(sqlite3* handle, const std::string& sql)
{
    legacyBenchCheck(handle, sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr));
}

sqlite3* legacyBenchOpen(const std::string& path)
{
    sqlite3* handle = nullptr;
    if (sqlite3_open(path.c_str(), &handle) != SQLITE_OK) {
        throw std::runtime_error("cannot open the benchmark index");
    }
    return handle;
}

double legacyBenchSeconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One prepared statement; steps to the end each run.
class LegacyBenchStatement {
public:
    // The connection is only borrowed and must outlive the statement. When preparing fails, SQLite
    // leaves the statement null, so nothing remains to be finalized after the throw.
    LegacyBenchStatement(sqlite3* handle, const char* sql) : m_handle(handle)
    {
        legacyBenchCheck(handle, sqlite3_prepare_v2(handle, sql, -1, &m_statement, nullptr));
    }
    ~LegacyBenchStatement() { sqlite3_finalize(m_statement); }
    // A copy would finalize the same statement a second time.
    LegacyBenchStatement(const LegacyBenchStatement&) = delete;
    LegacyBenchStatement& operator=(const LegacyBenchStatement&) = delete;

    // Parameters count from 1, and returning the object lets calls be chained. SQLITE_TRANSIENT
    // makes SQLite copy the text, which is needed because temporaries such as "/games/" + id are
    // gone when a later statement calls run().
    LegacyBenchStatement& text(int index, const std::string& value)
    {
        sqlite3_bind_text(m_statement, index, value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        return *this;
    }
    LegacyBenchStatement& number(int index, sqlite3_int64 value)
    {
        sqlite3_bind_int64(m_statement, index, value);
        return *this;
    }
    LegacyBenchStatement& null(int index)
    {
        sqlite3_bind_null(m_statement, index);
        return *this;
    }
    // Each row's first column as text.
    std::vector<std::string> run()
    {
        std::vector<std::string> firstColumns;
        int code = SQLITE_ROW;
        // Stepping to the end also carries out statements without rows, such as INSERT and DELETE,
        // which give back an empty list. Any code other than SQLITE_ROW ends the loop, and an
        // error among them is thrown by the check after it.
        while ((code = sqlite3_step(m_statement)) == SQLITE_ROW) {
            const unsigned char* value = sqlite3_column_text(m_statement, 0);
            // The text is copied because SQLite's pointer is good only until the next step. NULL
            // becomes an empty string, so that the row still has its entry.
            firstColumns.emplace_back(value == nullptr ? "" : reinterpret_cast<const char*>(value));
        }
        legacyBenchCheck(m_handle, code);
        sqlite3_reset(m_statement);
        // A reset leaves the bound values in place. Clearing them turns a parameter that is not
        // bound again into NULL instead of the previous run's value.
        sqlite3_clear_bindings(m_statement);
        return firstColumns;
    }

private:
    sqlite3* m_handle;
    sqlite3_stmt* m_statement = nullptr;
};

// Compared with the format-7 tables, Products gains a unique installationId, SyncInfo gains
// versionWhenImported and CloudSyncInfo is new. Only Products has an index on productId, so
// finding a product's rows in the other tables means scanning them.
const char* const legacyBenchFormat10Tables =
    "CREATE TABLE IF NOT EXISTS Products(productId VARCHAR PRIMARY KEY, installationState INT16, operationState "
    "INT16, localpath VARCHAR, downloadsPath VARCHAR, supportPath VARCHAR, installationId BIGINT NOT NULL UNIQUE);"
    "CREATE TABLE IF NOT EXISTS AvailableLanguages(id INTEGER PRIMARY KEY AUTOINCREMENT, productId VARCHAR, language "
    "VARCHAR);"
    "CREATE TABLE IF NOT EXISTS AvailableGameIDInfo(id INTEGER PRIMARY KEY AUTOINCREMENT, productId VARCHAR, gameID "
    "VARCHAR);"
    "CREATE TABLE IF NOT EXISTS AvailableGameIDNames(id INTEGER PRIMARY KEY AUTOINCREMENT, productId VARCHAR, gameID "
    "VARCHAR, locCode VARCHAR, name VARCHAR);"
    "CREATE TABLE IF NOT EXISTS SyncInfo(productId VARCHAR, endpoint VARCHAR, version INT64, branch VARCHAR, "
    "versionWhenImported INT64, language VARCHAR);"
    "CREATE TABLE IF NOT EXISTS DLCs(id INTEGER PRIMARY KEY AUTOINCREMENT, productId VARCHAR, endpoint VARCHAR, dlcId "
    "VARCHAR);"
    "CREATE TABLE IF NOT EXISTS CloudSyncInfo(productId VARCHAR, lastSyncSuccess TEXT, lastSyncFailure TEXT);";

// A storage folder holding a format-7 "index.db" of the products, each with one game of its own,
// one DLC with a name and languages, a local and a remote build; removed at the end.
class LegacyIndexBenchFolder {
public:
    LegacyIndexBenchFolder()
    {
        // mkdtemp replaces the six X characters in the buffer itself, so afterwards the pattern
        // holds the real path.
        std::string pattern = (std::filesystem::temp_directory_path() / "tolvan-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary folder");
        }
        m_folder = pattern;
        // Has to be set before the index file's path is asked for on the next line. The setting is
        // shared, so building a second folder moves it there.
        preferences::StoragePath::setStoragePath(m_folder.string());
        sqlite3* handle = legacyBenchOpen(legacy_index::indexDatabasePathFileName());
        // The closing BEGIN opens the transaction that the COMMIT after the loop ends, so all
        // products are written in one commit.
        legacyBenchExec(handle,
                        "CREATE TABLE DBInfo (version UINT16); INSERT INTO DBInfo VALUES(7);"
                        "CREATE TABLE Products(productId VARCHAR PRIMARY KEY, installationState INT16, "
                        "operationState INT16, localpath VARCHAR, downloadsPath VARCHAR, supportPath VARCHAR);"
                        "CREATE TABLE SyncInfo(productId VARCHAR, endpoint VARCHAR, version INT64, branch VARCHAR, "
                        "language VARCHAR);"
                        "CREATE TABLE DLCs(id INTEGER PRIMARY KEY AUTOINCREMENT, productId VARCHAR, endpoint VARCHAR, "
                        "dlcId VARCHAR);"
                        "CREATE TABLE AvailableGameIDInfo(id INTEGER PRIMARY KEY AUTOINCREMENT, productId VARCHAR, "
                        "gameID VARCHAR);"
                        "CREATE TABLE AvailableGameIDNames(id INTEGER PRIMARY KEY AUTOINCREMENT, productId VARCHAR, "
                        "gameID VARCHAR, locCode VARCHAR, name VARCHAR);"
                        "CREATE TABLE AvailableLanguages(id INTEGER PRIMARY KEY AUTOINCREMENT, productId VARCHAR, "
                        "language VARCHAR);"
                        "BEGIN");
        for (int product = 1; product <= legacyIndexBenchProducts; ++product) {
            const int dlc = product + 100000;
            // Each product gets twelve rows. Product 7 has DLC 100007, a local version 700 and a
            // remote version 701, as the format string puts two digits after the id. Two of its
            // languages are filed under 7 and one under 100007.
            legacyBenchExec(
                handle,
                fmt::format("INSERT INTO Products VALUES('{0}', 3, 0, '/games/{0}', '/downloads/{0}', '/support/{0}');"
                            "INSERT INTO SyncInfo VALUES('{0}', 'local', {0}00, 'main', 'en-US');"
                            "INSERT INTO SyncInfo VALUES('{0}', 'remote', {0}01, NULL, 'fr-FR');"
                            "INSERT INTO DLCs(productId, endpoint, dlcId) VALUES('{0}', 'local', '{1}');"
                            "INSERT INTO DLCs(productId, endpoint, dlcId) VALUES('{0}', 'remote', '{1}');"
                            "INSERT INTO AvailableGameIDInfo(productId, gameID) VALUES('{0}', '{0}'), ('{0}', '{1}');"
                            "INSERT INTO AvailableGameIDNames(productId, gameID, locCode, name) VALUES('{0}', '{0}', "
                            "'*', 'Game {0}'), ('{0}', '{1}', '*', 'Extra {0}');"
                            "INSERT INTO AvailableLanguages(productId, language) VALUES('{0}', 'en-US'), ('{0}', "
                            "'fr-FR'), ('{1}', 'en-US');",
                            product, dlc));
        }
        legacyBenchExec(handle, "COMMIT");
        sqlite3_close(handle);
        // Copied after the connection is closed, when the rows are committed, and before any
        // conversion, so that both sides begin with the same data.
        std::filesystem::copy_file(legacy_index::indexDatabasePathFileName(), rawPath());
    }
    ~LegacyIndexBenchFolder() { std::filesystem::remove_all(m_folder); }
    LegacyIndexBenchFolder(const LegacyIndexBenchFolder&) = delete;
    LegacyIndexBenchFolder& operator=(const LegacyIndexBenchFolder&) = delete;

    std::string rawPath() const { return (m_folder / "raw.db").string(); }

private:
    std::filesystem::path m_folder;
};

// What the conversion does, by hand: every product's rows of format 7 read, the tables of the
// current format made, and the same rows written to them.
double convertThroughSqlite(const std::string& path)
{
    const auto start = std::chrono::steady_clock::now();
    sqlite3* handle = legacyBenchOpen(path);
    legacyBenchExec(handle, "BEGIN");
    // One list of strings per product, used by position further down. Product 7, with rows read in
    // the order they were inserted, gives 7, en-US, 100007, fr-FR, 100007, Game 7, en-US, fr-FR,
    // Extra 7, en-US, so entry 1 is the local language and entry 3 the remote one.
    std::vector<std::vector<std::string>> read;
    {
        LegacyBenchStatement products(handle, "SELECT productId FROM Products");
        LegacyBenchStatement sync(handle, "SELECT language FROM SyncInfo WHERE productId=? AND endpoint=?");
        LegacyBenchStatement dlcs(handle, "SELECT dlcId FROM DLCs WHERE productId=? AND endpoint=?");
        LegacyBenchStatement games(handle, "SELECT gameID FROM AvailableGameIDInfo WHERE productId=?");
        LegacyBenchStatement names(handle, "SELECT name FROM AvailableGameIDNames WHERE productId=? AND gameID=?");
        LegacyBenchStatement languages(handle, "SELECT language FROM AvailableLanguages WHERE productId=?");
        for (const std::string& product : products.run()) {
            std::vector<std::string> row{product};
            for (const char* endpoint : {"local", "remote"}) {
                for (const std::string& value : sync.text(1, product).text(2, endpoint).run()) {
                    row.push_back(value);
                }
                for (const std::string& value : dlcs.text(1, product).text(2, endpoint).run()) {
                    row.push_back(value);
                }
            }
            for (const std::string& game : games.text(1, product).run()) {
                // at(0) throws when a game has no name; the folder gives each game one.
                row.push_back(names.text(1, product).text(2, game).run().at(0));
                // Languages are looked up by game id and not by product id, which is how those of
                // the DLC are found too.
                for (const std::string& language : languages.text(1, game).run()) {
                    row.push_back(language);
                }
            }
            read.push_back(std::move(row));
        }
    }
    // The old tables must go first: the new ones are created with IF NOT EXISTS, which would
    // silently keep a table of the old layout.
    legacyBenchExec(handle,
                    "DROP TABLE Products; DROP TABLE SyncInfo; DROP TABLE DLCs; DROP TABLE AvailableGameIDInfo; DROP "
                    "TABLE AvailableGameIDNames; DROP TABLE AvailableLanguages;");
    legacyBenchExec(handle, legacyBenchFormat10Tables);
    {
        LegacyBenchStatement product(handle, "REPLACE INTO Products VALUES(?, 3, 0, ?, ?, ?, ?)");
        LegacyBenchStatement sync(handle, "INSERT INTO SyncInfo(productId, endpoint, language, branch, version, "
                                          "versionWhenImported) VALUES(?, ?, ?, ?, ?, NULL)");
        LegacyBenchStatement dlc(handle, "INSERT INTO DLCs(productId, endpoint, dlcId) VALUES(?, ?, ?)");
        LegacyBenchStatement game(handle, "INSERT INTO AvailableGameIDInfo(productId, gameID) VALUES(?, ?)");
        LegacyBenchStatement name(
            handle, "INSERT INTO AvailableGameIDNames(productId, gameID, locCode, name) VALUES(?, ?, '*', ?)");
        LegacyBenchStatement language(handle, "INSERT INTO AvailableLanguages(productId, language) VALUES(?, ?)");
        LegacyBenchStatement cloud(handle, "INSERT INTO CloudSyncInfo VALUES(?, NULL, NULL)");
        // The numbers must differ, because installationId is unique and REPLACE would delete an
        // earlier product's row on a clash.
        sqlite3_int64 installationId = 1;
        for (const std::vector<std::string>& row : read) {
            const std::string& id = row.at(0);
            const std::string dlcId = std::to_string(std::stoll(id) + 100000);
            product.text(1, id).text(2, "/games/" + id).text(3, "/downloads/" + id).text(4, "/support/" + id);
            product.number(5, installationId++).run();
            // The versions are worked out to match what the folder wrote: for product 7, 700 here
            // and 701 on the next line.
            sync.text(1, id).text(2, "local").text(3, row.at(1)).text(4, "main").number(5, std::stoll(id) * 100).run();
            sync.text(1, id).text(2, "remote").text(3, row.at(3)).null(4).number(5, std::stoll(id) * 100 + 1).run();
            dlc.text(1, id).text(2, "local").text(3, dlcId).run();
            dlc.text(1, id).text(2, "remote").text(3, dlcId).run();
            for (const std::string& gameId : {id, dlcId}) {
                game.text(1, id).text(2, gameId).run();
                name.text(1, id).text(2, gameId).text(3, row.at(5)).run();
            }
            language.text(1, id).text(2, "en-US").run();
            language.text(1, id).text(2, "fr-FR").run();
            language.text(1, dlcId).text(2, "en-US").run();
            cloud.text(1, id).run();
        }
    }
    // The version changes in the same commit as the tables, so a reader cannot find the new tables
    // with the old number.
    legacyBenchExec(handle, "DELETE FROM DBInfo; INSERT INTO DBInfo VALUES(10); COMMIT");
    // The block above has ended, so its statements are finalized. sqlite3_close refuses a
    // connection that still has some.
    sqlite3_close(handle);
    return legacyBenchSeconds(start);
}

// The same rows the deletions remove, removed by hand in one transaction; or, as each call of the
// index does, with a connection and a durable transaction per product, which is the floor of any
// deletion that stays durable call by call.
double deleteThroughSqlite(const std::string& path, bool transactionPerProduct)
{
    const auto start = std::chrono::steady_clock::now();
    if (transactionPerProduct) {
        // Each product pays for opening a connection, for preparing its statements anew and for a
        // commit of its own.
        for (int product = 1; product <= legacyIndexBenchProducts; ++product) {
            sqlite3* handle = legacyBenchOpen(path);
            const std::string id = std::to_string(product);
            legacyBenchExec(handle, "BEGIN");
            for (const char* table :
                 {"Products", "AvailableGameIDInfo", "AvailableGameIDNames", "SyncInfo", "DLCs", "CloudSyncInfo"}) {
                LegacyBenchStatement(handle, fmt::format("DELETE FROM {} WHERE productId=?", table).c_str())
                    .text(1, id)
                    .run();
            }
            LegacyBenchStatement languages(handle, "DELETE FROM AvailableLanguages WHERE productId=?");
            languages.text(1, id).run();
            // The DLC's languages stand under its own id, so product 7 needs a second delete for
            // 100007.
            languages.text(1, std::to_string(product + 100000)).run();
            legacyBenchExec(handle, "COMMIT");
            sqlite3_close(handle);
        }
        return legacyBenchSeconds(start);
    }
    sqlite3* handle = legacyBenchOpen(path);
    legacyBenchExec(handle, "BEGIN");
    {
        // Held by pointer because the statement class can be neither copied nor moved. The
        // statements are prepared once and reused, with eight deletes per product and 8,000 in all
        // before the single commit.
        std::vector<std::unique_ptr<LegacyBenchStatement>> deletes;
        for (const char* table :
             {"Products", "AvailableGameIDInfo", "AvailableGameIDNames", "SyncInfo", "DLCs", "CloudSyncInfo"}) {
            deletes.push_back(std::make_unique<LegacyBenchStatement>(
                handle, fmt::format("DELETE FROM {} WHERE productId=?", table).c_str()));
        }
        LegacyBenchStatement languages(handle, "DELETE FROM AvailableLanguages WHERE productId=?");
        for (int product = 1; product <= legacyIndexBenchProducts; ++product) {
            const std::string id = std::to_string(product);
            for (const auto& statement : deletes) {
                statement->text(1, id).run();
            }
            languages.text(1, id).run();
            languages.text(1, std::to_string(product + 100000)).run();
        }
    }
    legacyBenchExec(handle, "COMMIT");
    sqlite3_close(handle);
    return legacyBenchSeconds(start);
}

void legacyIndexConvertAndDelete(benchmark::State& state)
{
    double conversion = 0;
    double rawConversion = 0;
    double deletion = 0;
    double rawDeletion = 0;
    double rawDeletionPerProduct = 0;
    for (auto _ : state) {
        const LegacyIndexBenchFolder folder;
        auto start = std::chrono::steady_clock::now();
        legacy_index::createOrUpgradeIndexDbIfNeeded();
        conversion += legacyBenchSeconds(start);
        rawConversion += convertThroughSqlite(folder.rawPath());
        // The index is read back between the timers, so the cost of the check falls into neither
        // figure.
        if (legacy_index::deserializeIndex().size() != legacyIndexBenchProducts) {
            state.SkipWithError("products missing after the conversion");
        }
        start = std::chrono::steady_clock::now();
        for (int product = 1; product <= legacyIndexBenchProducts; ++product) {
            legacy_index::deleteProductFromIndex(fundamentals::ProductId(std::to_string(product)));
        }
        deletion += legacyBenchSeconds(start);
        rawDeletion += deleteThroughSqlite(folder.rawPath(), false);
        if (!legacy_index::deserializeIndex().empty()) {
            state.SkipWithError("products left after the deletions");
        }
        // A fresh converted copy (in a folder of its own) for the per-product baseline.
        const LegacyIndexBenchFolder second;
        // The storage path now points at the second folder, so the index functions must be done
        // with the first one by here. The returned time is dropped, as this conversion is only
        // preparation.
        convertThroughSqlite(second.rawPath());
        rawDeletionPerProduct += deleteThroughSqlite(second.rawPath(), true);
    }
    // The ratios use the sums over all iterations. Deletions taking 0.6 s against 0.2 s for the
    // single transaction give 3.
    state.counters["convert_index/sqlite_ratio"] = conversion / rawConversion;
    state.counters["delete_index/sqlite_ratio"] = deletion / rawDeletion;
    state.counters["delete_index/sqlite_per_product_ratio"] = deletion / rawDeletionPerProduct;
    state.counters["convert_index_ms"] = 1000 * conversion / static_cast<double>(state.iterations());
    state.counters["delete_index_ms"] = 1000 * deletion / static_cast<double>(state.iterations());
}
// The time the benchmark itself reports also includes building the folders and the checks, so the
// counters are the figures to compare.
BENCHMARK(legacyIndexConvertAndDelete)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
