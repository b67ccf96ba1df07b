/*
 * Times three pieces of client work, each beside a hand-written equivalent in the same loop, and
 * reports the average seconds of both sides and their ratio as counters. The two database cases
 * build a StartUpBenchFolder and fill it before reading the clock; the client code and the raw
 * SQLite connections then work on that folder. Each case checks its result and throws or calls
 * SkipWithError, so that a ratio is not taken from a run that did nothing. The process case uses
 * no database, only enough live processes to make /proc long.
 */
#include "client_base/GameDataChangedEvent.h"
#include "client_core/tasks/LoadProductsTask.h"
#include "client_core/tasks/RemoveGameFromDbTask.h"
#include "communication/MessageQueuesRegistry.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "offline_products/MiniManifestContents.h"
#include "process_launching/ProcessInformation.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductSettings.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/UnusedRequestSender.h"

#include <Poco/AutoPtr.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

// Declared at global scope because inside the unnamed namespace it would be a different variable
// from the C library's. It is handed to posix_spawn as the children's environment.
extern char** environ;

// The start-up's product loading with 500 installed games against one SELECT of their states and
// reading their 500 mini-manifests; the removal of a game with 50,000 recorded files against one
// DELETE of those rows in a transaction; the check for processes running from a game's folder
// among about 500 processes against reading every process's executable link.
namespace {

using namespace tolvan;

// The benchmark names and the messages about them spell these sizes out, so a change here has to
// be carried there by hand.
constexpr int startUpBenchProducts = 500;
constexpr int startUpBenchFileRows = 50000;
// A target for the whole machine, not the number of children to start.
constexpr int startUpBenchProcesses = 500;
const fundamentals::language::Language startUpBenchLanguage("en-US");

// Accepts SQLITE_ROW and SQLITE_DONE as well as SQLITE_OK, so one helper serves sqlite3_step
// besides exec and prepare. The message is the connection's latest error, so call this before
// anything else uses the handle.
void startUpCheck(sqlite3* handle, int code)
{
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
        throw std::runtime_error(sqlite3_errmsg(handle));
    }
}

void startUpExec(sqlite3* handle, const std::string& sql)
{
    startUpCheck(handle, sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr));
}

// The caller owns the returned handle and has to close it with sqlite3_close.
sqlite3* startUpOpen(const std::string& path)
{
    sqlite3* handle = nullptr;
    if (sqlite3_open(path.c_str(), &handle) != SQLITE_OK) {
        throw std::runtime_error("cannot open the benchmark database");
    }
    // SQLite keeps this switch per connection, so it has to be set again on every handle that is
    // opened.
    startUpExec(handle, "PRAGMA foreign_keys = ON");
    return handle;
}

double startUpSeconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Turns 0 to 499 into the ids 1400000000 to 1400000499, which still fit an int. The removal
// benchmark uses index 0 alone.
fundamentals::ProductId startUpBenchProduct(int index)
{
    return fundamentals::ProductId(std::to_string(1400000000 + index));
}

// The id goes in unquoted for gameId and rootGameId, so it must be numeric for the text to be
// valid JSON. The build 5117 and the paths "game" and "editor" agree with what
// storeStartUpProducts() writes.
std::string startUpMiniManifest(const std::string& id)
{
    return R"({"gameId": )" + id + R"(, "rootGameId": )" + id + R"(, "buildId": 5117, "name": "Game )" + id +
           R"(", "language": "English", "playTasks": [{"type": "FileTask", "category": "game", "isPrimary": true, )"
           R"("name": "Play", "path": "game"}, {"type": "FileTask", "category": "tool", "name": "Editor", )"
           R"("path": "editor"}]})";
}

