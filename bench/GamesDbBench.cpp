/*
 * Measures what the games database records cost on top of the work beneath them. One benchmark
 * parses generated release texts with Poco alone and then again with GamesDbRelease::fromJson
 * added. The other builds a temporary SQLite file and reads the same table in three ways: as
 * entities, through SQLite's own interface and through the session's read statement. In both, the
 * compared variants run one after another within an iteration, add up their own times, and are
 * published as averages and ratios.
 */
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Language.h"
#include "fundamentals/PauseSignal.h"
#include "games_db/GamesDbRelease.h"
#include "games_db_data/ReleaseProperties.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/ReadStatement.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

// The library reads every release of a user's games from the games database, and every stored
// release property at start-up: the records' own work beside the JSON parse and the bare SELECT.
namespace {

using namespace tolvan;

// Serves as the number of release texts, the number of table rows and the size each reader must
// return.
constexpr int gamesDbBenchCount = 10000;

double gamesDbBenchSeconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Builds all texts before any clock runs. Ids go from 100000 to 109999, so they all have six
// digits and every text has the same length.
std::vector<std::string> gamesDbReleaseTexts()
{
    std::vector<std::string> texts;
    texts.reserve(gamesDbBenchCount);
    for (int index = 0; index < gamesDbBenchCount; ++index) {
        const std::string id = std::to_string(100000 + index);
        // The raw string is closed and reopened wherever the id goes in. Index 7 gives id 100007,
        // and with it "r100007", the dlc "9100007" and the game "g100007". Line breaks fall only
        // between JSON tokens, where they count as white space.
        texts.push_back(
            R"({"id": "r)" + id + R"(", "platform_id": "steam", "external_id": ")" + id +
            R"(", "parent_id": null, "type": "game", "title": {"*": "Game )" + id +
            R"(", "en-US": "Game US"}, "summary": {"*": "A long summary of the game."}, "first_release_date": "2020-05-01T10:00:00Z",
            "genres": [{"name": {"*": "RPG"}}, {"name": {"*": "Adventure"}}], "themes": [{"name": {"*": "Fantasy"}}],
            "developers": [{"name": "Studio"}], "publishers": [{"name": "Publisher"}],
            "videos": [{"provider": "youtube", "video_id": "v)" +
            id + R"("}],
            "vertical_cover": {"url_format": "https://img/v)" +
            id + R"({formatter}.{ext}"},
            "screenshots": [{"url_format": "https://img/s1{formatter}.{ext}"}, {"url_format": "https://img/s2{formatter}.{ext}"}],
            "dlcs": [{"platform_id": "steam", "external_id": "9)" +
            id + R"("}],
            "supported_operating_systems": [{"slug": "windows", "name": "Windows"}, {"slug": "osx", "name": "macOS"}],
            "visible_in_library": true, "aggregated_rating": 80.5,
            "game": {"id": "g)" +
            id + R"(", "parent_id": null, "title": {"*": "Game"}, "genres": [{"name": {"*": "RPG"}}],
                     "background": {"url_format": "https://img/b{formatter}.{ext}"},
                     "releases": [{"platform_id": "steam", "external_id": ")" +
            id + R"("}, {"platform_id": "gog", "external_id": ")" + id + R"("}]}})");
    }
    return texts;
}

// Goes over the same texts twice per iteration, so the gap between the two sums is the cost of
// fromJson. The one key is shared by all texts, since fromJson takes it as a separate argument.
void gamesDbReleaseParsing(benchmark::State& state)
{
    const auto texts = gamesDbReleaseTexts();
    const fundamentals::language::Language language("en-US");
    const fundamentals::AbortSignal abort;
    const fundamentals::GameReleaseKey key("steam_1");
    double parseOnly = 0;
    double parseAndRead = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (const std::string& text : texts) {
            // Both loops create a new parser for each text, which keeps the parse share of the two
            // sums comparable. The parsed object is also destroyed inside the loop, so freeing it
            // is counted in both.
            auto parsed = Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
            benchmark::DoNotOptimize(parsed);
        }
        parseOnly += gamesDbBenchSeconds(start);
        start = std::chrono::steady_clock::now();
        for (const std::string& text : texts) {
            auto parsed = Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
            auto release = games_db::GamesDbRelease::fromJson(key, *parsed, language, abort,
                                                              fundamentals::PauseSignal::nonPauseable_);
            benchmark::DoNotOptimize(release);
        }
        parseAndRead += gamesDbBenchSeconds(start);
    }
    state.counters["parse_ms"] = parseOnly * 1000 / static_cast<double>(state.iterations());
    state.counters["parse_and_fromJson_ms"] = parseAndRead * 1000 / static_cast<double>(state.iterations());
    // The upper sum contains the parse as well, so 1.0 would mean that fromJson costs nothing and
    // 1.5 that it costs half a parse.
    state.counters["fromJson/parse_ratio"] = parseAndRead / parseOnly;
}
BENCHMARK(gamesDbReleaseParsing)->Unit(benchmark::kMillisecond)->Iterations(3);

