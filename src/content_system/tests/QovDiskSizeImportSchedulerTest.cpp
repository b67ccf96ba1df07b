/*
 * Checks how product keys pushed to the DiskSizeImport queue become rows in GameFiles, using a
 * local CDN, a temporary game folder and a real database. The fixture sets up one installed
 * product. A test pushes keys and then calls the scheduler's processData on its own thread until a
 * log line or the in-progress state shows that the step it waits for is done. Results are read
 * from the captured log, the stored rows, the game-data events and the requests the CDN received.
 * The four tests cover a manifest that arrives, one that fails with hash databases present, one
 * refused by a stop, and one that fails with nothing to stand in.
 */
#include "content_system/QovDiskSizeImportScheduler.h"
#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "hashing/Hashing.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "test_support/HashDbFiles.h"
#include "test_support/LoggedLines.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/TemporaryDirectory.h"
#include "test_support/TestBuild.h"

#include "content_system/tests/CdnTestSupport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace tolvan::content_system {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::ProductId;

// The stream is a temporary, so it is flushed and closed when its statement ends and the bytes are
// on disk once this returns.
void writeDiskSizeTestFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Product 1, build 5117 with two files, installed (English) into a folder that holds both files but
// no record of them; the local CDN serves the build.
class QovDiskSizeImportSchedulerTest : public test_support::MainDatabaseTest {
protected:
    QovDiskSizeImportSchedulerTest()
    {
        m_description.baseProductId = "1";
        m_description.products = {{"1", "G", "", ""}};
        m_description.depots = {test_support::TestDepot{"1", {"*"}, {{"bin/a", "game bytes"}, {"data/b", "data"}}, {}}};
        m_build = std::make_unique<test_support::TestBuild>(m_cdn, m_description);
        // The lambda reads the flag when it is called, not now, so a test can still make the
        // builds list fail by setting m_buildsListFails in its own body. The flag is atomic so
        // that a thread other than the test's may read it.
        testing_support::serveOneGeneration2Build(m_cdn, "1", 5117, m_build->path(),
                                                  [this] { return m_buildsListFails.load(); });
        writeDiskSizeTestFile(m_installation / "bin" / "a", "game bytes");
        writeDiskSizeTestFile(m_installation / "data" / "b", "data");

        execute("INSERT INTO Products (id, name) VALUES (1, 'G')");
        // The language id is looked up by code. If Languages had no 'en-US' row, the SELECT would
        // yield nothing and no row would be inserted, without an SQL error.
        execute("INSERT INTO AvailableLanguages (productId, buildId, languageId) SELECT 1, 5117, id FROM Languages "
                "WHERE code = 'en-US'");
        reopenDatabase();
        installed().resetForTesting();
        const product_management::InstalledProduct record(
            product_management::ProductBuildIdentification(ProductId("1"), 5117ULL, {},
                                                           fundamentals::language::Language("en-US"),
                                                           fundamentals::nullOpt, fundamentals::nullOpt),
            2, m_installation.string(), product_management::ProductSettings(GameReleaseKey(ProductId("1"))),
            product_management::ProductConfiguration(ProductId("1")), fundamentals::nullOpt);
        const auto lock = product_management::ProductLocker::Instance().lock(ProductId("1"), "test set-up");
        installed().store(record, lock, session());
        reopenDatabase();
    }

    static product_management::InstalledProducts& installed()
    {
        return product_management::InstalledProducts::Instance();
    }

    void push(const GameReleaseKey& key) { m_requests.queue()->emplace(key); }

    // Runs the owner's step on this thread until the condition holds; the limit only ends a test
    // that would otherwise never finish.
    void processUntil(const std::function<bool()>& condition)
    {
        // A steady clock keeps the limit independent of changes to the system time.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        // The condition is tested before each step, so no step runs if it already holds. On a
        // timeout ASSERT_LT leaves only this helper; the calling test goes on to its own checks.
        while (!condition()) {
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the awaited state never came";
            m_scheduler.processData();
        }
    }