// A storage folder with a main database; removed at the end.
class StartUpBenchFolder {
public:
    // InstalledProducts is one instance for the whole process, so it is reset here and again in
    // the destructor; otherwise products of one benchmark could carry over to the next.
    StartUpBenchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tolvan-start-bench-XXXXXX").string();
        // mkdtemp replaces the X characters in place, which is why the pattern is a mutable string
        // and is read back afterwards as the folder's name.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary folder");
        }
        m_folder = pattern;
        test_support::MainDatabaseTest::prepareMainDatabase(m_folder.string());
        product_management::InstalledProducts::Instance().resetForTesting();
    }
    ~StartUpBenchFolder()
    {
        product_management::InstalledProducts::Instance().resetForTesting();
        std::filesystem::remove_all(m_folder);
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // uses it.
    StartUpBenchFolder(const StartUpBenchFolder&) = delete;
    StartUpBenchFolder& operator=(const StartUpBenchFolder&) = delete;

    // Both functions only build a path; the storing functions below create what lies there.
    std::string gamePath(int index) const { return (m_folder / "Games" / fmt::format("Game {}", index)).string(); }
    std::string rawPath() const { return (m_folder / "raw.db").string(); }

private:
    std::filesystem::path m_folder;
};

// 500 installed games, each with its mini-manifest and its state.
void storeStartUpProducts(const StartUpBenchFolder& folder)
{
    // The parent rows are written over a raw connection, which is closed before TolvanDb opens, so
    // its writes meet no open transaction of ours.
    sqlite3* handle = startUpOpen(product_storage::tolvan_db::tolvanDatabasePathFileName());
    // One transaction for the 1,000 inserts; otherwise each would be committed on its own and the
    // preparation would take far longer.
    startUpExec(handle, "BEGIN");
    for (int index = 0; index < startUpBenchProducts; ++index) {
        const std::string id = startUpBenchProduct(index).str();
        startUpExec(handle, "INSERT INTO Products (id) VALUES (" + id + ")");
        // The language's id is looked up by its code. If Languages had no such row, this would
        // insert nothing and report no error.
        startUpExec(handle, "INSERT INTO AvailableLanguages (productId, buildId, languageId) SELECT " + id +
                                ", 5117, id FROM Languages WHERE code = 'en-US'");
    }
    startUpExec(handle, "COMMIT");
    sqlite3_close(handle);
    product_storage::tolvan_db::TolvanDb db("bench prepare");
    for (int index = 0; index < startUpBenchProducts; ++index) {
        const auto id = startUpBenchProduct(index);
        const std::string path = folder.gamePath(index);
        // Has to come before the three streams, because std::ofstream does not create folders and
        // its failure would go unnoticed here.
        std::filesystem::create_directories(path + "/Contents/Resources");
        std::ofstream(path + "/Contents/Resources/qovgame-" + id.str() + ".info") << startUpMiniManifest(id.str());
        // The two files that the mini-manifest's play tasks name.
        std::ofstream(path + "/game") << "game";
        std::ofstream(path + "/editor") << "editor";
        db.session() << product_modification::ProductState(id,
                                                           product_modification::ProductInstallationState::Installed,
                                                           product_modification::ProductOperationState::Nothing);
        // Carries the same build as the AvailableLanguages row and the mini-manifest.
        const product_management::InstalledProduct product(
            product_management::ProductBuildIdentification(id, 5117ULL, {}, startUpBenchLanguage, fundamentals::nullOpt,
                                                           fundamentals::nullOpt),
            product_management::InstalledProduct::latestGeneration, path,
            product_management::ProductSettings(fundamentals::GameReleaseKey(id)),
            product_management::ProductConfiguration(id), fundamentals::nullOpt);
        // Held for this product until the end of the loop turn, because store() takes the lock as
        // an argument.
        const auto lock = product_management::ProductLocker::Instance().lock(id, "bench");
        product_management::InstalledProducts::Instance().store(product, lock, db.session());
    }
    db.release();
}

