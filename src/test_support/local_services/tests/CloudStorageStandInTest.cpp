#include "test_support/CloudStorageStandIn.h"

#include "test_support/FileContents.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/LocalServiceStandIn.h"
#include "test_support/TemporaryDirectory.h"

#include <tolvan_communication_service.pb.h>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/StreamCopier.h>

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

namespace cs = tolvan::protocols::communication_service;
using tolvan::test_support::CloudStorageStandIn;
using tolvan::test_support::LocalServiceStandIn;
using tolvan::test_support::RawFrameClient;

constexpr auto aMinute = std::chrono::minutes(1);

// What the service told of one synchronisation: the progress steps and its end.
struct SyncOutcome {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> progress;
    std::optional<cs::StorageSynchronizationFailureNotification> failure;
    bool succeeded = false;
};

class CloudStorageStandInTest : public ::testing::Test {
protected:
    CloudStorageStandInTest() { std::filesystem::create_directories(saves); }

    // Sends a synchronisation request of client "c" for the location "saves" (and the SDK's own,
    // without a folder).
    void requestSync(cs::SynchronizationPolicy policy, std::uint32_t flags) { requestSyncOf(saves, policy, flags); }

    // The same request with the location "saves" in another folder, as a backup sends it.
    void requestSyncOf(const std::filesystem::path& folder, cs::SynchronizationPolicy policy, std::uint32_t flags,
                       const std::string& locationName = "saves")
    {
        cs::StartStorageSynchronizationRequest request;
        auto* location = request.add_locations();
        location->set_name(locationName);
        location->set_path(folder.string());
        auto* sdk = request.add_locations();
        sdk->set_name("__default");
        sdk->set_path("");
        request.set_client_id("c");
        request.set_client_secret("s3cret");
        request.set_installation_id(7);
        request.set_policy(policy);
        request.set_modifier_flags(flags);
        send(51, request.SerializeAsString());
    }

    void send(std::uint32_t type, const std::string& content)
    {
        tolvan::test_support::LocalServiceHeader header;
        header.sort = 1;
        header.type = type;
        header.oseq = ++oseq;
        header.size = static_cast<std::uint32_t>(content.size());
        client.write(tolvan::test_support::encodeLocalServiceFrame(header, content));
    }

    // Reads frames until the synchronisation's end (or a minute without one).
    SyncOutcome awaitOutcome(const std::function<void()>& afterFirstProgress = {})
    {
        SyncOutcome outcome;
        for (;;) {
            const auto frame = client.readFrame(aMinute);
            if (!frame) {
                ADD_FAILURE() << "no end of the synchronisation";
                return outcome;
            }
            if (frame->first.type == 53) {
                cs::StorageSynchronizationProgressNotification progress;
                EXPECT_TRUE(progress.ParseFromString(frame->second));
                EXPECT_EQ(progress.client_id(), "c");
                outcome.progress.emplace_back(progress.current(), progress.total());
                if (outcome.progress.size() == 1 && afterFirstProgress) {
                    afterFirstProgress();
                }
            } else if (frame->first.type == 54) {
                outcome.succeeded = true;
                return outcome;
            } else if (frame->first.type == 55) {
                outcome.failure.emplace();
                EXPECT_TRUE(outcome.failure->ParseFromString(frame->second));
                return outcome;
            }
        }
    }

    // A synchronisation of the folder that fails as refused, counted, before any step.
    void expectRefusedBeforeAnythingMoves(const std::filesystem::path& folder, cs::SynchronizationPolicy policy,
                                          std::uint32_t flags)
    {
        const auto refusedBefore = storage.refusedNames();
        requestSyncOf(folder, policy, flags);
        const auto outcome = awaitOutcome();
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->failure_reason(),
                  cs::StorageSynchronizationFailureNotification::FAILURE_REASON_UNDEFINED);
        EXPECT_EQ(storage.refusedNames(), refusedBefore + 1);
        EXPECT_TRUE(outcome.progress.empty());
    }

    tolvan::test_support::TemporaryDirectory root;
    std::filesystem::path saves = root / "saves";
    LocalServiceStandIn service;
    CloudStorageStandIn storage{service, root.path()};
    RawFrameClient client{"127.0.0.1", service.port()};
    std::uint32_t oseq = 0;
};

