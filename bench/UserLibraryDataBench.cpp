/*
 * Fills a temporary main database with rows for one user, then times the library's bulk reads and
 * a bulk store against the same work done through a bare SQLite handle on the same file. The raw
 * readers build maps like those a caller would need, so the copying of rows into C++ objects is
 * weighed as well as the query. Within a round the reads come first and the stores last, so both
 * sides of a read meet the same rows. The sums of five rounds give the printed averages and the
 * ratios.
 */
#include "client_base/Achievement.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "product_storage/TolvanDb.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/WriteStatement.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/TemporaryDirectory.h"
#include "user_library/MyIsHidden.h"
#include "user_library/internals/AchievementsStore.h"
#include "user_library/internals/MyTags.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

// The library page reads a user's hidden flags, tags and achievements for every game at once, and
// the piece cacher stores many flags and tag sets in one transaction: each beside the same rows
// read or written with bare prepared SQLite statements.
namespace {

using namespace tolvan;

// The fill statements below contain this id as the literal 31, so the two must be changed
// together, or the raw reads find no rows.
constexpr unsigned long long userDataBenchUser = 31;

// Serves calls that prepare or execute as well as sqlite3_step, which is why DONE and ROW pass
// along with OK. The message is taken from the handle, which keeps the text of its latest error,
// so the check has to come straight after the call.
void userDataBenchCheck(sqlite3* handle, int code)
{
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
        throw std::runtime_error(sqlite3_errmsg(handle));
    }
}

double userDataBenchSeconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Asking for the text before the byte count matters: the first call may convert the value, and the
// count then belongs to the converted form. The copy is needed because SQLite's pointer ends with
// the next step or finalize. NULL becomes an empty string here.
std::string userDataBenchText(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text == nullptr ? std::string()
                           : std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

// Keeps NULL apart from an empty text, for columns where a missing value has its own meaning.
fundamentals::Optional<std::string> userDataBenchOptionalText(sqlite3_stmt* statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
        return fundamentals::nullOpt;
    }
    return userDataBenchText(statement, column);
}

void userDataBenchFill(sql_fundamentals::DatabaseSession& session)
{
    const sql_fundamentals::DatabaseSessionLockGuard guard("bench fill", session);
    // The order counts: the localized and user achievements are selected from Achievements, and
    // must follow it. There are 20,000 keys, of which the first 10,000 have isHidden alternating 0
    // and 1 and the rest NULL. The first 10,000 also get two tags each. The 100,000 achievements
    // fall on 1,000 games by integer division: i = 12345 becomes 'steam_123' with 'ach-45'.
    const char* statements[] = {
        "INSERT INTO Users (id) VALUES (31)",
        "INSERT INTO RecentClientLanguages (languageId) SELECT id FROM Languages WHERE code = 'en-US'",
        "INSERT INTO ReleaseKeys ([key]) WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < "
        "19999) SELECT 'steam_' || i FROM n",
        "INSERT INTO UserReleaseProperties (userId, releaseKey, isHidden, hasTagsFetched) WITH RECURSIVE n(i) AS "
        "(SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999) SELECT 31, 'steam_' || i, CASE WHEN i < 10000 THEN "
        "i % 2 ELSE NULL END, 1 FROM n",
        "INSERT INTO UserReleaseTags (userId, releaseKey, tag) WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + "
        "1 FROM n WHERE i < 9999) SELECT 31, 'steam_' || i, 'tag-a' FROM n UNION ALL SELECT 31, 'steam_' || i, "
        "'tag-b' FROM n",
        "INSERT INTO Achievements (gameReleaseKey, apikey, backendId, imageUnlockedUrl, imageLockedUrl, isVisible, "
        "rarity, raritySlug) WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999) SELECT "
        "'steam_' || (i / 100), 'ach-' || (i % 100), 'b' || i, 'https://img/u' || i, 'https://img/l' || i, 1, 0.5, "
        "'common' FROM n",
        "INSERT INTO LocalizedAchievements (gameReleaseKey, apikey, name, description, languageId, isLocalized) SELECT "
        "gameReleaseKey, apikey, 'Name ' || apikey, 'Description', (SELECT id FROM Languages WHERE code = 'en-US'), 1 "
        "FROM Achievements",
        "INSERT INTO UserAchievements (gameReleaseKey, userId, apikey, unlockTime, isUnlocked) SELECT gameReleaseKey, "
        "31, apikey, DATETIME(1700000000, 'unixepoch'), 1 FROM Achievements",
    };
    for (const char* sql : statements) {
        sql_fundamentals::WriteStatement statement(session);
        statement << sql, tolvan::sql_fundamentals::now;
    }
}

