// Saves that must survive a synchronisation: a backup between two game syncs, a save folder that is
// a link, a cloud over its quota and location names that would leave the backup folder. Against
// the communication-service stand-in and its cloud storage on loopback, with real folders.
#include "cloud_storage/CloudSavesSynchronizer.h"

#include "cloud_storage/tests/SynchronizerFixture.h"

#include "service_library/LogCapture.h"
#include "test_support/CloudStorageStandIn.h"
#include "test_support/FileContents.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <tolvan_communication_service.pb.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace tolvan::cloud_storage {
namespace {

using service_message_interchange::CloudSyncContext;
using service_message_interchange::CloudSyncResult;
namespace cs = protocols::communication_service;

using sync_test::aMinute;
using sync_test::gameStartAttributes;

class CloudSavesSafetyTest : public sync_test::SynchronizerFixture {
protected:
    CloudSyncResult backupInto(const std::filesystem::path& folder,
                               const product_management::CloudSavesConfiguration& saved)
    {
        return pumped([&] {
            return synchronizer->syncBackup(fundamentals::ProductId("5"), authorization, saved, folder.string(),
                                            aMinute, abort, {});
        });
    }

    // The sync before a game: it only pulls (and brings back saves deleted locally).
    CloudSyncResult downloadOnlySync()
    {
        return pumped([this] {
            return synchronizer->syncIfPossible(
                gameStartAttributes, CloudSyncContext::GameStart, fundamentals::ProductId("5"), 77ULL, authorization,
                configuration(), game.string(), cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT,
                static_cast<cs::SynchronizationModifierFlag>(cs::SYNCHRONIZATION_MODIFIER_DO_NOT_PUSH |
                                                             cs::SYNCHRONIZATION_MODIFIER_RESTORE_MISSING),
                true, aMinute, abort, {}, 7500, 1000);
        });
    }