TEST_F(CloudStorageStandInTest, PushesLocalAndPullsRemoteFilesWithProgress)
{
    tolvan::test_support::writeFileContents(saves / "a.sav", "local a");
    storage.putRemoteFile("c", "saves", "slot/b.sav", "remote b");
    requestSync(cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT, 0);
    const auto outcome = awaitOutcome();
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_EQ(outcome.progress, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 2}, {2, 2}}));
    EXPECT_EQ(storage.remoteFile("c", "saves", "a.sav"), "local a");
    EXPECT_EQ(tolvan::test_support::readFileContents(saves / "slot" / "b.sav"), "remote b");
    EXPECT_EQ(storage.storage().hits("/storage/c/saves/a.sav"), 1U);
}

TEST_F(CloudStorageStandInTest, BothSidesChangedIsAConflictUnlessThePolicyChooses)
{
    tolvan::test_support::writeFileContents(saves / "a.sav", "first");
    requestSync(cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT, 0);
    ASSERT_TRUE(awaitOutcome().succeeded);

    tolvan::test_support::writeFileContents(saves / "a.sav", "home");
    storage.putRemoteFile("c", "saves", "a.sav", "elsewhere");
    requestSync(cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT, 0);
    const auto conflict = awaitOutcome();
    ASSERT_TRUE(conflict.failure);
    EXPECT_EQ(conflict.failure->failure_reason(),
              cs::StorageSynchronizationFailureNotification::FAILURE_REASON_CONFLICT);
    EXPECT_GT(conflict.failure->conflict_details().local_time(), 0U);
    EXPECT_GT(conflict.failure->conflict_details().remote_time(), 0U);
    EXPECT_EQ(tolvan::test_support::readFileContents(saves / "a.sav"), "home");
    EXPECT_EQ(storage.remoteFile("c", "saves", "a.sav"), "elsewhere");

    requestSync(cs::SYNCHRONIZATION_POLICY_PREFER_LOCAL, 0);
    EXPECT_TRUE(awaitOutcome().succeeded);
    EXPECT_EQ(storage.remoteFile("c", "saves", "a.sav"), "home");
}

// A conflict answered in a sync that may move files one way only: the answer is kept, so the next
// sync in the other direction carries the chosen side over instead of meeting the conflict again.
TEST_F(CloudStorageStandInTest, AConflictAnsweredInAOneWaySyncIsNotMetAgain)
{
    struct Case {
        cs::SynchronizationPolicy answer;
        std::uint32_t answerFlags;
        std::uint32_t nextFlags;
        const char* local;
        const char* remote;
    };
    for (const Case& round : {Case{cs::SYNCHRONIZATION_POLICY_PREFER_LOCAL, 2, 1, "home", "home"},
                              Case{cs::SYNCHRONIZATION_POLICY_PREFER_REMOTE, 1, 2, "elsewhere", "elsewhere"}}) {
        SCOPED_TRACE(round.answer);
        tolvan::test_support::writeFileContents(saves / "a.sav", "first");
        storage.putRemoteFile("c", "saves", "a.sav", "first");
        requestSync(cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT, 0);
        ASSERT_TRUE(awaitOutcome().succeeded);
        tolvan::test_support::writeFileContents(saves / "a.sav", "home");
        storage.putRemoteFile("c", "saves", "a.sav", "elsewhere");
        requestSync(cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT, round.answerFlags);
        ASSERT_TRUE(awaitOutcome().failure);
        requestSync(round.answer, round.answerFlags);
        ASSERT_TRUE(awaitOutcome().succeeded);
        requestSync(cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT, round.nextFlags);
        EXPECT_TRUE(awaitOutcome().succeeded);
        EXPECT_EQ(tolvan::test_support::readFileContents(saves / "a.sav"), round.local);
        EXPECT_EQ(storage.remoteFile("c", "saves", "a.sav"), round.remote);
    }
}