    // Drains the queue, so a second call counts only events that arrived since the first. Events
    // without the LocalSizeChanged reason are consumed too but add nothing.
    std::size_t localSizePushes()
    {
        std::size_t count = 0;
        while (auto event = m_gameData.queue()->tryPop()) {
            count += event->reasons.count(client_base::GameDataChangedReason::LocalSizeChanged);
        }
        return count;
    }

    // Each row comes back as one string with its columns joined by '|', for example "data/b|" and
    // the hash. The ORDER BY makes comparison with a fixed list reliable.
    std::vector<std::string> storedFiles()
    {
        reopenDatabase();
        return rows("SELECT installPath, hash FROM GameFiles ORDER BY installPath");
    }

    std::size_t buildsListRequests() { return m_cdn.contentService().requestsTo("/products/1/os/osx/builds").size(); }

    // Members are built in this order and destroyed in reverse. The queues therefore exist before
    // the scheduler and outlive it.
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
    communication::MessageQueueRegisteringGuard<GameReleaseKey> m_requests{
        communication::MessageQueueId::DiskSizeImport};
    test_support::TemporaryDirectory m_root;
    // Initialised from m_root, so it must stay declared after it.
    const std::filesystem::path m_installation = m_root / "games" / "library" / "G.app";
    test_support::TestRepository m_description;
    test_support::LocalCdn m_cdn;
    testing_support::SignedInCdnSender m_sender{m_cdn};
    // A pointer because the build can be made only after the constructor body has filled
    // m_description.
    std::unique_ptr<test_support::TestBuild> m_build;
    std::atomic<bool> m_buildsListFails{false};
    // Declared last so that it is destroyed first, while the sender, the CDN and the queues it may
    // use still exist.
    QovDiskSizeImportScheduler m_scheduler{m_sender};
};

TEST_F(QovDiskSizeImportSchedulerTest, StoresTheDetectedFilesOfTheInstalledBuild)
{
    service_library::LogCapture capture;
    const GameReleaseKey key(ProductId("1"));
    // Four requests, three outcomes: the first key is imported, its duplicate and the product that
    // is not installed each leave one log line, and the steam key leaves none.
    push(key);
    push(key);
    push(GameReleaseKey(fundamentals::SupportedPlatform("steam"), "1"));
    push(GameReleaseKey(ProductId("2")));
    processUntil(
        [&capture] { return capture.contains("Finished serializing detected installed files for product '1'."); });
    EXPECT_EQ(capture.count("Ignoring disk size import for 'qov_1' because it is already in progress."), 1U);
    EXPECT_EQ(capture.count("Ignoring disk size import for 'qov_2' because it is not installed."), 1U);
    EXPECT_EQ(capture.count("steam_1"), 0U) << "another platform's key is ignored without a word";
    EXPECT_EQ(storedFiles(), (std::vector<std::string>{"bin/a|" + hashing::md5StringHasher("game bytes"),
                                                       "data/b|" + hashing::md5StringHasher("data")}));
    EXPECT_EQ(localSizePushes(), 1U);

    // Once the detection's consumer ran, the key may be imported again; now its records exist.
    processUntil([this, &key] { return !m_scheduler.isInProgress(key); });
    // Clearing restarts the counts, so the "already in progress" line expected below can come only
    // from the last push.
    capture.clear();
    // The first import already asked for the builds list, so the check compares with this count
    // rather than with zero.
    const std::size_t requestsBefore = buildsListRequests();
    push(key);
    processUntil([&capture] { return capture.contains("Skipping importing disk size for product '1'"); });
    EXPECT_EQ(capture.count("Skipping importing disk size for product '1' because it already has files stored in the "
                            "database."),
              1U);
    EXPECT_EQ(buildsListRequests(), requestsBefore) << "no manifest is fetched";
    EXPECT_TRUE(m_scheduler.isInProgress(key)) << "a key whose records were found stays in progress";
    push(key);
    m_scheduler.processData();
    EXPECT_EQ(capture.count("Ignoring disk size import for 'qov_1' because it is already in progress."), 1U);
    m_scheduler.shutdown();
}