// A database file with the two tables and the rows, removed with the object.
class GamesDbBenchDatabase {
public:
    // Creates the file, its tables and all rows on one connection and closes it again, so readers
    // start from a finished, committed database.
    GamesDbBenchDatabase()
    {
        // The process id separates benchmark processes running side by side, and the counter
        // separates objects within one process.
        static std::atomic<int> counter{0};
        m_folder = std::filesystem::temp_directory_path() /
                   ("tolvan-gamesdb-bench-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(m_folder);
        sqlite3* handle = open();
        // ReleaseKeys comes first because ReleaseProperties refers to it. The closing BEGIN opens
        // one transaction for all inserts; without it SQLite would commit every row on its own,
        // which is far slower.
        exec(handle, "CREATE TABLE ReleaseKeys ([key] TEXT NOT NULL PRIMARY KEY);"
                     "CREATE TABLE ReleaseProperties (releaseKey TEXT NOT NULL, isDlc INTEGER NULL DEFAULT NULL, "
                     "isVisibleInLibrary INTEGER NULL DEFAULT NULL, gameId TEXT NULL DEFAULT NULL, FOREIGN KEY "
                     "(releaseKey) REFERENCES ReleaseKeys ([key]) ON DELETE CASCADE ON UPDATE CASCADE, UNIQUE "
                     "(releaseKey));"
                     "BEGIN;");
        sqlite3_stmt* key = nullptr;
        sqlite3_stmt* row = nullptr;
        sqlite3_prepare_v2(handle, "INSERT INTO ReleaseKeys ([key]) VALUES (?)", -1, &key, nullptr);
        sqlite3_prepare_v2(handle,
                           "INSERT INTO ReleaseProperties (releaseKey, isDlc, isVisibleInLibrary, gameId) VALUES "
                           "(?, ?, ?, ?)",
                           -1, &row, nullptr);
        for (int index = 0; index < gamesDbBenchCount; ++index) {
            const std::string text = "steam_" + std::to_string(100000 + index);
            const std::string game = "g" + std::to_string(index);
            // SQLITE_TRANSIENT makes SQLite take its own copy of the text, so the binding does not
            // depend on the lifetime of the loop's strings.
            sqlite3_bind_text(key, 1, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(key);
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(key);
            sqlite3_bind_text(row, 1, text.c_str(), -1, SQLITE_TRANSIENT);
            // Cycles through -1, 0 and 1: index 0 gives -1, index 1 gives 0 and index 2 gives 1.
            sqlite3_bind_int(row, 2, index % 3 - 1);
            if (index % 2 == 0) {
                sqlite3_bind_int(row, 3, 1);
            } else {
                // A reset keeps the old bindings, so the null has to be bound explicitly.
                // Otherwise an odd row would inherit the 1 of the even row before it.
                sqlite3_bind_null(row, 3);
            }
            sqlite3_bind_text(row, 4, game.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(row);
            sqlite3_reset(row);
        }
        // Both statements are finalized before the close, because sqlite3_close refuses a
        // connection that still has open statements.
        sqlite3_finalize(key);
        sqlite3_finalize(row);
        exec(handle, "COMMIT;");
        sqlite3_close(handle);
    }
    ~GamesDbBenchDatabase() { std::filesystem::remove_all(m_folder); }
    // A copy would name the same folder, and the first of the two destructors would delete it
    // under the other.
    GamesDbBenchDatabase(const GamesDbBenchDatabase&) = delete;
    GamesDbBenchDatabase& operator=(const GamesDbBenchDatabase&) = delete;

    std::string path() const { return (m_folder / "main.db").string(); }

    // The caller owns the handle and has to close it. SQLite creates a file that does not exist
    // yet, which is how the constructor's first call brings the database into being.
    sqlite3* open() const
    {
        sqlite3* handle = nullptr;
        if (sqlite3_open(path().c_str(), &handle) != SQLITE_OK) {
            throw std::runtime_error("cannot open the benchmark database");
        }
        return handle;
    }

    // Runs every statement in the text in turn and throws with SQLite's own message when one
    // fails.
    static void exec(sqlite3* handle, const char* sql)
    {
        if (sqlite3_exec(handle, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(handle));
        }
    }

private:
    std::filesystem::path m_folder;
};

using RawReleaseProperties =
    std::tuple<std::string, std::optional<int>, std::optional<int>, std::optional<std::string>>;

// Baseline without any library layer. Preparing and finalizing the statement happen in here, so
// the caller's clock counts them too.
std::vector<RawReleaseProperties> rawReleaseProperties(sqlite3* handle)
{
    std::vector<RawReleaseProperties> rows;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(handle, "SELECT releaseKey, isDlc, isVisibleInLibrary, gameId FROM ReleaseProperties;", -1,
                       &statement, nullptr);
    // sqlite3_column_int returns 0 for a NULL, so the type is asked first. That keeps a stored 0
    // distinct from a missing value.
    const auto optionalInt = [statement](int column) {
        return sqlite3_column_type(statement, column) == SQLITE_NULL
                   ? std::optional<int>()
                   : std::optional<int>(sqlite3_column_int(statement, column));
    };
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::optional<std::string> game;
        // For a NULL the text pointer is null, and a string must not be built from it. A real
        // value is copied at once, before the next step makes the pointer invalid.
        if (sqlite3_column_type(statement, 3) != SQLITE_NULL) {
            game = reinterpret_cast<const char*>(sqlite3_column_text(statement, 3));
        }
        rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), optionalInt(1),
                          optionalInt(2), std::move(game));
    }
    sqlite3_finalize(statement);
    return rows;
}