// The caller owns the statement and has to finalize it. The -1 makes SQLite read the text up to
// its terminating zero.
sqlite3_stmt* userDataBenchPrepare(sqlite3* handle, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    userDataBenchCheck(handle, sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr));
    return statement;
}

std::size_t rawHiddenRead(sqlite3* handle)
{
    // Of the 20,000 property rows filled in, 10,000 have a flag and pass the NULL test. The map is
    // part of the baseline, since a bare count of rows would leave out the cost of copying the
    // keys.
    sqlite3_stmt* select = userDataBenchPrepare(
        handle, "SELECT releaseKey, isHidden FROM UserReleaseProperties WHERE userId = ? AND isHidden IS NOT NULL");
    sqlite3_bind_int64(select, 1, static_cast<sqlite3_int64>(userDataBenchUser));
    std::unordered_map<std::string, bool> flags;
    while (sqlite3_step(select) == SQLITE_ROW) {
        flags.emplace(userDataBenchText(select, 0), sqlite3_column_int(select, 1) != 0);
    }
    sqlite3_finalize(select);
    return flags.size();
}

std::size_t rawTagsRead(sqlite3* handle)
{
    std::unordered_map<std::string, std::set<std::string>> tags;
    sqlite3_stmt* select = userDataBenchPrepare(handle, "SELECT releaseKey, tag FROM UserReleaseTags WHERE userId = ?");
    sqlite3_bind_int64(select, 1, static_cast<sqlite3_int64>(userDataBenchUser));
    while (sqlite3_step(select) == SQLITE_ROW) {
        tags[userDataBenchText(select, 0)].insert(userDataBenchText(select, 1));
    }
    sqlite3_finalize(select);
    // The second query adds keys whose tags were fetched but turned out to be none. try_emplace
    // leaves a set that is already there untouched: steam_5 keeps its two tags, while steam_15000
    // gets an empty set. After the fill this gives 20,000 entries.
    select = userDataBenchPrepare(
        handle, "SELECT releaseKey FROM UserReleaseProperties WHERE userId = ? AND hasTagsFetched = 1");
    sqlite3_bind_int64(select, 1, static_cast<sqlite3_int64>(userDataBenchUser));
    while (sqlite3_step(select) == SQLITE_ROW) {
        tags.try_emplace(userDataBenchText(select, 0));
    }
    sqlite3_finalize(select);
    return tags.size();
}

std::size_t rawAchievementsRead(sqlite3* handle, const fundamentals::language::Language& language)
{
    sqlite3_stmt* select = userDataBenchPrepare(
        handle,
        "SELECT a.gameReleaseKey, a.apikey, backendId, name, description, isLocalized, STRFTIME('%s', unlockTime), "
        "imageUnlockedUrl, imageLockedUrl, isUnlocked, isVisible, rarity, raritySlug FROM Achievements AS a INNER JOIN "
        "LocalizedAchievements AS la ON la.gameReleaseKey = a.gameReleaseKey AND la.apikey = a.apikey INNER JOIN "
        "UserAchievements AS ua ON ua.gameReleaseKey = a.gameReleaseKey AND ua.apikey = a.apikey WHERE ua.userId = ? "
        "AND la.languageId = (SELECT id FROM Languages WHERE code = ?)");
    sqlite3_bind_int64(select, 1, static_cast<sqlite3_int64>(userDataBenchUser));
    const std::string code = language.code();
    // SQLITE_STATIC means that SQLite does not copy the text, so the local string must live until
    // the statement has been finalized.
    sqlite3_bind_text(select, 2, code.c_str(), static_cast<int>(code.size()), SQLITE_STATIC);
    std::unordered_map<std::string, std::vector<client_base::Achievement>> achievements;
    std::size_t count = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
        fundamentals::Optional<client_base::Achievement::TimePoint> unlockTime;
        // STRFTIME gives the seconds as text, which SQLite converts to an integer on reading. The
        // type is tested first, because NULL would otherwise be read as 0 and look like an unlock
        // in 1970.
        if (sqlite3_column_type(select, 6) != SQLITE_NULL) {
            unlockTime = client_base::Achievement::TimePoint(std::chrono::seconds(sqlite3_column_int64(select, 6)));
        }
        fundamentals::Optional<double> rarity;
        if (sqlite3_column_type(select, 11) != SQLITE_NULL) {
            rarity = sqlite3_column_double(select, 11);
        }
        // The numbers follow the column order of the SELECT, not that of the constructor, so a
        // column added in the middle of the query shifts those after it. Backend id, column 2,
        // goes in last.
        achievements[userDataBenchText(select, 0)].emplace_back(
            userDataBenchText(select, 1), userDataBenchText(select, 3), userDataBenchOptionalText(select, 4), language,
            sqlite3_column_int(select, 5) != 0, unlockTime, userDataBenchOptionalText(select, 7),
            userDataBenchOptionalText(select, 8), sqlite3_column_int(select, 9) != 0,
            sqlite3_column_int(select, 10) != 0, rarity, userDataBenchOptionalText(select, 12),
            userDataBenchOptionalText(select, 2));
        // Counts achievements and not games: the map has one entry for a hundred of them.
        ++count;
    }
    sqlite3_finalize(select);
    return count;
}