TEST_F(QovDiskSizeImportSchedulerTest, WithoutAManifestTheHashDatabasesStandIn)
{
    m_buildsListFails = true;
    // This is not the MD5 of "game bytes", so finding it in the stored row shows that the hash
    // came from the table and not from the file.
    const std::string listed = "0123456789abcdef0123456789abcdef";
    test_support::writeHashDbZip(
        m_installation / "Contents" / "Resources" / "qovgame-1.hashdb",
        test_support::hashDbTable(3, {{"bin\\a", listed}, {"..\\..\\x", listed}, {"missing", listed}}));
    // From games/library/G.app, the entry ..\..\x leads to games/x. Creating that file means the
    // entry is dropped for lying outside the folder, not for being absent.
    writeDiskSizeTestFile(m_root / "games" / "x", "outside the game folder");
    service_library::LogCapture capture;
    push(GameReleaseKey(ProductId("1")));
    processUntil(
        [&capture] { return capture.contains("Finished serializing detected installed files for product '1'."); });
    EXPECT_EQ(capture.count("Failed to fetch manifest for product 'qov_1'. Scheduling fallback. Error: "), 1U);
    EXPECT_EQ(capture.count("Performing disk size import fallback for 'qov_1'."), 1U);
    EXPECT_EQ(capture.count("Ignoring hashdb entry '..\\..\\x' of '"), 2U)
        << "once per read: the fallback's and the detection's";
    // Of the three entries, "missing" has no file and ..\..\x lies outside; data/b is on disk but
    // not listed. That leaves bin\a, stored with a forward slash.
    EXPECT_EQ(storedFiles(), std::vector<std::string>{"bin/a|" + listed})
        << "only listed files inside the game folder, with the database's hash";
    EXPECT_EQ(localSizePushes(), 1U);
}

// A manifest whose request the client's stop refuses is no failure of the store's: an Info line
// says it is not fetched, no Error line is made and the import ends without the hash databases'
// stand-in, which would take the manifest's place.
TEST_F(QovDiskSizeImportSchedulerTest, AManifestTheStopRefusesEndsTheImportWithoutAnError)
{
    // With a usable hash database in place, a fallback would have a file to store, so the empty
    // result below shows that none ran.
    test_support::writeHashDbZip(m_installation / "Contents" / "Resources" / "qovgame-1.hashdb",
                                 test_support::hashDbTable(3, {{"bin\\a", "0123456789abcdef0123456789abcdef"}}));
    m_sender.abortAllRequests();
    service_library::LogCapture capture;
    const GameReleaseKey key(ProductId("1"));
    push(key);
    // Either outcome ends the wait, so a wrong one fails in the checks below instead of running
    // into the time limit.
    processUntil([&capture] {
        return capture.contains(
                   "The manifest of product 'qov_1' for its disk size is not fetched: the client stops (") ||
               capture.contains("Failed to fetch manifest for product 'qov_1'.");
    });
    // Waits for the import to end, since checks that something did not happen prove little while
    // it is still running.
    processUntil([this, &key] { return !m_scheduler.isInProgress(key); });
    EXPECT_EQ(test_support::linesAt(capture, service_library::Logger::PriorityError), std::vector<std::string>{});
    EXPECT_EQ(capture.count("Performing disk size import fallback"), 0U);
    EXPECT_TRUE(storedFiles().empty());
    EXPECT_EQ(buildsListRequests(), 0U);
    m_scheduler.shutdown();
}

TEST_F(QovDiskSizeImportSchedulerTest, NothingDetectedStoresNothingAndEndsTheImport)
{
    // No hash database is written here, so with the manifest failing there is no list to match the
    // two files on disk against.
    m_buildsListFails = true;
    service_library::LogCapture capture;
    push(GameReleaseKey(ProductId("1")));
    processUntil([&capture] { return capture.contains("no files have been detected for the base game."); });
    EXPECT_EQ(capture.count("Ignoring detected files for product '1' because no files have been detected for the base "
                            "game."),
              1U);
    // The detection's error-free end takes the key off the imports in progress.
    processUntil([this] { return !m_scheduler.isInProgress(GameReleaseKey(ProductId("1"))); });
    EXPECT_TRUE(storedFiles().empty());
    EXPECT_EQ(localSizePushes(), 0U);
}

}  // namespace
}  // namespace tolvan::content_system
