#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "product_storage/TolvanDb.h"
#include "test_support/HeapBytes.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/TemporaryDirectory.h"
#include "user_library/internals/CompositeGamePieceValues.h"
#include "user_library/internals/CompositeGamePieces.h"
#include "user_library/internals/GamePieceFactory.h"
#include "user_library/internals/GamePiecesCacher.h"
#include "user_library/internals/SimpleGamePieces.h"

#include <Poco/Data/SQLite/Utility.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

// The piece cacher over one collection of 60,000 title and meta pieces of 30,000 releases, as the
// cacher thread gets them after a library refresh: new, then unchanged, then changed, each in one
// call (one write lock, one commit), against 60,000 bare INSERT ... ON CONFLICT of the same rows in
// one transaction on SQLite's own interface (goal: at most 2 for the unchanged and the changed
// pieces). Then the heap kept by the cacher's last cached data ids after those 60,000 ids, against
// a bare map of the same 60,000 ids.
namespace {

using namespace tolvan;
using user_library::internals::GamePiecesCollection;
using CacherBenchClock = std::chrono::steady_clock;

constexpr int cacherBenchReleases = 30000;
constexpr std::uint64_t cacherBenchUser = 5;

std::string cacherBenchKey(int index)
{
    return "qov_" + std::to_string(1000000 + index);
}

void cacherBenchCheck(sqlite3* handle, int code)
{
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
        throw std::runtime_error(sqlite3_errmsg(handle));
    }
}

double cacherBenchSecondsSince(CacherBenchClock::time_point start)
{
    return std::chrono::duration<double>(CacherBenchClock::now() - start).count();
}

// The texts the cacher stores for the title and meta pieces of one release, in the given round.
std::string cacherBenchTitle(int index, int round)
{
    return "Title " + std::to_string(index) + (round == 0 ? "" : " (" + std::to_string(round) + ")");
}

user_library::internals::MetaGamePieceValue cacherBenchMeta(int index, int round)
{
    return user_library::internals::MetaGamePieceValue(
        static_cast<float>(index % 100 + round), std::vector<std::string>{"RPG", "Strategy"},
        std::vector<std::string>{"Fantasy"}, std::vector<std::string>{"Studio " + std::to_string(index % 37)},
        std::vector<std::string>{"Publisher"},
        fundamentals::chrono_algorithms::EpochTimePoint(std::chrono::seconds(1600000000 + index)));
}

// 60,000 filled pieces from the factory (so with the process's data ids), as a puller reports them.
GamePiecesCollection cacherBenchPieces(user_library::internals::GamePieceFactory& factory, int round)
{
    GamePiecesCollection collection;
    for (int index = 0; index < cacherBenchReleases; ++index) {
        const fundamentals::GameReleaseKey key(cacherBenchKey(index));
        auto title = factory.createEmpty("title", key);
        auto& typedTitle = dynamic_cast<user_library::internals::TitleGamePiece&>(*title);
        typedTitle.setUserId(cacherBenchUser);
        typedTitle.setValue(cacherBenchTitle(index, round));
        collection.add(std::move(title));
        auto meta = factory.createEmpty("meta", key);
        auto& typedMeta = dynamic_cast<user_library::internals::MetaGamePiece&>(*meta);
        typedMeta.setUserId(cacherBenchUser);
        typedMeta.setValue(cacherBenchMeta(index, round));
        collection.add(std::move(meta));
    }
    return collection;
}

// The stored texts of the same pieces, as the cacher writes them.
std::vector<std::string> cacherBenchTexts(int round)
{
    user_library::internals::GamePieceFactory factory;
    std::vector<std::string> texts;
    texts.reserve(2 * cacherBenchReleases);
    for (int index = 0; index < cacherBenchReleases; ++index) {
        user_library::internals::TitleGamePiece title(fundamentals::GameReleaseKey(cacherBenchKey(index)),
                                                      cacherBenchUser);
        title.setValue(cacherBenchTitle(index, round));
        texts.push_back(title.value()->serialized());
        texts.push_back(cacherBenchMeta(index, round).serialized());
    }
    return texts;
}

struct CacherBenchRaw {
    double upserts = 0;
    double updates = 0;
};