// Returns the elapsed seconds, including opening and closing the connection, and throws when the
// state rows do not number exactly 500.
double rawStatesAndMiniManifests(const StartUpBenchFolder& folder)
{
    const auto start = std::chrono::steady_clock::now();
    sqlite3* handle = startUpOpen(product_storage::tolvan_db::tolvanDatabasePathFileName());
    sqlite3_stmt* statement = nullptr;
    startUpCheck(handle, sqlite3_prepare_v2(handle, "SELECT productId, installation, operation FROM ProductStates", -1,
                                            &statement, nullptr));
    int rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        // Counts a row by way of its value, so that the column is really read and not just stepped
        // over.
        rows += sqlite3_column_int(statement, 1) >= 0 ? 1 : 0;
    }
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    std::size_t bytes = 0;
    for (int index = 0; index < startUpBenchProducts; ++index) {
        std::ifstream file(folder.gamePath(index) + "/Contents/Resources/qovgame-" + startUpBenchProduct(index).str() +
                           ".info");
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        bytes += text.size();
    }
    // A file that cannot be opened just adds 0 bytes, so this catches the case in which none could
    // be read, not a single missing one.
    if (rows != startUpBenchProducts || bytes == 0) {
        throw std::runtime_error("the raw side read too little");
    }
    return startUpSeconds(start);
}

