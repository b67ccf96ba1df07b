/*
 * Drives the single game mode handler from a play task to its outcome, a launch or a failure,
 * depending on the terms of use and on the start-up work. The fixture installs a game in a test
 * database and folder, puts a program that records its runs where the script interpreter belongs,
 * and turns the handler's signals into lines that the tests compare. A typical test creates the
 * handler, starts its initial tasks, hands over the play task, answers the question about the
 * terms if there is one, and then calls processData() until the outcome is known. A table of cases
 * covers the search for the interpreter, and the last test breaks the start-up work in two ways.
 */
#include "client_application/SingleGameModeHandler.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "content_system/InstalledFilesStore.h"
#include "content_system/ProductContents.h"
#include "content_system/RepositoryManifest.h"
#include "content_system_base/ProductContentFile.h"
#include "content_system_base/QovSuppliedDependency.h"
#include "fundamentals/Constants.h"
#include "fundamentals/Language.h"
#include "preferences/EulaPreferences.h"
#include "preferences/InstallationSource.h"
#include "preferences/Preferences.h"
#include "process_launching/ProcessErrors.h"
#include "product_management/InstalledProduct.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductManagementErrors.h"
#include "service_library/LogCapture.h"
#include "test_support/FileContents.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/UnusedRequestSender.h"

#include "product_modification/tests/ProductOperationsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

namespace tolvan::client_application {
namespace {

namespace fs = std::filesystem;
using fundamentals::GameReleaseKey;
using fundamentals::Optional;
using fundamentals::ProductId;
using product_modification::testing_support::recordedRuns;

const GameReleaseKey singleGameKey("qov_1005");

// A dependency carrying the script interpreter, installed among the shared redistributables.
content_system_base::QovSuppliedDependency singleGameInterpreter()
{
    content_system_base::ProductContentFiles files;
    files.push_back(std::make_unique<content_system_base::DependencyFile>(
        "isi/run", "md5-isi", fundamentals::nullOpt, fundamentals::nullOpt,
        content_system_base::InstallFileAttributes::None));
    // This path has to match the end of m_interpreter, so that looking the dependency up leads to
    // the recording program.
    return content_system_base::QovSuppliedDependency("ISI", std::move(files), {"__redist/ISI/isi", ""});
}

// A manifest for game 1005 in which only the interpreter flag varies. The flag is written as a
// bare JSON boolean, without quotes.
std::string singleGameManifest(bool scriptInterpreter)
{
    return R"({"baseProductId": "1005", "installDirectory": "Game", "depots": [{"productId": "1005", )"
           R"("manifest": "abc", "size": 1, "languages": ["*"]}], "products": [], "scriptInterpreter": )" +
           std::string(scriptInterpreter ? "true" : "false") + "}";
}

// Game 1005 installed in a folder of its own, 1006 known to the catalogue; the script interpreter
// is a recording program in the shared redistributables folder. The handler's signals are written
// down as lines; its executor is pumped on the test thread.
class SingleGameModeHandlerTest : public test_support::MainDatabaseTest {
protected:
    SingleGameModeHandlerTest()
    {
        // Build 55 and en-US come back in the installed product below and in
        // storeInstalledFiles(), so change them together.
        for (const char* id : {"1005", "1006"}) {
            execute(std::string("INSERT INTO Products (id) VALUES (") + id + ")");
            execute(std::string("INSERT INTO AvailableLanguages (productId, buildId, languageId) SELECT ") + id +
                    ", 55, id FROM Languages WHERE code = 'en-US'");
        }
        fs::create_directories(m_gameFolder);
        const ProductId productId("1005");
        product_management::InstalledProduct product(
            product_management::ProductBuildIdentification(
                productId, 55ULL, {}, fundamentals::language::Language("en-US"), std::string("main"), {}),
            2, m_gameFolder.string(), product_management::ProductSettings(singleGameKey),
            product_management::ProductConfiguration(productId), {});
        reopenDatabase();
        // The store of installed products is a singleton that outlives a test, so what an earlier
        // test left in it is dropped before this game is added.
        installed().resetForTesting();
        {
            // The lock is needed only for the store() call; the block ends it before a test
            // creates a handler that works on the same product.
            const product_management::ProductLock lock =
                product_management::ProductLocker::Instance().lock(productId, "test install");
            installed().store(product, lock, session());
        }
        reopenDatabase();
        product_modification::testing_support::writeRecordingProgram(m_interpreter, m_runs);
        // The answer to the terms is kept outside the fixture, so it is set back to "not accepted"
        // for tests that expect the question.
        preferences::eula_preferences::cacheEulaResponse(singleGameKey, false);
    }