// The same columns through the database library's own statement, without entities.
std::vector<RawReleaseProperties> pocoReleaseProperties(sql_fundamentals::DatabaseSession& session)
{
    std::vector<RawReleaseProperties> rows;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT releaseKey, isDlc, isVisibleInLibrary, gameId FROM ReleaseProperties;",
        tolvan::sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    // A NULL column arrives as an empty Var, and converting an empty Var throws, so emptiness is
    // checked before the conversion.
    const auto optionalInt = [](const Poco::Dynamic::Var& value) {
        return value.isEmpty() ? std::optional<int>() : std::optional<int>(value.convert<int>());
    };
    for (auto& row : records) {
        std::optional<std::string> game;
        if (!row.get(3).isEmpty()) {
            game = row.get(3).convert<std::string>();
        }
        rows.emplace_back(row.get(0).convert<std::string>(), optionalInt(row.get(1)), optionalInt(row.get(2)),
                          std::move(game));
    }
    return rows;
}

void allReleaseProperties(benchmark::State& state)
{
    // Declared before the session, so it is destroyed after it and the folder is removed only once
    // the session is gone.
    const GamesDbBenchDatabase database;
    sql_fundamentals::DatabaseSession session("bench", database.path(), std::chrono::milliseconds(1000));
    // A second connection to the same file, for the raw reader only. It is opened before the loop,
    // so opening is not timed.
    sqlite3* handle = database.open();
    double entities = 0;
    double raw = 0;
    double poco = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto read = sql_fundamentals::allEntries<games_db_data::ReleaseProperties>(session);
        entities += gamesDbBenchSeconds(start);
        start = std::chrono::steady_clock::now();
        auto rows = rawReleaseProperties(handle);
        raw += gamesDbBenchSeconds(start);
        start = std::chrono::steady_clock::now();
        auto pocoRows = pocoReleaseProperties(session);
        poco += gamesDbBenchSeconds(start);
        benchmark::DoNotOptimize(pocoRows);
        // The three times can be compared only if each reader returned all 10,000 rows. The check
        // runs after the last clock reading and costs none of them anything.
        if (read.size() != gamesDbBenchCount || rows.size() != gamesDbBenchCount ||
            pocoRows.size() != gamesDbBenchCount) {
            state.SkipWithError("rows missing");
        }
        benchmark::DoNotOptimize(read);
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_close(handle);
    state.counters["allEntries_ms"] = entities * 1000 / static_cast<double>(state.iterations());
    state.counters["raw_select_ms"] = raw * 1000 / static_cast<double>(state.iterations());
    state.counters["library_select_ms"] = poco * 1000 / static_cast<double>(state.iterations());
    // The first ratio shows what entities add over the session's own statement, the second what
    // they add over bare SQLite. With 30, 20 and 10 ms they are 1.5 and 3.
    state.counters["allEntries/library_select_ratio"] = entities / poco;
    state.counters["allEntries/raw_ratio"] = entities / raw;
}
BENCHMARK(allReleaseProperties)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
