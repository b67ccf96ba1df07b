// The cloud-saves backup download as the job runs it: the product's remote configuration from a
// local backend, the real synchroniser on the link to the communication-service stand-in and its
// cloud storage, and real folders.
#include "client_core/tasks/CloudSavesBackupDownloadTask.h"

#include "cloud_storage/CloudSavesSynchronizer.h"
#include "fundamentals/PauseSignal.h"
#include "product_management/CloudSavesConfiguration.h"
#include "product_management/ProductOperationResult.h"
#include "scheduling/SubSystemController.h"
#include "service_library/LogCapture.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "test_support/CommServiceStandInLink.h"
#include "test_support/FileContents.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/RemoteConfigRoutes.h"
#include "test_support/ServiceCallsPump.h"
#include "website_data/ProductAuthorization.h"

#include "GameSessionTestSupport.h"
#include "TasksTestSupport.h"

#include <Poco/Delegate.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Stringifier.h>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace TolvanClient::backup_task_test {
namespace {

using tolvan::fundamentals::ProductId;
using tolvan::product_management::ProductOperationResult;
using tolvan::service_message_interchange::CloudSyncContext;
using tolvan::service_message_interchange::CloudSyncResult;
namespace cs = tolvan::protocols::communication_service;
namespace fs = std::filesystem;

const ProductId backupProduct("1207");
// The client id ties the pieces together: the stored authorization, the configuration route and
// the cloud storage all use it as their key, so a test that used another id in one place would
// find no locations or no saves.
const std::string backupClient = "client-1207";

// Collects what the task's result event delivers. The mutex lets the event come from a thread
// other than the one reading the list, and taken() hands out a copy, so the caller never holds a
// reference into the guarded vector.
class BackupTaskResults {
public:
    void onResult(const void*, const JobResult<std::string>& result)
    {
        const std::lock_guard lock(m_mutex);
        results.push_back(result.result());
    }
    std::vector<ProductOperationResult> taken()
    {
        const std::lock_guard lock(m_mutex);
        return results;
    }

private:
    std::mutex m_mutex;
    std::vector<ProductOperationResult> results;
};

class CloudSavesBackupTaskTest : public tolvan::test_support::MainDatabaseTest {
protected:
    CloudSavesBackupTaskTest()
    {
        fs::create_directories(saves);
        session() << tolvan::website_data::ProductAuthorization(backupProduct, backupClient, "s3cret-1207",
                                                                std::chrono::system_clock::now());
        reopenDatabase();
        link.start("", "", "");
        // The link connects only while its calls are pumped, so the constructor pumps until it is
        // up and each test body can sync at once. EXPECT is used because a constructor cannot
        // contain googletest's ASSERT macros.
        EXPECT_TRUE(tolvan::test_support::pumpServiceCallsUntil(link, [this] { return link.isConnected(); }));
    }

    ~CloudSavesBackupTaskTest() override
    {
        // The order matters: the controller is told to shut down first, then the synchronizer
        // built on the link goes, and only then is the link stopped, so nothing is left using a
        // stopped link.
        controller.requestShutdown();
        synchronizer.reset();
        link.stop(false);
    }

    // The product's remote configuration names these locations (name, folder) for its cloud saves.
    void serveLocations(const std::vector<std::pair<std::string, std::string>>& named)
    {
        Poco::JSON::Array::Ptr locations = new Poco::JSON::Array;
        for (const auto& [name, folder] : named) {
            Poco::JSON::Object::Ptr location = new Poco::JSON::Object;
            location->set("name", name);
            location->set("location", folder);
            locations->add(location);
        }
        std::ostringstream names;
        // The stringifier escapes quotes and backslashes in names and folders, which plain
        // concatenation into the body would not do. The four closing braces added below end
        // cloudStorage, MacOS, content and the outer object.
        Poco::JSON::Stringifier::stringify(locations, names);
        // The client reads a product's configuration only when it names every platform.
        const std::string body =
            R"({"content": {"Windows": {"overlay": {"supported": false}}, "MacOS": )"
            R"({"overlay": {"supported": false}, "cloudStorage": {"enabled": true, "locations": )" +
            names.str() + "}}}}";
        // The handler runs later, when the client asks for the configuration, so it captures the
        // body by value. The path is the prefix followed by the client id, here ending in
        // "client-1207".
        standIn.on(std::string(tolvan::test_support::RemoteConfigRoutes::productPathPrefix) + backupClient,
                   [body](const tolvan::test_support::RecordedRequest&) {
                       return tolvan::test_support::ScriptedResponse::json(200, body);
                   });
    }