TEST_F(CloudStorageStandInTest, ModifierFlagsKeepOneSideAsItIs)
{
    tolvan::test_support::writeFileContents(saves / "a.sav", "local a");
    storage.putRemoteFile("c", "saves", "b.sav", "remote b");
    requestSync(cs::SYNCHRONIZATION_POLICY_PREFER_REMOTE, 2 | 4);
    EXPECT_TRUE(awaitOutcome().succeeded);
    EXPECT_FALSE(storage.remoteFile("c", "saves", "a.sav"));
    EXPECT_EQ(tolvan::test_support::readFileContents(saves / "b.sav"), "remote b");
}

TEST_F(CloudStorageStandInTest, AnExceededQuotaChangesNothing)
{
    storage.setQuota(10);
    tolvan::test_support::writeFileContents(saves / "a.sav", std::string(64, 'x'));
    requestSync(cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT, 0);
    const auto outcome = awaitOutcome();
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->failure_reason(),
              cs::StorageSynchronizationFailureNotification::FAILURE_REASON_QUOTA_EXCEEDED);
    EXPECT_EQ(outcome.failure->quota_exceeded_details().quota_bytes(), 10U);
    EXPECT_EQ(outcome.failure->quota_exceeded_details().quota_used_bytes(), 0U);
    EXPECT_EQ(outcome.failure->quota_exceeded_details().to_upload_bytes(), 64U);
    EXPECT_FALSE(storage.remoteFile("c", "saves", "a.sav"));
}

TEST_F(CloudStorageStandInTest, AnAbortRequestEndsAHeldSync)
{
    tolvan::test_support::writeFileContents(saves / "a.sav", "a");
    tolvan::test_support::writeFileContents(saves / "b.sav", "b");
    storage.holdSyncs();
    requestSync(cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT, 0);
    const auto outcome = awaitOutcome([this] {
        cs::AbortStorageSynchronizationRequest abort;
        abort.set_client_id("c");
        send(56, abort.SerializeAsString());
    });
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->failure_reason(), cs::StorageSynchronizationFailureNotification::FAILURE_REASON_ABORTED);
    EXPECT_EQ(outcome.progress.size(), 1U);
    EXPECT_TRUE(storage.waitForSyncsFinished(1, aMinute));
}

TEST_F(CloudStorageStandInTest, NamesLeavingTheLocationAreRefused)
{
    const auto outside = root / "outside";
    std::filesystem::create_directories(outside);
    std::filesystem::create_directory_symlink(outside, saves / "link");
    storage.putRemoteFile("c", "saves", "../../x", "escape");
    storage.putRemoteFile("c", "saves", "/etc/x", "absolute");
    storage.putRemoteFile("c", "saves", "link/x", "through a link");
    storage.putRemoteFile("c", "saves", "fine.sav", "fine");
    requestSync(cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT, 0);
    const auto outcome = awaitOutcome();
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->failure_reason(),
              cs::StorageSynchronizationFailureNotification::FAILURE_REASON_UNDEFINED);
    EXPECT_EQ(storage.refusedNames(), 3U);
    // The folder above the test's own is shared with others: only the escaping file itself counts.
    const auto escaped = root.path().parent_path() / "x";
    EXPECT_FALSE(std::filesystem::is_regular_file(escaped) &&
                 tolvan::test_support::readFileContents(escaped) == "escape");
    EXPECT_FALSE(std::filesystem::exists(outside / "x"));
    EXPECT_EQ(tolvan::test_support::readFileContents(saves / "fine.sav"), "fine");
}

