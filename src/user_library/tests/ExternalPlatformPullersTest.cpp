/*
 * Checks two pullers against a real database: PluginPiecesPuller for OS compatibility and
 * ExternalPlatformPiecesPuller for disk size, local state and available features. Each test stores
 * rows and sets up the steam platform first, then hands empty pieces to pull, which builds a
 * puller, runs it over them and leaves the outcome as text in a recording listener. Besides that
 * text, the tests compare captured log lines and the local-size import requests a pull leaves on
 * the registered queue. The environment, the platform object and the queue belong to the fixture,
 * so a change a test makes to them shows in its next pull.
 */
#include "user_library/pullers/ExternalPlatformPiecesPuller.h"
#include "user_library/pullers/PluginPiecesPuller.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueueId.h"
#include "communication/MessageQueuesRegistry.h"
#include "external_platforms_fundamentals/ImportExternalPlatformsDataEvent.h"
#include "file_system/Volumes.h"
#include "fundamentals/OsCompatibility.h"
#include "product_storage/DiskSizeEntity.h"
#include "product_storage/ExternalGameCompatibility.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/PlayTask.h"
#include "user_library/internals/CompositeGamePieces.h"
#include "user_library/internals/JsonGamePieces.h"
#include "user_library/internals/SimpleGamePieces.h"
#include "user_library/tests/AvailableOperationsTestEnvironment.h"
#include "user_library/tests/RecordingPiecesListener.h"
#include "user_library/tests/UserDataDatabaseTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using data_pieces::DataPieceQuerySource;
using environment_test::AvailableOperationsTestEnvironment;
using environment_test::FakePlatform;
using external_platforms_fundamentals::Feature;
using external_platforms_fundamentals::ImportExternalPlatformsDataEvent;
using fundamentals::GameReleaseKey;
using puller_test::RecordingPullerListener;

// Both import features as one bit mask. A test passes 0 to take both away, or one feature alone,
// to reach the answers a platform gives when it cannot import.
constexpr std::uint32_t importEverything =
    static_cast<std::uint32_t>(Feature::ImportInstalledGames) | static_cast<std::uint32_t>(Feature::ImportLocalSize);

// Returns the base pointer so that pieces of different types fit in one vector. The source matters
// to the disk-size test, which passes its own for each case; the other tests keep the default.
template <typename Piece>
std::unique_ptr<GamePiece> emptyPiece(const char* key,
                                      DataPieceQuerySource source = DataPieceQuerySource::FrontendQuery)
{
    auto piece = std::make_unique<Piece>(GameReleaseKey(key));
    piece->setQuerySource(source);
    return piece;
}

// A real main database, the platforms of the environment's controller, and the import queue the
// external-platform controllers consume, drained by the test.
class ExternalPlatformPullersTest : public testing_support::UserDataDatabaseTest {
protected:
    // Steam gets both a platform object in the controller and a row in the database, while for
    // epic the fixture adds just the row. That lets a test store epic products without giving epic
    // a platform here.
    ExternalPlatformPullersTest()
    {
        environment.controller.addPlatform(fundamentals::SupportedPlatform("steam"), steam, "steam-plugin");
        // The rows must exist before addInstalledProduct runs, since it looks the platform id up
        // by name. OR IGNORE lets the statement pass over a row that would break a uniqueness
        // constraint.
        execute("INSERT OR IGNORE INTO Platforms (name) VALUES ('steam'), ('epic')");
    }

    void addInstalledProduct(const char* platform, const char* productId)
    {
        // The INSERT takes its rows from a SELECT, so a platform name that is not in Platforms
        // inserts nothing and raises no error. A misspelt name would therefore show up later as a
        // product that is not installed.
        execute(std::string("INSERT INTO InstalledExternalProducts (platformId, productId) SELECT id, '") + productId +
                "' FROM Platforms WHERE name = '" + platform + "'");
    }