// The same 60,000 rows as bare upserts in one transaction, on a main database of their own; then
// their changed texts written over them in place, as the release keys' upserts and UPDATEs of one
// more transaction (the work the cacher's changed pass must do at least).
CacherBenchRaw cacherBenchRawUpserts()
{
    const test_support::TemporaryDirectory folder;
    test_support::MainDatabaseTest::prepareMainDatabase(folder.string());
    const std::vector<std::string> texts = cacherBenchTexts(0);
    sqlite3* handle = nullptr;
    cacherBenchCheck(handle, sqlite3_open(product_storage::tolvan_db::tolvanDatabasePathFileName().c_str(), &handle));
    cacherBenchCheck(handle, sqlite3_exec(handle,
                                          "PRAGMA foreign_keys = ON; INSERT INTO Users (id) VALUES (5); INSERT INTO "
                                          "GamePieceTypes (type) VALUES ('title'), ('meta');",
                                          nullptr, nullptr, nullptr));
    sqlite3_stmt* key = nullptr;
    sqlite3_stmt* piece = nullptr;
    cacherBenchCheck(handle,
                     sqlite3_prepare_v2(handle, "INSERT INTO ReleaseKeys ([key]) VALUES (?) ON CONFLICT DO NOTHING", -1,
                                        &key, nullptr));
    cacherBenchCheck(handle, sqlite3_prepare_v2(handle,
                                                "INSERT INTO GamePieces (releaseKey, gamePieceTypeId, userId, value) "
                                                "VALUES (?, (SELECT id FROM GamePieceTypes WHERE type = ?), 5, ?) ON "
                                                "CONFLICT DO UPDATE SET value = excluded.value",
                                                -1, &piece, nullptr));
    const auto started = CacherBenchClock::now();
    cacherBenchCheck(handle, sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr));
    for (int index = 0; index < cacherBenchReleases; ++index) {
        const std::string text = cacherBenchKey(index);
        for (int type = 0; type < 2; ++type) {
            sqlite3_bind_text(key, 1, text.c_str(), -1, SQLITE_TRANSIENT);
            cacherBenchCheck(handle, sqlite3_step(key));
            sqlite3_reset(key);
            const std::string& value = texts[static_cast<std::size_t>(2 * index + type)];
            sqlite3_bind_text(piece, 1, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(piece, 2, type == 0 ? "title" : "meta", -1, SQLITE_STATIC);
            sqlite3_bind_text(piece, 3, value.c_str(), -1, SQLITE_TRANSIENT);
            cacherBenchCheck(handle, sqlite3_step(piece));
            sqlite3_reset(piece);
        }
    }
    cacherBenchCheck(handle, sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr));
    CacherBenchRaw raw;
    raw.upserts = cacherBenchSecondsSince(started);

    const std::vector<std::string> changed = cacherBenchTexts(1);
    sqlite3_stmt* update = nullptr;
    cacherBenchCheck(handle, sqlite3_prepare_v2(handle,
                                                "UPDATE GamePieces SET value = ? WHERE releaseKey = ? AND userId = 5 "
                                                "AND gamePieceTypeId = (SELECT id FROM GamePieceTypes WHERE type = ?) "
                                                "AND languageId IS NULL",
                                                -1, &update, nullptr));
    const auto updateStarted = CacherBenchClock::now();
    cacherBenchCheck(handle, sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr));
    for (int index = 0; index < cacherBenchReleases; ++index) {
        const std::string text = cacherBenchKey(index);
        for (int type = 0; type < 2; ++type) {
            sqlite3_bind_text(key, 1, text.c_str(), -1, SQLITE_TRANSIENT);
            cacherBenchCheck(handle, sqlite3_step(key));
            sqlite3_reset(key);
            const std::string& value = changed[static_cast<std::size_t>(2 * index + type)];
            sqlite3_bind_text(update, 1, value.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(update, 2, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(update, 3, type == 0 ? "title" : "meta", -1, SQLITE_STATIC);
            cacherBenchCheck(handle, sqlite3_step(update));
            sqlite3_reset(update);
        }
    }
    cacherBenchCheck(handle, sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr));
    raw.updates = cacherBenchSecondsSince(updateStarted);
    sqlite3_finalize(key);
    sqlite3_finalize(piece);
    sqlite3_finalize(update);
    sqlite3_close(handle);
    return raw;
}

struct CacherBenchPass {
    double seconds = 0;
    std::size_t skipped = 0;
    std::size_t updated = 0;
    std::size_t upToDate = 0;
    int commits = 0;
};

// Counts the commits that write on the cacher's connection, to show one per collection.
int cacherBenchCountCommit(void* commits)
{
    ++*static_cast<int*>(commits);
    return 0;
}

CacherBenchPass cacherBenchPass(user_library::internals::GamePiecesCacher& cacher, sqlite3* handle,
                                GamePiecesCollection collection)
{
    CacherBenchPass pass;
    sqlite3_commit_hook(handle, &cacherBenchCountCommit, &pass.commits);
    const auto started = CacherBenchClock::now();
    auto [skipped, updated, upToDate] = cacher.cache(std::move(collection));
    pass.seconds = cacherBenchSecondsSince(started);
    sqlite3_commit_hook(handle, nullptr, nullptr);
    pass.skipped = skipped.size();
    pass.updated = updated.size();
    pass.upToDate = upToDate.size();
    return pass;
}