    // Runs the backup download into the folder and pumps the link until the task finished.
    std::vector<ProductOperationResult> runBackup(const fs::path& folder)
    {
        // The test keeps its own reference to the task, because it must still detach its handlers
        // after the controller has run it.
        Poco::AutoPtr<CloudSavesBackupDownloadTask> task(
            new CloudSavesBackupDownloadTask(backupProduct, sender, *synchronizer, folder.string()));
        BackupTaskResults results;
        task->resultEvent += Poco::delegate(&results, &BackupTaskResults::onResult);
        tasks_test::TaskFinishedWaiter waiter;
        task->taskFinished += Poco::delegate(&waiter, &tasks_test::TaskFinishedWaiter::onFinished);
        // The true argument makes the second AutoPtr take a reference of its own. Without it both
        // pointers would release the same reference and the task would be deleted twice.
        EXPECT_EQ(controller.pushUniqueTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task, true)),
                  tolvan::scheduling::ETaskSchedulingResult::ScheduledOK);
        EXPECT_TRUE(tolvan::test_support::pumpServiceCallsUntil(link, [&] { return waiter.hasFinished(); }))
            << "the backup task did not finish";
        // Both delegates point at locals of this function that are destroyed before the task
        // pointer, and the controller may hold the task longer still, so they are removed before
        // returning.
        task->taskFinished -= Poco::delegate(&waiter, &tasks_test::TaskFinishedWaiter::onFinished);
        task->resultEvent -= Poco::delegate(&results, &BackupTaskResults::onResult);
        return results.taken();
    }

    // The game's own sync after it ended, of the folder "saves".
    CloudSyncResult syncAfterTheGame()
    {
        tolvan::product_management::CloudSavesLocationSet locations;
        locations.insert(tolvan::product_management::CloudSavesLocation("saves", saves.string(), QRegularExpression()));
        const tolvan::product_management::CloudSavesConfiguration configuration(backupProduct, locations, true);
        const tolvan::website_data::ProductAuthorization authorization(backupProduct, backupClient, "s3cret-1207",
                                                                       std::chrono::system_clock::now());
        // The sync blocks until the service has answered, and the answers arrive through the pump
        // on this thread, so it runs on a thread of its own. The launch policy is explicit because
        // a deferred future would never report ready to the poll below. Capturing by reference is
        // sound since get() returns only after the lambda has ended.
        auto running = std::async(std::launch::async, [&] {
            return synchronizer->syncIfPossible(
                static_cast<tolvan::cloud_storage::CloudSyncAttribute>(0xCF), CloudSyncContext::GameEnd, backupProduct,
                77ULL, authorization, configuration, (m_folder / "game").string(),
                cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT, static_cast<cs::SynchronizationModifierFlag>(0), true,
                std::chrono::minutes(1), abort, {}, 7, 1000);
        });
        EXPECT_TRUE(tolvan::test_support::pumpServiceCallsUntil(
            link, [&] { return running.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return running.get();
    }

    // Members are built in the order written here and destroyed in reverse: the sender needs the
    // port of standIn, the two references point into service, the synchronizer is built from link,
    // and the controller takes pauseSignal. Moving one above what it uses would read an object not
    // yet constructed.
    const fs::path saves = m_folder / "saves";
    tolvan::test_support::HttpsStandIn standIn;
    session_test::SignedInStandInSender sender{standIn.port()};
    tolvan::test_support::CommServiceStandInLink service;
    tolvan::test_support::CloudStorageStandIn& storage = service.storage;
    tolvan::service_message_interchange::CommServiceInterface& link = service.link;
    std::unique_ptr<tolvan::cloud_storage::CloudSavesSynchronizer> synchronizer =
        std::make_unique<tolvan::cloud_storage::CloudSavesSynchronizer>(
            std::make_unique<tolvan::service_message_interchange::ClientServiceInterface>(), link, service.online);
    tolvan::fundamentals::AbortSignal abort;
    tolvan::fundamentals::PauseSignal pauseSignal;
    tolvan::scheduling::SubSystemController controller{pauseSignal};
};

// The backup between two syncs of the game downloads the cloud's save into the backup folder and
// leaves the game's history alone: the sync after the game still meets the conflict, and the cloud
// keeps the other computer's save.
TEST_F(CloudSavesBackupTaskTest, ABackupBetweenTwoGameSyncsLeavesTheConflictStanding)
{
    serveLocations({{"saves", saves.string()}});
    tolvan::test_support::writeFileContents(saves / "a.sav", "base");
    // This sync gives both sides a common starting point, "base". The test asserts it because
    // without that shared history the later edits would prove nothing about a conflict.
    ASSERT_EQ(syncAfterTheGame(), CloudSyncResult::Success);
    // Now both sides depart from "base": the local file says "home" and the cloud says
    // "elsewhere", so neither is simply the newer version of the other.
    tolvan::test_support::writeFileContents(saves / "a.sav", "home");
    storage.putRemoteFile(backupClient, "saves", "a.sav", "elsewhere");

    const auto folder = m_folder / "Extras" / "foo_game";
    // Comparing with a one-element vector also checks that the result event fired exactly once.
    EXPECT_EQ(runBackup(folder), std::vector<ProductOperationResult>{ProductOperationResult::Success});
    EXPECT_EQ(tolvan::test_support::readFileContents(folder / "!Cloud Sync Backup" / "saves" / "a.sav"), "elsewhere");

    // Had the backup recorded "elsewhere" as a version this game already knew, only the local edit
    // would look new here and the conflict would vanish. The fail-on-conflict policy makes the
    // sync report the clash instead of choosing a side, which the checks below confirm on both
    // copies.
    EXPECT_EQ(syncAfterTheGame(), CloudSyncResult::Conflict);
    EXPECT_TRUE(synchronizer->isConflictPending(backupProduct));
    EXPECT_EQ(storage.remoteFile(backupClient, "saves", "a.sav"), "elsewhere");
    EXPECT_EQ(tolvan::test_support::readFileContents(saves / "a.sav"), "home");
}

// The remote configuration names locations that would lead out of the backup folder: the backup
// writes nothing outside it, keeps the plain location, and the Warning names each refused one.
TEST_F(CloudSavesBackupTaskTest, LocationNamesLeavingTheBackupFolderWriteNothingOutsideIt)
{
    const auto absolute = m_folder / "absolute";
    // One name climbs with "..", one is an absolute path and one is plain. Their local folders are
    // all ordinary, so only the name can be the reason for a refusal.
    serveLocations({{"../outside", (m_folder / "one").string()},
                    {absolute.string(), (m_folder / "two").string()},
                    {"saves", saves.string()}});
    // The cloud holds a file under each of the three names, so a missing file on disk means the
    // location was refused, not that there was nothing to download.
    for (const std::string& name : {std::string("../outside"), absolute.string(), std::string("saves")}) {
        storage.putRemoteFile(backupClient, name, "x.sav", "from the cloud");
    }

    const tolvan::service_library::LogCapture log;
    const auto folder = m_folder / "Extras" / "foo_game";
    // Refused locations do not fail the backup: the result is still a single Success, and the
    // plain location is downloaded.
    EXPECT_EQ(runBackup(folder), std::vector<ProductOperationResult>{ProductOperationResult::Success});
    EXPECT_EQ(tolvan::test_support::readFileContents(folder / "!Cloud Sync Backup" / "saves" / "x.sav"),
              "from the cloud");
    // Joined to the "!Cloud Sync Backup" folder, "../outside" would resolve to "outside" directly
    // under foo_game, which is why the check looks there.
    EXPECT_FALSE(fs::exists(folder / "outside"));
    // Joining a filesystem path with an absolute one discards the left side, so this name would
    // have landed in exactly this folder, far from the backup.
    EXPECT_FALSE(fs::exists(absolute));
    for (const std::string& name : {std::string("../outside"), absolute.string()}) {
        EXPECT_TRUE(log.contains("Cloud saves location name '" + name +
                                 "' of product '1207' is not a plain name; the location is left out."))
            << name;
    }
}

}  // namespace
}  // namespace TolvanClient::backup_task_test