// 1,000 new tag sets of two tags and 1,000 new flags, in one transaction, as bare INSERTs.
void rawStores(sqlite3* handle, int first)
{
    // One transaction around the 2,000 keys means one commit instead of one for each INSERT, which
    // would otherwise dominate the time.
    userDataBenchCheck(handle, sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr));
    sqlite3_stmt* key = userDataBenchPrepare(handle, "INSERT OR IGNORE INTO ReleaseKeys ([key]) VALUES (?)");
    sqlite3_stmt* user = userDataBenchPrepare(handle, "INSERT OR IGNORE INTO Users (id) VALUES (?)");
    sqlite3_stmt* properties = userDataBenchPrepare(
        handle, "INSERT INTO UserReleaseProperties (userId, releaseKey, isHidden, hasTagsFetched) VALUES (?, ?, ?, ?)");
    // Its four parameters are user, key, user, key, so one step stores both tags of a key.
    sqlite3_stmt* tags = userDataBenchPrepare(
        handle, "INSERT INTO UserReleaseTags (userId, releaseKey, tag) VALUES (?, ?, 'x'), (?, ?, 'y')");
    for (int index = 0; index < 2000; ++index) {
        // With first = 102000 the keys run from gog_102000 to gog_103999. The text is bound
        // without a copy and lives for one pass, so each statement is bound anew before it is
        // stepped again.
        const std::string text = "gog_" + std::to_string(first + index);
        const bool isTags = index < 1000;
        sqlite3_bind_text(key, 1, text.c_str(), static_cast<int>(text.size()), SQLITE_STATIC);
        userDataBenchCheck(handle, sqlite3_step(key));
        sqlite3_reset(key);
        // Repeated for each key although the user already exists: the row is then ignored, but the
        // statement still costs its step.
        sqlite3_bind_int64(user, 1, static_cast<sqlite3_int64>(userDataBenchUser));
        userDataBenchCheck(handle, sqlite3_step(user));
        sqlite3_reset(user);
        sqlite3_bind_int64(properties, 1, static_cast<sqlite3_int64>(userDataBenchUser));
        sqlite3_bind_text(properties, 2, text.c_str(), static_cast<int>(text.size()), SQLITE_STATIC);
        // The first thousand keys have fetched tags and an unknown flag (NULL, 1). The second
        // thousand are hidden with no tags fetched (1, 0).
        if (isTags) {
            sqlite3_bind_null(properties, 3);
        } else {
            sqlite3_bind_int(properties, 3, 1);
        }
        sqlite3_bind_int(properties, 4, isTags ? 1 : 0);
        userDataBenchCheck(handle, sqlite3_step(properties));
        sqlite3_reset(properties);
        if (isTags) {
            // Runs with 1 and then 3, filling the pairs 1, 2 and 3, 4 with the same user and key.
            for (int parameter = 1; parameter <= 3; parameter += 2) {
                sqlite3_bind_int64(tags, parameter, static_cast<sqlite3_int64>(userDataBenchUser));
                sqlite3_bind_text(tags, parameter + 1, text.c_str(), static_cast<int>(text.size()), SQLITE_STATIC);
            }
            userDataBenchCheck(handle, sqlite3_step(tags));
            sqlite3_reset(tags);
        }
    }
    for (sqlite3_stmt* statement : {key, user, properties, tags}) {
        sqlite3_finalize(statement);
    }
    userDataBenchCheck(handle, sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr));
}