// The heap that a bare map of the cacher's key and value types keeps for the same 60,000 ids.
std::size_t cacherBenchBareMapBytes()
{
    const std::size_t before = test_support::heapBytesInUse();
    auto map = std::make_unique<std::unordered_map<user_library::internals::GamePieceFullId, std::uint64_t>>();
    std::uint64_t dataId = 1;
    for (int index = 0; index < cacherBenchReleases; ++index) {
        for (const char* type : {"meta", "title"}) {
            (*map)[{fundamentals::GameReleaseKey(cacherBenchKey(index)), type, cacherBenchUser}] = dataId++;
        }
    }
    const std::size_t bytes = test_support::heapBytesInUse() - before;
    benchmark::DoNotOptimize(map->size());
    return bytes;
}

void gamePiecesCacherAgainstUpserts(benchmark::State& state)
{
    for (auto _ : state) {
        const CacherBenchRaw rawFirst = cacherBenchRawUpserts();

        const test_support::TemporaryDirectory folder;
        test_support::MainDatabaseTest::prepareMainDatabase(folder.string());
        // As the scheduler keeps it: in its transaction, so that the cacher's write lock makes one
        // transaction of each collection.
        product_storage::tolvan_db::TolvanDb database("bench cacher");
        user_library::internals::GamePiecesCacher cacher(database.session(),
                                                         [](const std::type_index&) { return true; });
        user_library::internals::GamePieceFactory factory;
        sqlite3* const handle = Poco::Data::SQLite::Utility::dbHandle(database.session());

        // The first pass adds every id to the cacher's map: what the heap keeps after it, beyond
        // SQLite's own growth (its page cache), is that map; the pieces are gone by then.
        const std::size_t heapBefore = test_support::heapBytesInUse();
        const auto sqliteBefore = sqlite3_memory_used();
        const CacherBenchPass added = cacherBenchPass(cacher, handle, cacherBenchPieces(factory, 0));
        const auto sqliteGrowth = sqlite3_memory_used() - sqliteBefore;
        const std::size_t heapGrowth = test_support::heapBytesInUse() - heapBefore;
        const long long mapBytes = static_cast<long long>(heapGrowth) - static_cast<long long>(sqliteGrowth);
        const std::size_t bareMapBytes = cacherBenchBareMapBytes();

        const CacherBenchPass unchanged = cacherBenchPass(cacher, handle, cacherBenchPieces(factory, 0));
        const CacherBenchPass changed = cacherBenchPass(cacher, handle, cacherBenchPieces(factory, 1));
        // The faster of two runs, one before and one after the cacher's passes.
        const CacherBenchRaw rawSecond = cacherBenchRawUpserts();
        const double raw = std::min(rawFirst.upserts, rawSecond.upserts);
        const double rawUpdates = std::min(rawFirst.updates, rawSecond.updates);

        const auto line = [raw](const char* what, const CacherBenchPass& pass, const char* goal) {
            std::printf(
                "cacher, 60,000 %s title/meta pieces in one call: %.0f ms (updated %zu, up to date %zu, "
                "skipped %zu, %d commit(s) written); ratio to 60,000 raw INSERT ... ON CONFLICT in one transaction "
                "(%.0f ms): %.2f%s\n",
                what, pass.seconds * 1000, pass.updated, pass.upToDate, pass.skipped, pass.commits, raw * 1000,
                pass.seconds / raw, goal);
        };
        line("new", added, "");
        line("unchanged", unchanged, " (goal <= 2)");
        line("changed", changed, " (goal <= 2)");
        std::printf("cacher, changed pieces against the raw release-key upserts and UPDATEs of the same rows in "
                    "place (%.0f ms): %.2f\n",
                    rawUpdates * 1000, changed.seconds / rawUpdates);
        std::printf("cacher's last cached data ids after 60,000 ids: about %lld bytes (%.0f per id); a bare map of "
                    "the same ids %zu bytes, ratio %.2f\n",
                    mapBytes, static_cast<double>(mapBytes) / (2 * cacherBenchReleases), bareMapBytes,
                    static_cast<double>(mapBytes) / static_cast<double>(bareMapBytes));
        state.counters["new/raw"] = added.seconds / raw;
        state.counters["unchanged/raw"] = unchanged.seconds / raw;
        state.counters["changed/raw"] = changed.seconds / raw;
        state.counters["changed/raw_updates"] = changed.seconds / rawUpdates;
        state.counters["ids_bytes"] = static_cast<double>(mapBytes);
        if (added.updated != 2 * cacherBenchReleases || unchanged.upToDate != 2 * cacherBenchReleases ||
            changed.updated != 2 * cacherBenchReleases) {
            state.SkipWithError("the cacher did not report every piece as expected");
        }
        // SQLite tells only of commits that write: the unchanged pass commits a transaction
        // without writes, which it does not report.
        if (added.commits != 1 || unchanged.commits > 1 || changed.commits != 1) {
            state.SkipWithError("the cacher did not commit each collection once");
        }
    }
}
BENCHMARK(gamePiecesCacherAgainstUpserts)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
