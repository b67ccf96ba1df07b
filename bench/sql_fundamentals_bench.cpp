/*
 * Times the same series of inserts through the entity layer and through SQLite's C interface, each
 * into a new database file of its own. For each iteration storeSmallRows makes a temporary folder,
 * has it create both databases, runs the two timed functions one after the other and adds up their
 * seconds for the counters. The timed functions expect the table to exist already and be empty.
 */
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/Entity.h"
#include "sql_fundamentals/WriteStatement.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

using namespace std::chrono_literals;
using namespace Poco::Data::Keywords;
using tolvan::sql_fundamentals::bind;
using tolvan::sql_fundamentals::DatabaseOperationOutcome;
using tolvan::sql_fundamentals::DatabaseOperationResult;
using tolvan::sql_fundamentals::DatabaseSession;

constexpr int rowCount = 100000;

// A small row stored with one INSERT, as the simplest entities of the client are.
class SmallRow : public tolvan::sql_fundamentals::Entity {
public:
    SmallRow(int id, std::string text) : m_id(id), m_text(std::move(text)) {}

    // Builds a statement object for each row, while the raw counterpart prepares once and reuses
    // it; this cost belongs to the entity figure.
    DatabaseOperationOutcome store(DatabaseSession& session) const override
    {
        tolvan::sql_fundamentals::WriteStatement statement(session);
        statement << "INSERT INTO rows(id, text) VALUES(?, ?)", bind(m_id), bind(m_text), tolvan::sql_fundamentals::now;
        return {DatabaseOperationResult::Inserted, {}};
    }

private:
    int m_id;
    std::string m_text;
};

// A fresh folder with an empty table "rows", removed at the end.
class BenchFolder {
public:
    BenchFolder()
    {
        // mkdtemp replaces the X characters in place, so it needs a writable string, which
        // afterwards holds the real folder name.
        std::string pattern = (std::filesystem::temp_directory_path() / "tolvan-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary folder");
        }
        m_folder = pattern;
    }
    ~BenchFolder() { std::filesystem::remove_all(m_folder); }
    // A copy would remove the same folder a second time, while the other object still uses it.
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    std::string database(const std::string& name) const
    {
        const std::string path = (m_folder / name).string();
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE rows(id INTEGER PRIMARY KEY, text TEXT)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return path;
    }

private:
    std::filesystem::path m_folder;
};

double storeThroughEntities(const std::string& path)
{
    DatabaseSession session("bench", path, 15000ms);
    // The session is opened before the clock starts; the commit is inside the measured time, as it
    // is in the raw version.
    const auto start = std::chrono::steady_clock::now();
    session.begin();
    session.lockWrite();
    for (int id = 0; id < rowCount; ++id) {
        session << SmallRow(id, "row text");
    }
    session.unlockWrite();
    session.commit();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double storeThroughSqlite(const std::string& path)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    const auto start = std::chrono::steady_clock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO rows(id, text) VALUES(?, ?)", -1, &insert, nullptr);
    for (int id = 0; id < rowCount; ++id) {
        sqlite3_bind_int(insert, 1, id);
        // SQLITE_STATIC spares SQLite a copy of the text, which is allowed here because a literal
        // lives as long as the program.
        sqlite3_bind_text(insert, 2, "row text", -1, SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE) {
            throw std::runtime_error(sqlite3_errmsg(db));
        }
        // A statement that has been stepped must be reset before it takes new bindings; otherwise
        // the next bind is refused.
        sqlite3_reset(insert);
    }
    // Finalized before the connection closes, since sqlite3_close refuses while a statement is
    // open.
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sqlite3_close(db);
    return seconds;
}

// 100,000 small rows through entities in one locked session, beside the same inserts through
// SQLite's own interface in one transaction: both rates, how many times slower the entities are,
// and the entity rate as a share of the raw one.
void storeSmallRows(benchmark::State& state)
{
    double entitySeconds = 0;
    double sqliteSeconds = 0;
    for (auto _ : state) {
        // A new folder each time: the ids are primary keys, so a second pass over the same file
        // would collide.
        const BenchFolder folder;
        entitySeconds += storeThroughEntities(folder.database("entities.db"));
        sqliteSeconds += storeThroughSqlite(folder.database("sqlite.db"));
    }
    const auto iterations = static_cast<double>(state.iterations());
    // With 3 iterations and 3 seconds in total this gives 100,000 * 3 / 3 = 100,000 rows per
    // second.
    state.counters["entity_rows_per_s"] = rowCount * iterations / entitySeconds;
    state.counters["sqlite_rows_per_s"] = rowCount * iterations / sqliteSeconds;
    state.counters["entity_to_sqlite_time"] = entitySeconds / sqliteSeconds;
    state.counters["entity/sqlite_rate"] = sqliteSeconds / entitySeconds;
}
BENCHMARK(storeSmallRows)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