void userLibraryDataAgainstSqlite(benchmark::State& state)
{
    // Declared before the database object and so destroyed after it: the folder outlasts the
    // connection into it.
    test_support::TemporaryDirectory folder;
    test_support::MainDatabaseTest::prepareMainDatabase(folder.string());
    product_storage::tolvan_db::TolvanDb database("bench");
    userDataBenchFill(database.session());
    database.release();
    sqlite3* handle = nullptr;
    if (sqlite3_open(product_storage::tolvan_db::tolvanDatabasePathFileName().c_str(), &handle) != SQLITE_OK) {
        state.SkipWithError("cannot open the main database");
        return;
    }
    // The program's own connection uses the same file. If that connection holds a lock, the raw
    // handle waits up to 15 seconds instead of failing at once with a busy error.
    sqlite3_busy_timeout(handle, 15000);
    // SQLite keeps this setting per connection, so the raw handle needs it for itself. Its INSERTs
    // then pay for foreign key checks.
    userDataBenchCheck(handle, sqlite3_exec(handle, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr));
    const fundamentals::language::Language english("en-US");
    constexpr int rounds = 5;
    // A store takes 2,000 new numbers and a round has two, so five rounds use 100000 to 119999.
    // The gog_ prefix also keeps them apart from the steam_ keys of the fill.
    int nextKey = 100000;
    for (auto _ : state) {
        double hidden = 0, rawHidden = 0, tags = 0, rawTags = 0, achievements = 0, rawAchievements = 0, stores = 0,
               rawStore = 0;
        for (int round = 0; round < rounds; ++round) {
            hidden += userDataBenchSeconds([&database] {
                benchmark::DoNotOptimize(user_library::allIsHiddenFor(database.session(), userDataBenchUser).size());
            });
            rawHidden += userDataBenchSeconds([handle] { benchmark::DoNotOptimize(rawHiddenRead(handle)); });
            tags += userDataBenchSeconds([&database] {
                benchmark::DoNotOptimize(
                    user_library::internals::allTagsFor(database.session(), userDataBenchUser).size());
            });
            rawTags += userDataBenchSeconds([handle] { benchmark::DoNotOptimize(rawTagsRead(handle)); });
            achievements += userDataBenchSeconds([&database, &english] {
                benchmark::DoNotOptimize(
                    user_library::internals::allAchievementsFor(database.session(), userDataBenchUser, english).size());
            });
            rawAchievements += userDataBenchSeconds(
                [handle, &english] { benchmark::DoNotOptimize(rawAchievementsRead(handle, english)); });
            const int first = nextKey;
            nextKey += 2000;
            // The time runs from reacquiring the database to releasing it, as the raw side's runs
            // from BEGIN to COMMIT. Tags and flags are split at index 1,000 just as in rawStores.
            stores += userDataBenchSeconds([&database, first] {
                database.reacquire();
                auto& session = database.session();
                const sql_fundamentals::DatabaseSessionLockGuard guard("bench stores", session);
                for (int index = 0; index < 2000; ++index) {
                    fundamentals::GameReleaseKey key("gog_" + std::to_string(first + index));
                    if (index < 1000) {
                        session << user_library::internals::MyTags(std::move(key), userDataBenchUser, {"x", "y"});
                    } else {
                        session << user_library::MyIsHidden(std::move(key), userDataBenchUser, true);
                    }
                }
                database.release();
            });
            const int rawFirst = nextKey;
            nextKey += 2000;
            rawStore += userDataBenchSeconds([handle, rawFirst] { rawStores(handle, rawFirst); });
        }
        // The sums are in seconds over all rounds: 0.5 s in five rounds prints as 100 ms. The
        // ratio needs no such division, since both sides ran equally often.
        const auto line = [](const char* what, double own, double raw, double goal) {
            std::printf("%s: %.2f ms, raw SQLite: %.2f ms, ratio %.2f (goal < %.0f)\n", what, own * 1000 / rounds,
                        raw * 1000 / rounds, own / raw, goal);
        };
        line("allIsHiddenFor of 10,000 flags", hidden, rawHidden, 2);
        line("allTagsFor of 20,000 tags and 20,000 markers", tags, rawTags, 2);
        line("allAchievementsFor of 100,000 achievements", achievements, rawAchievements, 2);
        line("1,000 MyTags and 1,000 MyIsHidden stores in one transaction", stores, rawStore, 3);
        state.counters["hidden/raw"] = hidden / rawHidden;
        state.counters["tags/raw"] = tags / rawTags;
        state.counters["achievements/raw"] = achievements / rawAchievements;
        state.counters["stores/raw"] = stores / rawStore;
    }
    // Closing succeeds only when no statement is left open on the handle, which is why the raw
    // functions finalize theirs before returning.
    sqlite3_close(handle);
}
// One iteration is enough, because the repetition is in the five rounds inside it and the fill
// happens once before them.
BENCHMARK(userLibraryDataAgainstSqlite)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