// A backup downloads the cloud's saves into a folder of its own: whether it keeps out of the history
// (the service's "do not use database", part of a backup's flags) or writes the history of that
// other folder, the game's own folder still meets the conflict afterwards.
TEST_F(CloudStorageStandInTest, ABackupLeavesTheNextConflictOfTheGamesFolder)
{
    struct Case {
        const char* name;
        std::uint32_t backupFlags;
    };
    for (const Case& round : {Case{"a backup's flags", 2 | 4 | 8}, Case{"without the database flag", 2 | 4}}) {
        SCOPED_TRACE(round.name);
        const auto backup = root / (std::string("backup-") + std::to_string(round.backupFlags)) / "saves";
        tolvan::test_support::writeFileContents(saves / "a.sav", "base");
        storage.putRemoteFile("c", "saves", "a.sav", "base");
        requestSync(cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT, 0);
        ASSERT_TRUE(awaitOutcome().succeeded);
        tolvan::test_support::writeFileContents(saves / "a.sav", "home");
        storage.putRemoteFile("c", "saves", "a.sav", "elsewhere");

        requestSyncOf(backup, cs::SYNCHRONIZATION_POLICY_PREFER_REMOTE, round.backupFlags);
        ASSERT_TRUE(awaitOutcome().succeeded);
        EXPECT_EQ(tolvan::test_support::readFileContents(backup / "a.sav"), "elsewhere");

        requestSync(cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT, 0);
        const auto after = awaitOutcome();
        ASSERT_TRUE(after.failure);
        EXPECT_EQ(after.failure->failure_reason(),
                  cs::StorageSynchronizationFailureNotification::FAILURE_REASON_CONFLICT);
        EXPECT_EQ(storage.remoteFile("c", "saves", "a.sav"), "elsewhere");
        EXPECT_EQ(tolvan::test_support::readFileContents(saves / "a.sav"), "home");
    }
}

// Without the database a sync neither reads the history nor leaves one, also in the game's own
// folder: a save pulled that way counts as never synchronised.
TEST_F(CloudStorageStandInTest, WithoutTheDatabaseASyncReadsAndLeavesNoHistory)
{
    tolvan::test_support::writeFileContents(saves / "a.sav", "base");
    storage.putRemoteFile("c", "saves", "a.sav", "base");
    requestSync(cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT, 0);
    ASSERT_TRUE(awaitOutcome().succeeded);
    storage.putRemoteFile("c", "saves", "a.sav", "elsewhere");

    // Only the cloud changed, but without the history both sides merely differ.
    requestSync(cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT, 8);
    auto outcome = awaitOutcome();
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->failure_reason(),
              cs::StorageSynchronizationFailureNotification::FAILURE_REASON_CONFLICT);

    requestSync(cs::SYNCHRONIZATION_POLICY_PREFER_REMOTE, 8);
    ASSERT_TRUE(awaitOutcome().succeeded);
    EXPECT_EQ(tolvan::test_support::readFileContents(saves / "a.sav"), "elsewhere");
    // The history still says "base" on both sides: a local change now meets the cloud's change.
    tolvan::test_support::writeFileContents(saves / "a.sav", "home");
    requestSync(cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT, 0);
    outcome = awaitOutcome();
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->failure_reason(),
              cs::StorageSynchronizationFailureNotification::FAILURE_REASON_CONFLICT);
    EXPECT_EQ(storage.remoteFile("c", "saves", "a.sav"), "elsewhere");
}

// A location folder that is itself a link is refused in both directions before anything moves:
// neither the cloud's save comes down through it nor the save behind it goes up.
TEST_F(CloudStorageStandInTest, ALinkedLocationFolderIsRefusedAndNothingChanges)
{
    struct Case {
        const char* name;
        bool remoteSave;
        bool localSave;
        std::uint32_t flags;
    };
    std::size_t round = 0;
    std::optional<std::string> cloudSave;
    for (const Case& c : {Case{"a cloud save to pull", true, false, 0}, Case{"a local save to push", false, true, 0},
                          Case{"both, download only", true, true, 2 | 4}}) {
        SCOPED_TRACE(c.name);
        ++round;
        const auto target = root / ("behind-" + std::to_string(round));
        const auto linked = root / ("linked-" + std::to_string(round));
        std::filesystem::create_directories(target);
        std::filesystem::create_directory_symlink(target, linked);
        const std::string client = "c";
        const std::string location = "saves";
        if (c.localSave) {
            tolvan::test_support::writeFileContents(target / "a.sav", "behind the link");
        }
        if (c.remoteSave) {
            cloudSave = "cloud " + std::to_string(round);
            storage.putRemoteFile(client, location, "a.sav", *cloudSave);
        }
        expectRefusedBeforeAnythingMoves(linked, cs::SYNCHRONIZATION_POLICY_PREFER_REMOTE, c.flags);
        if (c.localSave) {
            EXPECT_EQ(tolvan::test_support::readFileContents(target / "a.sav"), "behind the link");
        } else {
            EXPECT_FALSE(std::filesystem::exists(target / "a.sav"));
        }
        EXPECT_EQ(storage.remoteFile(client, location, "a.sav"), cloudSave);
    }
}