void loadProductsTaskWith500Products(benchmark::State& state)
{
    // Registers the queue before the task runs, so that its change events have somewhere to go,
    // and keeps it until the folder is gone.
    const communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> gameData{
        communication::MessageQueueId::GameDataChanged};
    test_support::UnusedRequestSender sender;
    const StartUpBenchFolder folder;
    storeStartUpProducts(folder);
    double ours = 0;
    double raw = 0;
    for (auto _ : state) {
        // Every start reads the mini-manifests from the folders.
        for (int index = 0; index < startUpBenchProducts; ++index) {
            // Runs before the start is read, so it counts in the benchmark's own time but not in
            // task_s. The same holds for the raw side and for emptying the queue.
            offline_products::MiniManifestContents::removeFromCache(startUpBenchProduct(index));
        }
        auto start = std::chrono::steady_clock::now();
        // The AutoPtr takes over the reference that new creates. Construction is inside the
        // measured span, destruction is not.
        Poco::AutoPtr<task::LoadProductsTask> task(
            new task::LoadProductsTask(fundamentals::ProductId::Empty, "", sender));
        if (!task->doWork()) {
            state.SkipWithError("the loading failed");
        }
        ours += startUpSeconds(start);
        raw += rawStatesAndMiniManifests(folder);
        // Empties the queue without waiting, so that events do not pile up from one iteration to
        // the next.
        while (gameData.queue()->tryPop(std::chrono::milliseconds(0))) {
        }
    }
    // The sums cover all iterations: 1.5 s over 3 iterations gives 0.5. The ratio needs no
    // division by the count, as both sums cover the same iterations.
    state.counters["task_s"] = ours / static_cast<double>(state.iterations());
    state.counters["raw_s"] = raw / static_cast<double>(state.iterations());
    state.counters["task/raw"] = ours / raw;
}
BENCHMARK(loadProductsTaskWith500Products)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One game no longer installed, with its state and 50,000 recorded files; a copy of the database
// for the raw side.
void storeRemovedProduct(const StartUpBenchFolder& folder)
{
    // The same id is used by the task and by the raw DELETE in the benchmark below.
    const auto id = startUpBenchProduct(0);
    {
        // The inner scope ends this session before the raw connection starts its large
        // transaction.
        product_storage::tolvan_db::TolvanDb db("bench prepare");
        db.session() << product_modification::ProductState(id,
                                                           product_modification::ProductInstallationState::Installed,
                                                           product_modification::ProductOperationState::Uninstalling);
        db.release();
    }
    sqlite3* handle = startUpOpen(product_storage::tolvan_db::tolvanDatabasePathFileName());
    startUpExec(handle, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    startUpCheck(handle, sqlite3_prepare_v2(handle,
                                            "INSERT INTO GameFiles (installPath, productId, hash, fileAttribute) "
                                            "VALUES (?, ?, 'd41d8cd98f00b204e9800998ecf8427e', 0)",
                                            -1, &insert, nullptr));
    for (int index = 0; index < startUpBenchFileRows; ++index) {
        // Puts 100 files into each folder: index 12345 becomes data123/file12345.bin, and the last
        // folder is data499.
        const std::string path = fmt::format("data{}/file{}.bin", index / 100, index);
        // SQLITE_TRANSIENT makes SQLite copy the text, as the string lives for one loop turn only.
        sqlite3_bind_text(insert, 1, path.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 2, static_cast<sqlite3_int64>(id.asNumber()));
        startUpCheck(handle, sqlite3_step(insert));
        // A stepped statement has to be reset before it can be bound and run again.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    startUpExec(handle, "COMMIT");
    // Moves what still sits in a write-ahead log into the database file. It has to follow the
    // commit and precede the copy, because only that one file is copied.
    startUpExec(handle, "PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(handle);
    // copy_file throws when the target exists, so this function can run once per folder.
    std::filesystem::copy_file(product_storage::tolvan_db::tolvanDatabasePathFileName(), folder.rawPath());
}

void removalOfAProductWith50000Files(benchmark::State& state)
{
    const communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> gameData{
        communication::MessageQueueId::GameDataChanged};
    double ours = 0;
    double raw = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Built anew in each iteration because the removal uses up the rows. It is declared inside
        // the loop, so its clean-up at the end of the turn runs with the timer on again, but
        // outside both counters.
        const StartUpBenchFolder folder;
        storeRemovedProduct(folder);
        state.ResumeTiming();

        auto start = std::chrono::steady_clock::now();
        Poco::AutoPtr<TolvanClient::RemoveGameFromDbTask> task(
            new TolvanClient::RemoveGameFromDbTask(startUpBenchProduct(0), 7));
        task->doWork();
        ours += startUpSeconds(start);

        start = std::chrono::steady_clock::now();
        // Works on the copy, which still holds all 50,000 rows after the task has emptied the real
        // database. Opening and closing are part of the raw time.
        sqlite3* handle = startUpOpen(folder.rawPath());
        startUpExec(handle, "BEGIN");
        sqlite3_stmt* remove = nullptr;
        startUpCheck(handle,
                     sqlite3_prepare_v2(handle, "DELETE FROM GameFiles WHERE productId = ?", -1, &remove, nullptr));
        sqlite3_bind_int64(remove, 1, static_cast<sqlite3_int64>(startUpBenchProduct(0).asNumber()));
        startUpCheck(handle, sqlite3_step(remove));
        sqlite3_finalize(remove);
        startUpExec(handle, "COMMIT");
        sqlite3_close(handle);
        raw += startUpSeconds(start);

        // Looks at the task's database, not the copy. Counting the whole table is enough, because
        // only one product had rows in it.
        sqlite3* check = startUpOpen(product_storage::tolvan_db::tolvanDatabasePathFileName());
        sqlite3_stmt* count = nullptr;
        startUpCheck(check, sqlite3_prepare_v2(check, "SELECT COUNT(*) FROM GameFiles", -1, &count, nullptr));
        sqlite3_step(count);
        const int left = sqlite3_column_int(count, 0);
        sqlite3_finalize(count);
        sqlite3_close(check);
        if (left != 0) {
            state.SkipWithError("the removal left file rows");
        }
        while (gameData.queue()->tryPop(std::chrono::milliseconds(0))) {
        }
    }
    state.counters["task_s"] = ours / static_cast<double>(state.iterations());
    state.counters["sqlite_s"] = raw / static_cast<double>(state.iterations());
    state.counters["task/sqlite"] = ours / raw;
}
BENCHMARK(removalOfAProductWith50000Files)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Enough sleeping children to bring the machine to about 500 processes; they end with the object.
class StartUpBenchSleepers {
public:
    // Counts the processes that already run and starts just the difference: with 180 running it
    // starts 320, with 500 or more none.
    StartUpBenchSleepers()
    {
        int running = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            // Process folders in /proc have names made of digits only, so "4312" counts while
            // "self" and "cpuinfo" do not.
            running += !name.empty() && name.find_first_not_of("0123456789") == std::string::npos ? 1 : 0;
        }
        // Mutable arrays, because posix_spawn takes its arguments as pointers to non-const
        // characters.
        char program[] = "/bin/sleep";
        char seconds[] = "3600";
        char* arguments[] = {program, seconds, nullptr};
        for (int index = running; index < startUpBenchProcesses; ++index) {
            pid_t pid = 0;
            // A failed start is passed over, so there may be fewer children than planned, but
            // m_children holds only real ones.
            if (::posix_spawn(&pid, program, nullptr, nullptr, arguments, environ) == 0) {
                m_children.push_back(pid);
            }
        }
    }
    ~StartUpBenchSleepers()
    {
        // Signals all children first and waits afterwards, so that they end side by side instead
        // of one after another.
        for (const pid_t pid : m_children) {
            ::kill(pid, SIGKILL);
        }
        // Without the wait, the dead children would stay in /proc as zombies and be counted by a
        // later run.
        for (const pid_t pid : m_children) {
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
    // A copy would signal and wait for the same process ids again, which the system may have given
    // to others by then.
    StartUpBenchSleepers(const StartUpBenchSleepers&) = delete;
    StartUpBenchSleepers& operator=(const StartUpBenchSleepers&) = delete;

private:
    std::vector<pid_t> m_children;
};

// Reads every process's executable link, as any check of what runs must at least do.
std::size_t readEveryExecutableLink()
{
    std::size_t links = 0;
    DIR* listing = ::opendir("/proc");
    if (listing == nullptr) {
        // The benchmark reports a total of 0 links as an error, so this failure does not pass for
        // a fast run.
        return 0;
    }
    char target[PATH_MAX];
    while (const dirent* entry = ::readdir(listing)) {
        // The first character is enough here, as the entries of /proc that begin with a digit are
        // the processes.
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        const std::string link = std::string("/proc/") + entry->d_name + "/exe";
        // Fails for kernel threads and for processes this user may not inspect, so the result can
        // be below the number of processes. The target is not null-terminated, but its text is not
        // used.
        if (::readlink(link.c_str(), target, sizeof(target)) > 0) {
            ++links;
        }
    }
    ::closedir(listing);
    return links;
}

void processCheckAmong500Processes(benchmark::State& state)
{
    const StartUpBenchSleepers sleepers;
    // This path is only named, not created, so no process should match and the expected count is
    // 0.
    const std::string folder = (std::filesystem::temp_directory_path() / "tolvan-start-bench-no-game").string();
    double ours = 0;
    double raw = 0;
    constexpr int rounds = 20;
    for (auto _ : state) {
        std::size_t found = 0;
        std::size_t links = 0;
        // The two take turns going first, so that neither reads a table the other just warmed.
        for (int round = 0; round < rounds; ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                const auto start = std::chrono::steady_clock::now();
                // In round 0 the sum is even on turn 0, so the check goes first; in round 1 it
                // goes second. Each side runs once per round either way.
                if ((round + turn) % 2 == 0) {
                    found += process_launching::processesRunningFrom(folder).size();
                    ours += startUpSeconds(start);
                } else {
                    links += readEveryExecutableLink();
                    raw += startUpSeconds(start);
                }
            }
        }
        if (found != 0 || links == 0) {
            state.SkipWithError("the check found a process or no link was read");
        }
    }
    // Seconds for a single call: 3 iterations of 20 rounds make 60 calls on each side.
    state.counters["check_s"] = ours / static_cast<double>(state.iterations() * rounds);
    state.counters["readlink_s"] = raw / static_cast<double>(state.iterations() * rounds);
    state.counters["check/readlink"] = ours / raw;
}
BENCHMARK(processCheckAmong500Processes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