    // The keys of every import request posted since the last call, in order.
    std::vector<std::string> drainedImports()
    {
        std::vector<std::string> keys;
        // Popping until the queue yields nothing also leaves it empty, which is what makes the
        // next call start from a clean count.
        while (auto event = imports.queue()->tryPop()) {
            EXPECT_EQ(event->type, external_platforms_fundamentals::ExternalPlatformsDataType::LocalSize);
            // One request may carry several keys. They are flattened into one list, so the result
            // shows which keys were asked for and in what order, but not how they were grouped.
            for (const auto& key : event->keys) {
                keys.push_back(key.str());
            }
        }
        return keys;
    }

    // The puller type is the one thing that differs between callers; both pullers are built from
    // the same abort signal, environment and session. The listener belongs to the caller, who
    // reads its reports as soon as this returns.
    template <typename Puller>
    void pull(std::vector<std::unique_ptr<GamePiece>> pieces, RecordingPullerListener& listener)
    {
        GamePiecesCollection collection;
        for (auto& piece : pieces) {
            collection.add(std::move(piece));
        }
        // A new puller for each call keeps no state from an earlier pull, so differences between
        // two pulls come from the database, the environment or the pieces.
        Puller puller(abortSignal, environment, session());
        puller.getDataFor(collection, listener);
    }

    // Stored disk sizes announce the changed games.
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> gameData{
        communication::MessageQueueId::GameDataChanged};
    AvailableOperationsTestEnvironment environment;
    // Shared with the controller, so setFeatures on this pointer changes the platform that is
    // already registered.
    std::shared_ptr<FakePlatform> steam = std::make_shared<FakePlatform>(importEverything);
    fundamentals::AbortSignal abortSignal;
    // Keeps the import queue registered for the whole test. Nothing else in the fixture consumes
    // it, so requests wait here until drainedImports takes them.
    communication::MessageQueueRegisteringGuard<ImportExternalPlatformsDataEvent> imports{
        communication::MessageQueueId::ImportExternalPlatformsData};
};

// Steam games are answered from the compatibility row of the platform's own plug-in, generic games
// from their play tasks. A piece with neither, or of a type the puller does not fill, must still
// be reported, as unfilled.
TEST_F(ExternalPlatformPullersTest, OsCompatibilityComesFromTheImportedRowsAndThePlayTasksOfGenericGames)
{
    // The plug-in id is taken from the controller, so it is the one the puller's environment knows
    // for steam. The two flags come back as two entries, Windows before macOS.
    session() << external_platforms::ExternalGameCompatibility(
        environment.controller.pluginId(fundamentals::SupportedPlatform("steam")), GameReleaseKey("steam_4"),
        fundamentals::OsCompatibility::Windows | fundamentals::OsCompatibility::MacOs);
    // Another plug-in's row of the same game is not this platform's answer.
    session() << external_platforms::ExternalGameCompatibility(
        {fundamentals::SupportedPlatform("steam"), "other-plugin"}, GameReleaseKey("steam_5"),
        fundamentals::OsCompatibility::Linux);
    // The task is all that is stored for generic_8, and the expected answer is macOS alone
    // although the executable is named game.exe: the file extension does not decide it. generic_7
    // has no task and stays unfilled.
    const sql_fundamentals::PlayTask task(GameReleaseKey("generic_8"), 77ULL, 1, std::string("game.exe"), {},
                                          std::string("Play"), sql_fundamentals::PlayTaskType::Custom, true);
    // Stops the test if the task was not newly stored, because the answer for generic_8 would then
    // say nothing about play tasks.
    ASSERT_EQ(storeOutcome(task).first, sql_fundamentals::DatabaseOperationResult::Inserted);

    std::vector<std::unique_ptr<GamePiece>> pieces;
    for (const char* key : {"steam_4", "steam_5", "generic_8", "generic_7", "qov_12"}) {
        pieces.push_back(emptyPiece<OsCompatibilityGamePiece>(key));
    }
    // A second piece of a release that does get filled: steam_4's title has to come back unfilled
    // next to its filled compatibility.
    pieces.push_back(emptyPiece<TitleGamePiece>("steam_4"));
    RecordingPullerListener listener;
    pull<PluginPiecesPuller>(std::move(pieces), listener);

    const std::string macOs = R"(filled {"supported":[{"name":"macOS","slug":"osx","versions":null}]} (high))";
    const std::string windowsAndMacOs = R"(filled {"supported":[{"name":"Windows","slug":"windows","versions":null},)"
                                        R"({"name":"macOS","slug":"osx","versions":null}]} (high))";
    EXPECT_EQ(listener.reports, (std::map<std::string, std::string>{
                                    {"generic_7 osCompatibility", "unfilled"},
                                    {"generic_8 osCompatibility", macOs},
                                    {"qov_12 osCompatibility", "unfilled"},
                                    {"steam_4 osCompatibility", windowsAndMacOs},
                                    {"steam_4 title", "unfilled"},
                                    {"steam_5 osCompatibility", "unfilled"},
                                }));

    // Without other platforms the imported rows are not asked for.
    environment.hasController = false;
    const service_library::LogCapture capture;
    // The row for steam_4 is still in the database from the first half, so an unfilled answer here
    // comes from the missing controller and not from missing data.
    std::vector<std::unique_ptr<GamePiece>> single;
    single.push_back(emptyPiece<OsCompatibilityGamePiece>("steam_4"));
    RecordingPullerListener alone;
    pull<PluginPiecesPuller>(std::move(single), alone);
    EXPECT_EQ(alone.reports.at("steam_4 osCompatibility"), "unfilled");
    EXPECT_EQ(capture.count("Skipping filling 'OsCompatibilityGamePiece' for 'steam_4' as "
                            "'ExternalPlatformsController' does not exist. Running in 'SingleGameMode'?"),
              1u);
}