    ~SingleGameModeHandlerTest() override
    {
        // The handler goes first, while the folder, the preferences and the installed products it
        // may still be using are in place.
        m_handler.reset();
        // The recording program lies in the shared dependencies folder, outside the test's own
        // folder, so it has to be removed by hand.
        fs::remove_all(fs::path(fundamentals::constants::defaultDependenciesSecurePath) / "__redist");
        // Undoes runScriptsAndAcceptTerms(), whose setting would otherwise carry over into later
        // tests in the same process.
        preferences::Preferences::Instance().setInstallationSource(preferences::qovSource);
        preferences::eula_preferences::cacheEulaResponse(singleGameKey, false);
        installed().resetForTesting();
    }

    static product_management::InstalledProducts& installed()
    {
        return product_management::InstalledProducts::Instance();
    }

    // The installation scripts run at start-up, and the terms of use count as accepted.
    static void runScriptsAndAcceptTerms()
    {
        preferences::Preferences::Instance().setInstallationSource(preferences::amazonLunaSource);
    }

    // The installed files of a product, committed.
    void storeInstalledFiles(const std::string& id, bool withInterpreter)
    {
        content_system::ProductContents contents(ProductId(id), 2, std::uint64_t{55},
                                                 fundamentals::language::Language("en-US"), "v1");
        contents.addBaseContent(std::make_unique<content_system_base::GameFile>(
            "bin/game", "md5-game", fundamentals::nullOpt, fundamentals::nullOpt,
            content_system_base::InstallFileAttributes::Executable));
        // For 1005 this makes the game carry the interpreter itself; for 1006 it makes the
        // interpreter available from another installed product.
        if (withInterpreter) {
            contents.addDependency(singleGameInterpreter());
        }
        content_system::serializeInstalledFiles(contents, *m_database);
        reopenDatabase();
    }

    // Stores a manifest for 1005 with the given flag. Not calling this at all is a third case, in
    // which the handler finds no manifest to read.
    void storeRepositoryManifest(bool scriptInterpreter)
    {
        content_system::RepositoryManifest manifest(ProductId("1005"), "", "");
        manifest.setManifest(singleGameManifest(scriptInterpreter), "0123456789abcdef0123456789abcdef");
        storeLocked(manifest);
        reopenDatabase();
    }