// The quota limits what is stored, never what is read: over its quota the cloud still hands out
// its newer save to a download-only sync before a game; a sync that would store more is refused.
TEST_F(CloudStorageStandInTest, OverItsQuotaTheCloudStillHandsOutItsSaves)
{
    tolvan::test_support::writeFileContents(saves / "a.sav", "old");
    requestSync(cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT, 0);
    ASSERT_TRUE(awaitOutcome().succeeded);
    storage.putRemoteFile("c", "saves", "a.sav", std::string(64, 'n'));
    storage.setQuota(10);

    requestSync(cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT, 2 | 4);
    EXPECT_TRUE(awaitOutcome().succeeded);
    EXPECT_EQ(tolvan::test_support::readFileContents(saves / "a.sav"), std::string(64, 'n'));

    tolvan::test_support::writeFileContents(saves / "b.sav", "more");
    requestSync(cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT, 0);
    const auto outcome = awaitOutcome();
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->failure_reason(),
              cs::StorageSynchronizationFailureNotification::FAILURE_REASON_QUOTA_EXCEEDED);
    EXPECT_FALSE(storage.remoteFile("c", "saves", "b.sav"));
}

}  // namespace

namespace {

// A folder the kernel resolves to a place outside the storage's data root is refused in both
// directions before anything moves, however its path gets there: named outright, through ".."
// or through a link above the folder.
TEST_F(CloudStorageStandInTest, AFolderOutsideTheDataRootIsRefusedAndNothingMoves)
{
    const tolvan::test_support::TemporaryDirectory outside;
    std::filesystem::create_directories(outside / "pushed");
    std::filesystem::create_directories(outside / "pulled");
    tolvan::test_support::writeFileContents(outside / "pushed" / "secret.txt", "another folder's");
    std::filesystem::create_directory_symlink(outside.path(), root / "way-out");
    const struct {
        const char* name;
        std::filesystem::path folder;
    } rows[] = {
        {"named outright", outside / "pushed"},
        {"through a link above it", root / "way-out" / "pushed"},
        {"through ..", root / ".." / outside.path().filename() / "pushed"},
        {"to be made through a link", root / "way-out" / "pulled" / "new"},
        {"relative", "pushed"},
    };
    storage.putRemoteFile("c", "saves", "pulled.sav", "from the cloud");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        expectRefusedBeforeAnythingMoves(row.folder, cs::SYNCHRONIZATION_POLICY_PREFER_LOCAL, 0);
    }
    EXPECT_FALSE(storage.remoteFile("c", "saves", "secret.txt"));
    EXPECT_FALSE(std::filesystem::exists(outside / "pulled" / "new"));
    EXPECT_FALSE(std::filesystem::exists(outside / "pushed" / "pulled.sav"));
    // Inside the root, through a link that stays inside it, the synchronisation runs.
    std::filesystem::create_directory_symlink(saves, root / "saves-link");
    requestSyncOf(root / "saves-link" / "slot", cs::SYNCHRONIZATION_POLICY_PREFER_LOCAL, 0);
    EXPECT_TRUE(awaitOutcome().succeeded);
    EXPECT_EQ(tolvan::test_support::readFileContents(saves / "slot" / "pulled.sav"), "from the cloud");
}