// Each case changes one or more of the things the state depends on: the stored size, whether the
// platform runs, its features, the installed row and who asks. The value and the posted imports
// are checked separately, because the same value can come with or without a request.
TEST_F(ExternalPlatformPullersTest, TheDiskSizeStateFollowsTheStoredRowThePluginAndTheInstallation)
{
    const std::string drive = m_folder.string();
    // steam_4 has a size but no installed row, steam_6 an installed row but no size, and steam_5
    // neither. The cases pick their key by this.
    session() << product_storage::DiskSizeEntity(GameReleaseKey("steam_4"), std::uint64_t{4096}, drive);
    addInstalledProduct("steam", "6");
    // The reported drive is the device name of the folder, not the path given to the entity.
    // Computing it with the same helper keeps the expectation independent of the machine the test
    // runs on.
    const std::string storedDrive = file_system::determineDeviceName(drive);
    struct Case {
        const char* name;
        const char* key;
        DataPieceQuerySource source;
        bool platformRuns;
        std::uint32_t features;
        std::string value;
        std::vector<std::string> imports;
    };
    // A stored size wins over everything else: the refresh case has no running platform and no
    // features, yet reports Success. Without one, a platform that does not run gives NotConnected
    // even for a game that is not installed, and a missing size import gives NotSupported even for
    // the installed steam_6. After that the installed row chooses between Importing and
    // NotInstalled. With a stored size, the two frontend sources post an import and InternalQuery
    // does not; with the platform not running, InternalQuery does post one.
    const std::vector<Case> cases = {
        {"stored, a page asks",
         "steam_4",
         DataPieceQuerySource::FrontendQuery,
         true,
         importEverything,
         R"({"diskDrive":")" + storedDrive + R"(","diskSize":4096,"state":"Success"})",
         {"steam_4"}},
        {"stored, a page refreshes",
         "steam_4",
         DataPieceQuerySource::FrontendRefresh,
         false,
         0,
         R"({"diskDrive":")" + storedDrive + R"(","diskSize":4096,"state":"Success"})",
         {"steam_4"}},
        {"stored, the client asks",
         "steam_4",
         DataPieceQuerySource::InternalQuery,
         true,
         importEverything,
         R"({"diskDrive":")" + storedDrive + R"(","diskSize":4096,"state":"Success"})",
         {}},
        {"plug-in not running",
         "steam_5",
         DataPieceQuerySource::InternalQuery,
         false,
         importEverything,
         R"({"diskDrive":null,"diskSize":null,"state":"NotConnected"})",
         {"steam_5"}},
        {"no size import",
         "steam_6",
         DataPieceQuerySource::FrontendQuery,
         true,
         0,
         R"({"diskDrive":null,"diskSize":null,"state":"NotSupported"})",
         {}},
        {"installed, size coming",
         "steam_6",
         DataPieceQuerySource::FrontendQuery,
         true,
         importEverything,
         R"({"diskDrive":null,"diskSize":null,"state":"Importing"})",
         {"steam_6"}},
        {"not installed",
         "steam_5",
         DataPieceQuerySource::FrontendQuery,
         true,
         importEverything,
         R"({"diskDrive":null,"diskSize":null,"state":"NotInstalled"})",
         {}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        steam->setFeatures(entry.features);
        // Registered again in every round, because a null platform stands for a plug-in that is
        // not running and the next case may need the real one back.
        environment.controller.addPlatform(fundamentals::SupportedPlatform("steam"),
                                           entry.platformRuns ? steam : nullptr, "steam-plugin");
        std::vector<std::unique_ptr<GamePiece>> pieces;
        pieces.push_back(emptyPiece<DiskSizeGamePiece>(entry.key, entry.source));
        RecordingPullerListener listener;
        pull<ExternalPlatformPiecesPuller>(std::move(pieces), listener);
        EXPECT_EQ(listener.reports.at(std::string(entry.key) + " diskSize"), "filled " + entry.value + " (high)");
        // Draining inside the loop also keeps one case's requests out of the next one's list.
        EXPECT_EQ(drainedImports(), entry.imports);
    }
}

// Covers the installed row with and without a platform that stops it from counting, and a key,
// qov_12, whose pieces this puller hands back unfilled.
TEST_F(ExternalPlatformPullersTest, LocalStateAndFeaturesOfOtherPlatformsAndWhatIsLeftForOthers)
{
    addInstalledProduct("steam", "4");
    addInstalledProduct("epic", "9");
    // Takes away the import of installed games while steam_4 does have an installed row. The row
    // is then not used: steam_4 is reported as none, whereas epic_9 with the same kind of row is
    // installed.
    steam->setFeatures(static_cast<std::uint32_t>(Feature::ImportLocalSize));
    const service_library::LogCapture capture;

    std::vector<std::unique_ptr<GamePiece>> pieces;
    for (const char* key : {"steam_4", "epic_9", "epic_10", "qov_12"}) {
        pieces.push_back(emptyPiece<LocalStateGamePiece>(key));
        pieces.push_back(emptyPiece<AvailableFeaturesGamePiece>(key));
    }
    RecordingPullerListener listener;
    pull<ExternalPlatformPiecesPuller>(std::move(pieces), listener);

    const std::string none = R"(filled {"productInstallationState":"none","productOperationState":"nothing"} (high))";
    const std::string installed =
        R"(filled {"productInstallationState":"installed","productOperationState":"nothing"} (high))";
    const std::string noFeatures = R"(filled {"availableFeatures":[]} (high))";
    EXPECT_EQ(listener.reports, (std::map<std::string, std::string>{
                                    {"epic_10 availableFeatures", noFeatures},
                                    {"epic_10 localState", none},
                                    {"epic_9 availableFeatures", noFeatures},
                                    {"epic_9 localState", installed},
                                    {"qov_12 availableFeatures", "unfilled"},
                                    {"qov_12 localState", "unfilled"},
                                    {"steam_4 availableFeatures", noFeatures},
                                    {"steam_4 localState", none},
                                }));
    // One line for steam_4 although two of its pieces were pulled: the message belongs to the
    // local state, not to the features.
    EXPECT_EQ(capture.count("Platform 'steam' does not support importing installed games. Setting localState of "
                            "'steam_4' to {\"productInstallationState\":\"none\",\"productOperationState\":"
                            "\"nothing\"}."),
              1u);
    // Steam can import local sizes here, but no disk-size piece was asked for, so no import may be
    // posted.
    EXPECT_TRUE(drainedImports().empty());
}

}  // namespace
}  // namespace tolvan::user_library::internals