    // Creates the handler under test and connects its signals. The reference is valid until the
    // next call or until m_handler is reset. Lines already in m_signals stay there, so a test that
    // creates a second handler has to clear them itself.
    SingleGameModeHandler& handler(Optional<std::string> gameParameters = {},
                                   Optional<fundamentals::StreamingPlatform> platform = {})
    {
        ui::LauncherModeProduct product;
        product.releaseKey = singleGameKey;
        product.gameParameters = std::move(gameParameters);
        m_handler = std::make_unique<SingleGameModeHandler>(product, platform, m_sender);
        // Connected without a receiver object, these lambdas run directly inside the emitting
        // call, so a line is in m_signals as soon as the signal has been sent and no Qt event loop
        // is needed.
        QObject::connect(m_handler.get(), &SingleGameModeHandler::showEulaScreen, [this](const GameReleaseKey& key) {
            m_signals.push_back("showEulaScreen(" + key.str() + ")");
        });
        QObject::connect(m_handler.get(), &SingleGameModeHandler::launchGame,
                         [this](const GameReleaseKey& key, const sql_fundamentals::PlayTask& task,
                                const Optional<std::string>& parameters) {
                             // With playTask() and no parameters this gives "launchGame(qov_1005,
                             // order 3, none)".
                             m_signals.push_back("launchGame(" + key.str() + ", order " + std::to_string(task.order()) +
                                                 ", " + (parameters ? *parameters : std::string("none")) + ")");
                         });
        QObject::connect(m_handler.get(), &SingleGameModeHandler::failed,
                         [this](const error_handling::NonRecoverableErrorNotification& error) {
                             m_signals.push_back("failed(" + error.message() + ")");
                             // The signal's argument is only a reference, so a copy is kept for
                             // tests that look at the causes of the failure afterwards.
                             m_failure = std::make_unique<error_handling::NonRecoverableErrorNotification>(error);
                         });
        return *m_handler;
    }

    // Runs the handler's step, as the main loop does, until it has launched or failed.
    void serviceUntilDecided()
    {
        // An upper limit for a handler that never decides; normally the loop ends as soon as the
        // deciding line appears.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        const auto decided = [this] {
            for (const auto& line : m_signals) {
                // rfind() with position 0 tests for a prefix. A "showEulaScreen" line does not
                // match, because the question about the terms decides nothing yet.
                if (line.rfind("launchGame", 0) == 0 || line.rfind("failed", 0) == 0) {
                    return true;
                }
            }
            return false;
        };
        while (!decided() && std::chrono::steady_clock::now() < giveUp) {
            m_handler->processData();
        }
        // A failed assertion leaves only this function, not the test that called it, so callers
        // still check m_signals themselves.
        ASSERT_TRUE(decided());
    }

    static sql_fundamentals::PlayTask playTask() { return sql_fundamentals::PlayTask(singleGameKey, 7ULL, 3); }

    // The programs the recording interpreter saw, with the product each ran for.
    std::vector<std::string> interpreterRuns()
    {
        std::vector<std::string> runs;
        // The log is written by the recording program, so a missing file means that no script ran
        // and not that something went wrong.
        if (!fs::exists(m_runs)) {
            return runs;
        }
        for (const auto& run : recordedRuns(m_runs)) {
            std::string product;
            for (const auto& argument : run.arguments) {
                if (argument.rfind("--productId=", 0) == 0) {
                    // The prefix is 12 characters long, so "--productId=1005" leaves "1005" and
                    // the finished line reads "isi 1005".
                    product = argument.substr(12);
                }
            }
            runs.push_back(fs::path(run.program).filename().string() + " " + product);
        }
        return runs;
    }