// The storage reads and stores nothing for a request without its service's credential, the
// request any program of the machine can make.
TEST_F(CloudStorageStandInTest, TheStorageServesNoRequestWithoutTheServicesCredential)
{
    storage.putRemoteFile("c", "saves", "a.sav", "kept");
    const Poco::Net::Context::Ptr context = new Poco::Net::Context(
        Poco::Net::Context::TLS_CLIENT_USE, "", "", tolvan::test_support::HttpsStandIn::caCertificateFile(),
        Poco::Net::Context::VERIFY_STRICT);
    for (const auto& [method, path, credential] :
         {std::tuple{"GET", "/storage/c/saves/a.sav", ""}, std::tuple{"GET", "/storage/c/saves", ""},
          std::tuple{"PUT", "/storage/c/saves/a.sav", ""},
          std::tuple{"PUT", "/storage/c/saves/a.sav", "Bearer guessed"}}) {
        Poco::Net::HTTPSClientSession session("127.0.0.1", storage.storage().port(), context);
        Poco::Net::HTTPRequest request(method, path, Poco::Net::HTTPMessage::HTTP_1_1);
        if (std::string(credential).size() > 0) {
            request.set("Authorization", credential);
        }
        const std::string body = "replaced";
        request.setContentLength(std::string(method) == "PUT" ? static_cast<std::streamsize>(body.size()) : 0);
        auto& out = session.sendRequest(request);
        if (std::string(method) == "PUT") {
            out << body;
        }
        Poco::Net::HTTPResponse response;
        std::string answer;
        Poco::StreamCopier::copyToString(session.receiveResponse(response), answer);
        EXPECT_EQ(response.getStatus(), Poco::Net::HTTPResponse::HTTP_UNAUTHORIZED) << method << " " << path;
        EXPECT_THAT(answer, testing::Not(testing::HasSubstr("kept")));
    }
    EXPECT_EQ(storage.remoteFile("c", "saves", "a.sav"), "kept");
}

}  // namespace

namespace {

// A folder between the data root and the location folder that is turned into a link after the
// synchronisation resolved the location (between two of its steps) leads none of its later steps
// outside the root: nothing is written there, and nothing read from there is stored.
TEST_F(CloudStorageStandInTest, AFolderTurnedIntoALinkMidwayLeadsNoStepOutsideTheDataRoot)
{
    const tolvan::test_support::TemporaryDirectory outside;
    const std::filesystem::path game = root / "game";
    const std::filesystem::path folder = game / "saves";
    std::filesystem::create_directories(outside / "saves");
    const struct {
        const char* name;
        const char* location;
        bool pulls;
    } rows[] = {{"pulled saves", "pulled", true}, {"pushed saves", "pushed", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(root / "game-before");
        std::filesystem::remove(game);
        std::filesystem::create_directories(folder);
        tolvan::test_support::writeFileContents(outside / "saves" / "b.sav", "the outside folder's own");
        for (const char* name : {"a.sav", "b.sav"}) {
            if (row.pulls) {
                storage.putRemoteFile("c", row.location, name, "from the cloud");
            } else {
                tolvan::test_support::writeFileContents(folder / name, "this computer's");
            }
        }
        storage.holdSyncs();
        requestSyncOf(folder, cs::SYNCHRONIZATION_POLICY_PREFER_LOCAL, 0, row.location);
        // After the first file, while the synchronisation is held: the game's folder becomes a
        // link to the outside folder.
        const auto outcome = awaitOutcome([&] {
            std::filesystem::rename(game, root / "game-before");
            std::filesystem::create_directory_symlink(outside.path(), game);
            storage.releaseSyncs();
        });
        EXPECT_TRUE(outcome.failure);
        EXPECT_EQ(tolvan::test_support::readFileContents(outside / "saves" / "b.sav"), "the outside folder's own");
        EXPECT_NE(storage.remoteFile("c", row.location, "b.sav"),
                  std::optional<std::string>("the outside folder's own"));
    }
}

}  // namespace