    std::size_t syncRequestsSent() const
    {
        std::size_t count = 0;
        for (const auto& frame : standIn.received()) {
            count += frame.header.type == 51 ? 1 : 0;
        }
        return count;
    }
};

// The other computer's save must not be lost: a backup between the two game syncs leaves the
// conflict of the sync after the game standing, and the cloud keeps the other computer's save.
TEST_F(CloudSavesSafetyTest, ABackupLeavesTheConflictOfTheSyncAfterTheGame)
{
    test_support::writeFileContents(saves / "a.sav", "base");
    ASSERT_EQ(pumped([this] { return sync(CloudSyncContext::GameEnd, cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT); }),
              CloudSyncResult::Success);
    ASSERT_EQ(storage.remoteFile("client-5", "saves", "a.sav"), "base");
    test_support::writeFileContents(saves / "a.sav", "home");
    storage.putRemoteFile("client-5", "saves", "a.sav", "elsewhere");

    const auto backup = root / "backup";
    ASSERT_EQ(backupInto(backup, configuration()), CloudSyncResult::Success);
    EXPECT_EQ(test_support::readFileContents(backup / "saves" / "a.sav"), "elsewhere");

    EXPECT_EQ(pumped([this] { return sync(CloudSyncContext::GameEnd, cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT); }),
              CloudSyncResult::Conflict);
    EXPECT_TRUE(synchronizer->isConflictPending(fundamentals::ProductId("5")));
    {
        const std::lock_guard lock(m_eventsMutex);
        ASSERT_EQ(conflicts.size(), 1U);
        EXPECT_EQ(conflicts[0].context, CloudSyncContext::GameEnd);
    }
    EXPECT_EQ(storage.remoteFile("client-5", "saves", "a.sav"), "elsewhere");
    EXPECT_EQ(test_support::readFileContents(saves / "a.sav"), "home");
}

// A save folder that is itself a link is refused before the location is handed to the service:
// whichever side has a save, nothing is read or written through the link, and the refusal says so.
TEST_F(CloudSavesSafetyTest, ASaveFolderThatIsALinkIsRefusedAndNeitherSideChanges)
{
    const auto behind = root / "behind";
    std::filesystem::create_directories(behind);
    test_support::writeFileContents(behind / "a.sav", "behind the link");
    std::filesystem::remove(saves);
    std::filesystem::create_directory_symlink(behind, saves);
    storage.putRemoteFile("client-5", "saves", "a.sav", "cloud");
    storage.putRemoteFile("client-5", "saves", "b.sav", "cloud b");

    const service_library::LogCapture log;
    EXPECT_EQ(pumped([this] { return sync(CloudSyncContext::GameEnd, cs::SYNCHRONIZATION_POLICY_PREFER_REMOTE); }),
              CloudSyncResult::UndefinedFailure);
    EXPECT_TRUE(log.contains("Cloud sync location '" + saves.string() +
                             "' (name: 'saves') for product '5' is a link; the sync is refused."));
    EXPECT_EQ(syncRequestsSent(), 0U);
    EXPECT_EQ(test_support::readFileContents(behind / "a.sav"), "behind the link");
    EXPECT_FALSE(std::filesystem::exists(behind / "b.sav"));
    EXPECT_EQ(storage.remoteFile("client-5", "saves", "a.sav"), "cloud");
    bool reported = false;
    for (const auto& report : reports->typedReports()) {
        reported = reported || (report.subtype() == "cloud_saves_sync_failed" &&
                                report.properties().at("problematic_path") == "Save folder is a link");
    }
    EXPECT_TRUE(reported);
    // A backup folder whose location folder is a link is refused the same way.
    const auto backup = root / "backup";
    std::filesystem::create_directories(backup);
    std::filesystem::create_directory_symlink(behind, backup / "saves");
    EXPECT_EQ(backupInto(backup, configuration()), CloudSyncResult::UndefinedFailure);
    EXPECT_EQ(syncRequestsSent(), 0U);
    EXPECT_EQ(test_support::readFileContents(behind / "a.sav"), "behind the link");
}

// An abort of every sync (the client's stop) that comes after a sync was counted in progress but
// before the service was asked to start it is not lost: the service is never asked, and the sync
// ends as aborted at once instead of waiting for a service that was told to abort nothing.
TEST_F(CloudSavesSafetyTest, AnAbortBeforeTheServiceIsAskedKeepsTheSyncFromStarting)
{
    std::atomic<bool> armed{false};
    std::atomic<bool> aborted{false};
    std::thread::id syncThread;
    std::mutex threadMutex;
    online.setWhenAsked([&] {
        {
            const std::lock_guard lock(threadMutex);
            if (!armed || std::this_thread::get_id() != syncThread) {
                return;
            }
        }
        // The sync's own question comes after it counted itself in progress, before its request.
        if (synchronizer->isSyncInProgress(fundamentals::ProductId("5"))) {
            armed = false;
            synchronizer->abortAllSyncs();
            aborted = true;
        }
    });
    const service_library::LogCapture log;
    const CloudSyncResult result = pumped([&] {
        {
            const std::lock_guard lock(threadMutex);
            syncThread = std::this_thread::get_id();
            armed = true;
        }
        return sync(CloudSyncContext::GameEnd, cs::SYNCHRONIZATION_POLICY_PREFER_REMOTE);
    });
    online.setWhenAsked({});
    ASSERT_TRUE(aborted) << "the abort did not come between the count and the request";
    EXPECT_EQ(result, CloudSyncResult::Aborted);
    EXPECT_EQ(syncRequestsSent(), 0U);
    EXPECT_TRUE(log.contains("Cloud sync for product '5' was aborted before the service was asked to start it"));
    EXPECT_FALSE(synchronizer->isSyncInProgress(fundamentals::ProductId("5")));
}

// The quota limits what is stored, never what is read: the sync before a game still pulls the
// cloud's newer save when the cloud is over its quota.
TEST_F(CloudSavesSafetyTest, ADownloadOnlySyncOverTheQuotaPullsTheNewerSave)
{
    test_support::writeFileContents(saves / "a.sav", "older");
    ASSERT_EQ(pumped([this] { return sync(CloudSyncContext::GameEnd, cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT); }),
              CloudSyncResult::Success);
    const std::string newer(256, 'n');
    storage.putRemoteFile("client-5", "saves", "a.sav", newer);
    storage.setQuota(16);

    EXPECT_EQ(downloadOnlySync(), CloudSyncResult::Success);
    EXPECT_EQ(test_support::readFileContents(saves / "a.sav"), newer);
    EXPECT_FALSE(synchronizer->isQuotaExceededAcknowledgementRequired(fundamentals::ProductId("5")));
}

// Location names come from the product's remote configuration: one that is not a plain name never
// becomes a folder of the backup, so the service downloads nothing outside the backup folder.
TEST_F(CloudSavesSafetyTest, ABackupNeverWritesOutsideItsFolder)
{
    const auto outside = root / "outside";
    const auto absolute = root / "absolute";
    const auto backup = root / "area" / "backup";
    for (const std::string& name : {std::string("../outside"), absolute.string()}) {
        SCOPED_TRACE(name);
        product_management::CloudSavesLocationSet locations;
        locations.insert(
            product_management::CloudSavesLocation(name, (root / "elsewhere").string(), QRegularExpression()));
        locations.insert(product_management::CloudSavesLocation("saves", saves.string(), QRegularExpression()));
        const product_management::CloudSavesConfiguration named(fundamentals::ProductId("5"), locations, true);
        storage.putRemoteFile("client-5", name, "x.sav", "from the cloud");
        storage.putRemoteFile("client-5", "saves", "b.sav", "remote b");

        const service_library::LogCapture log;
        EXPECT_EQ(backupInto(backup, named), CloudSyncResult::Success);
        EXPECT_TRUE(log.contains("Cloud sync location name '" + name +
                                 "' for product '5' is not a plain name; the location is left out."));
        EXPECT_EQ(test_support::readFileContents(backup / "saves" / "b.sav"), "remote b");
        EXPECT_FALSE(std::filesystem::exists(root / "area" / "outside"));
        EXPECT_FALSE(std::filesystem::exists(outside));
        EXPECT_FALSE(std::filesystem::exists(absolute));
    }
    for (const auto& frame : standIn.received()) {
        if (frame.header.type != 51) {
            continue;
        }
        cs::StartStorageSynchronizationRequest sent;
        ASSERT_TRUE(sent.ParseFromString(frame.content));
        for (const auto& location : sent.locations()) {
            EXPECT_TRUE(location.name() == "saves" || location.name() == "__default") << location.name();
        }
    }
}

}  // namespace
}  // namespace tolvan::cloud_storage