    const fs::path m_gameFolder = m_folder / "Game";
    // Must be the place to which the dependency from singleGameInterpreter() resolves.
    const fs::path m_interpreter =
        fs::path(fundamentals::constants::defaultDependenciesSecurePath) / "__redist/ISI/isi";
    const fs::path m_runs = m_folder / "interpreter.log";
    // Keeps the queue registered for the whole life of the fixture. It stands before m_handler so
    // that it is destroyed after it.
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
    test_support::UnusedRequestSender m_sender;
    std::vector<std::string> m_signals;
    std::unique_ptr<error_handling::NonRecoverableErrorNotification> m_failure;
    // Declared last and therefore destroyed first: the handler was built with m_sender, and its
    // signal lambdas write to m_signals and m_failure.
    std::unique_ptr<SingleGameModeHandler> m_handler;
};

TEST_F(SingleGameModeHandlerTest, WithoutScriptsTheLaunchFollowsTheAcceptedTerms)
{
    service_library::LogCapture capture;
    SingleGameModeHandler& game = handler(std::string("-fullscreen"));
    EXPECT_EQ(capture.count("Single game mode handler created for product 'qov_1005'."), 1U);
    game.startInitialTasks();
    game.handlePlayTask(playTask());
    // No processData() call has been made yet: the question is asked directly, and the launch is
    // held back until the answer arrives.
    EXPECT_EQ(m_signals, std::vector<std::string>{"showEulaScreen(qov_1005)"});
    EXPECT_EQ(capture.count("Handling play task {"), 1U);

    game.evaluateEulaResponse(singleGameKey, true);
    serviceUntilDecided();
    EXPECT_EQ(m_signals,
              (std::vector<std::string>{"showEulaScreen(qov_1005)", "launchGame(qov_1005, order 3, -fullscreen)"}));
    EXPECT_EQ(capture.count("Received EULA response for product 'qov_1005' with value 'true'."), 1U);
    EXPECT_TRUE(preferences::eula_preferences::isEulaAccepted(singleGameKey));
    // The fixture leaves the installation source alone, and without runScriptsAndAcceptTerms() the
    // start-up work runs no scripts.
    EXPECT_TRUE(interpreterRuns().empty());
}

TEST_F(SingleGameModeHandlerTest, TermsAcceptedBeforeLaunchWithoutAskingAgain)
{
    // Has to come before the play task, which is where the handler decides whether to ask. The
    // single line expected at the end shows that it did not.
    preferences::eula_preferences::cacheEulaResponse(singleGameKey, true);
    service_library::LogCapture capture;
    SingleGameModeHandler& game = handler({}, fundamentals::StreamingPlatform::AmazonLuna);
    EXPECT_EQ(capture.count("Single game mode handler created for product 'qov_1005' on platform amazon_luna."), 1U);
    game.startInitialTasks();
    game.handlePlayTask(playTask());
    serviceUntilDecided();
    EXPECT_EQ(m_signals, std::vector<std::string>{"launchGame(qov_1005, order 3, none)"});
}

TEST_F(SingleGameModeHandlerTest, DeclinedTermsEndTheClient)
{
    SingleGameModeHandler& game = handler();
    game.startInitialTasks();
    game.handlePlayTask(playTask());
    game.evaluateEulaResponse(singleGameKey, false);
    // The refusal fails the handler inside evaluateEulaResponse() itself, so there is nothing to
    // pump before this check.
    EXPECT_EQ(m_signals, (std::vector<std::string>{"showEulaScreen(qov_1005)",
                                                   "failed(Accepting terms of use is required to launch the game.)"}));
    EXPECT_FALSE(preferences::eula_preferences::isEulaAccepted(singleGameKey));
}

TEST_F(SingleGameModeHandlerTest, ALaunchWithoutAPlayTaskFailsReadably)
{
    service_library::LogCapture capture;
    SingleGameModeHandler& game = handler();
    game.startInitialTasks();
    // The terms are accepted and the initial tasks started, so the play task is the only thing the
    // launch lacks. The user gets the general message, while the precise reason goes to the log.
    game.evaluateEulaResponse(singleGameKey, true);
    serviceUntilDecided();
    EXPECT_EQ(m_signals, std::vector<std::string>{
                             "failed(Failed to prepare the requested game for launch. QOV Tolvan will now shutdown.)"});
    EXPECT_EQ(capture.count("Cannot launch 'qov_1005' in single game mode: No play task was handed over for the game."),
              1U);
}

TEST_F(SingleGameModeHandlerTest, AHandlerDestroyedWhileTheLaunchWaitsEndsAtOnce)
{
    // The initial tasks never started: the launch waits for them until the handler goes.
    SingleGameModeHandler& game = handler();
    game.evaluateEulaResponse(singleGameKey, true);
    // Gives the handler a step with the terms accepted but the start-up work still outstanding, so
    // no launch may come out of it.
    game.processData();
    // Destruction has to end the waiting launch; if it waited for the initial tasks instead, the
    // test would hang here. The abandoned launch may not report a failure either.
    m_handler.reset();
    EXPECT_TRUE(m_signals.empty());
}

// How the installation scripts find the interpreter: the game's own dependencies first, then its
// stored repository manifest, and only without a readable manifest a script file in its folder.
struct InterpreterLookupRow {
    // Becomes the end of the test's name, so only letters, digits and underscores will do.
    std::string name;
    bool gameCarriesInterpreter;
    Optional<bool> manifestAsksForIt;  // empty: no manifest stored
    bool scriptFileInFolder;
    // Whether product 1006 is recorded with the interpreter among its files. The program itself is
    // on disk in every row, so this is about the records and not about the file.
    bool sharedInterpreterInstalled;
    // From here on the fields are expected results; the four before it are the situation to set
    // up.
    bool interpreterRuns;
    // True when the handler gets as far as trying the manifest, so it also holds for rows in which
    // none is stored and the attempt fails.
    bool manifestRead;
    // Expected only when the manifest could not be read; a readable manifest settles the question
    // either way.
    bool folderSearched;
};

class SingleGameInterpreterLookupTest : public SingleGameModeHandlerTest,
                                        public ::testing::WithParamInterface<InterpreterLookupRow> {};

TEST_P(SingleGameInterpreterLookupTest, ScriptsRunWithTheInterpreterWhereItIsNeeded)
{
    const InterpreterLookupRow& row = GetParam();
    runScriptsAndAcceptTerms();
    storeInstalledFiles("1005", row.gameCarriesInterpreter);
    if (row.sharedInterpreterInstalled) {
        // The second product is the only source of a shared interpreter, since 1005 then does not
        // need to carry one itself.
        storeInstalledFiles("1006", true);
    }
    if (row.manifestAsksForIt) {
        storeRepositoryManifest(*row.manifestAsksForIt);
    }
    if (row.scriptFileInFolder) {
        test_support::writeFileContents(m_gameFolder / "qovgame-1005.script", "script");
    }
    // Two decoys present in every row: a script one folder too deep, and a file whose extension
    // merely begins like the right one. Neither may count, which shows in the row that searches
    // the folder and expects to find nothing.
    test_support::writeFileContents(m_gameFolder / "sub" / "qovgame-2.script", "not in the folder itself");
    test_support::writeFileContents(m_gameFolder / "qovgame-1005.scripts", "another kind");

    service_library::LogCapture capture;
    SingleGameModeHandler& game = handler();
    game.startInitialTasks();
    game.handlePlayTask(playTask());
    serviceUntilDecided();

    // Holds for every row, including the one whose interpreter is needed but not installed: that
    // is logged and does not stop the launch. No question about the terms appears, because they
    // are accepted automatically here.
    EXPECT_EQ(m_signals, std::vector<std::string>{"launchGame(qov_1005, order 3, none)"});
    EXPECT_EQ(capture.count("Auto-accepting EULA for product 'qov_1005'."), 1U);
    EXPECT_EQ(capture.count("Checking if '1005' already has ISI in its dependencies."), 1U);
    EXPECT_EQ(capture.count("Checking if '1005' requires script interpreter in stored repository manifest."),
              row.manifestRead ? 1U : 0U);
    EXPECT_EQ(capture.count("Failed to read repository manifest for product '1005': "),
              row.manifestRead && !row.manifestAsksForIt ? 1U : 0U);
    EXPECT_EQ(capture.count("Checking if there are any installation scripts in '" + m_gameFolder.string() + "'"),
              row.folderSearched ? 1U : 0U);
    // A stored manifest outranks the script file. With a manifest saying false and a script in the
    // folder, valueOr() gives false and nothing runs; with no manifest it falls back to the file
    // and gives true.
    const bool needed = row.gameCarriesInterpreter || row.manifestAsksForIt.valueOr(row.scriptFileInFolder);
    // The shared dependencies matter only if the interpreter is needed and the game does not bring
    // its own, so the error is expected only when both hold and no other product has it.
    EXPECT_EQ(capture.count("Failed to locate Installation Script Interpreter in global dependencies."),
              needed && !row.gameCarriesInterpreter && !row.sharedInterpreterInstalled ? 1U : 0U);
    EXPECT_EQ(interpreterRuns(),
              row.interpreterRuns ? std::vector<std::string>{"isi 1005"} : std::vector<std::string>{});
}

// The first row sets all four inputs, yet reads no manifest and searches no folder: the game's own
// dependency ends the search. The third has a script in the folder that must be ignored because
// its manifest says no.
INSTANTIATE_TEST_SUITE_P(
    Lookups, SingleGameInterpreterLookupTest,
    ::testing::Values(
        InterpreterLookupRow{"GameCarriesIt", true, true, true, true, true, false, false},
        InterpreterLookupRow{"ManifestAsksForIt", false, true, false, true, true, true, false},
        InterpreterLookupRow{"ManifestDoesNotAskForIt", false, false, true, true, false, true, false},
        InterpreterLookupRow{"NoManifestButAScript", false, fundamentals::nullOpt, true, true, true, true, true},
        InterpreterLookupRow{"NoManifestNoScript", false, fundamentals::nullOpt, false, true, false, true, true},
        InterpreterLookupRow{"NeededButNotInstalled", false, true, false, false, false, true, false}),
    [](const ::testing::TestParamInfo<InterpreterLookupRow>& info) { return info.param.name; });

// A failure of the start-up work ends the client with the launch message and that failure as its
// root: a script that fails, then a game that is no longer installed.
TEST_F(SingleGameModeHandlerTest, AFailedPreparationEndsTheClientWithItsError)
{
    runScriptsAndAcceptTerms();
    // The game carries the interpreter itself, so the first row goes straight to running the
    // script and fails there, not in the search.
    storeInstalledFiles("1005", true);
    struct Row {
        std::string name;
        std::function<void()> breakIt;
        std::type_index rootType;
        std::string rootText;
    };
    // The order matters: the breakages are never undone, and once the game is gone no script can
    // be reached any more.
    const std::vector<Row> rows{
        {"a failing script",
         [this] { test_support::writeFileContents(fs::path(m_interpreter.string() + ".code"), "3\n"); },
         std::type_index(typeid(process_launching::ProcessError)), "isi"},
        {"a game no longer installed",
         [this] {
             // Deleting the row is not enough by itself: the singleton is reset too, so that it
             // cannot go on answering from what it held before.
             execute("DELETE FROM InstalledProducts");
             reopenDatabase();
             installed().resetForTesting();
         },
         std::type_index(typeid(product_management::ProductNotFoundError)), "The product '1005' was not found."},
    };
    for (const Row& row : rows) {
        row.breakIt();
        // Without this the "failed" line of the previous row would still be there, and
        // serviceUntilDecided() would return before the new handler had done anything.
        m_signals.clear();
        SingleGameModeHandler& game = handler();
        game.startInitialTasks();
        game.handlePlayTask(playTask());
        serviceUntilDecided();
        // Has to stop the test on a mismatch: m_failure is set only by the "failed" signal, so
        // below it would be null or left over from the previous row.
        ASSERT_EQ(m_signals, std::vector<std::string>{"failed(Failed to prepare the requested game for launch. QOV "
                                                      "Tolvan will now shutdown.)"})
            << row.name;
        const auto& roots = m_failure->rootTypes();
        // Looks for the expected type among the roots without demanding that it be the only one.
        EXPECT_NE(std::find(roots.begin(), roots.end(), row.rootType), roots.end()) << row.name;
        const std::string text = m_failure->what();
        EXPECT_NE(text.find("Root Exception: "), std::string::npos) << row.name;
        EXPECT_NE(text.find(row.rootText), std::string::npos) << row.name;
    }
    // The run log is shared by both rows, so a single entry means that the second row failed
    // before it started the interpreter.
    EXPECT_EQ(interpreterRuns(), std::vector<std::string>{"isi 1005"}) << "only the first row got to the scripts";
}

}  // namespace
}  // namespace tolvan::client_application
