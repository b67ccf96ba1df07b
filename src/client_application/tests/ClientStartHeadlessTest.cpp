/*
 * Runs the built client as a separate process for commands that need no window, and checks exit
 * status, output, files and database. The fixture prepares a private home with a main database in
 * which game 42 is installed in English, and each test adds game repositories to update from. Most
 * checks follow one pattern: start the client through runClient, which returns once it has ended,
 * then look at what it left behind. The refused and failed runs matter as much as the successful
 * ones, since they must leave the game, the repository and the recorded language as they were.
 */
#include "client_application/SingleInstance.h"
#include "client_application/tests/ClientProcess.h"
#include "client_application/tests/GameRepositoryFixture.h"
#include "product_storage/TolvanDb.h"
#include "sql_fundamentals/ReadStatement.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace tolvan::client_application {
namespace {

namespace fs = std::filesystem;
using client_start_support::ClientHome;
using client_start_support::runClient;
using repository_support::projectJson;
using repository_support::readTextFile;
using repository_support::recordedLanguage;
using repository_support::writeTextFile;

// Includes the code 0, so a run that finishes with another code does not match.
const std::string headlessSuccessLine = "Headless application finished execution with code: 0 (Returned successfully.)";

// One start of the client: its arguments, the exit status, and texts that must each occur
// somewhere in the output, in no particular order.
struct HeadlessStatusCase {
    std::string name;
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> lines;
};

// A client home whose main database (made by this test, in the folder the client uses) records
// game 42 installed in English, with its files in an install folder beside the home.
class ClientStartHeadlessTest : public ::testing::Test {
protected:
    ClientStartHeadlessTest()
    {
        // The database has to lie where the started client looks for it, which is the Storage
        // folder below clientRoot(). The folder comes first, then the database, then the game's
        // record in it.
        const fs::path storage = fs::path(m_home.home()) / ".local/share/Qovcorp/Tolvan/Shared/Storage";
        fs::create_directories(storage);
        test_support::MainDatabaseTest::prepareMainDatabase(storage.string());
        repository_support::storeInstalledGame("42", {}, install().string(), "en-US");
        // The text differs from the repository's English file, so a test can tell which of the two
        // it finds.
        writeTextFile(install() / "lang" / "en.txt", "installed english");
    }

    // A repository of game 42 (or of `baseProductId`) with an English and a French depot, the
    // second one in `frenchFolder` of the description.
    fs::path makeRepository(const std::string& name, const std::string& baseProductId = "42",
                            const std::string& frenchFolder = "fr")
    {
        // The French file is always written to fr/; frenchFolder changes the description alone.
        // With "../x" the description therefore names a folder beside the repository, not inside
        // it.
        const fs::path root = m_repositories.path() / name;
        writeTextFile(root / "en" / "lang" / "en.txt", "repository english");
        writeTextFile(root / "fr" / "lang" / "fr.txt", "repository french");
        writeTextFile(
            root / "project.json",
            projectJson(baseProductId, {{baseProductId, {{"en", "[\"en-US\"]"}, {frenchFolder, "[\"fr-FR\"]"}}}}));
        return root;
    }

    // Asks for game 42 whatever the repository describes, which is how a repository of another
    // product can be tried against it. Returns the client's exit status.
    int update(const fs::path& repository, const std::string& language, std::string& output)
    {
        return runClient(m_home,
                         {"--command=updateGameFromRepository", "--gameId=42",
                          "--repositoryPath=" + repository.string(), "--language=" + language},
                         output);
    }

    // Starts the client with the case's arguments and checks its status and lines; the output.
    std::string runCase(const HeadlessStatusCase& start)
    {
        std::string output;
        // Expected rather than asserted, so a wrong status does not hide missing lines and the
        // output still reaches the caller.
        EXPECT_EQ(runClient(m_home, start.arguments, output), start.status) << output;
        for (const auto& line : start.lines) {
            EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
        }
        return output;
    }

    void writeEnvironment(const std::string& text)
    {
        // Must be written before the client is started, as each start is a new process that reads
        // its settings for itself.
        writeTextFile(fs::path(m_home.home()) / ".local/share/Qovcorp/Tolvan/Shared/environment.json", text);
    }

    // A folder below the temporary one, so that a test can put other files next to the game
    // without being inside it.
    fs::path install() const { return m_install.path() / "game"; }

    // Declared first, so the queue is registered before the constructor body stores the game and
    // is given up after the other members are gone.
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
    ClientHome m_home;
    test_support::TemporaryDirectory m_install;
    test_support::TemporaryDirectory m_repositories;
};

TEST_F(ClientStartHeadlessTest, SwitchesTheLanguageWithoutBackendNorToken)
{
    const fs::path repository = makeRepository("repository");
    std::string output;
    ASSERT_EQ(update(repository, "fr-FR", output), 0) << output;
    // The file moved is the repository's fr/lang/fr.txt, which becomes lang/fr.txt in the game;
    // the one deleted is the game's lang/en.txt.
    EXPECT_NE(output.find("1 file(s) will be moved. 1 file(s) will be deleted."), std::string::npos) << output;
    EXPECT_NE(output.find(headlessSuccessLine), std::string::npos) << output;
    // Nobody signed in: the stored token is missing and the work does not need one.
    EXPECT_EQ(output.find("Authentication success."), std::string::npos) << output;
    EXPECT_EQ(readTextFile(install() / "lang" / "fr.txt"), "repository french");
    // Files are moved, not copied, so the repository loses its French file. The English depot was
    // not asked for and stays whole.
    EXPECT_FALSE(fs::exists(repository / "fr" / "lang" / "fr.txt"));
    EXPECT_FALSE(fs::exists(install() / "lang" / "en.txt"));
    EXPECT_EQ(readTextFile(repository / "en" / "lang" / "en.txt"), "repository english");
    EXPECT_EQ(recordedLanguage("42"), "fr-FR");

    // The language now installed, asked for again: nothing to do, nothing touched.
    const fs::path second = makeRepository("second");
    std::string again;
    ASSERT_EQ(update(second, "fr-FR", again), 0) << again;
    EXPECT_NE(again.find("No update needed"), std::string::npos) << again;
    EXPECT_EQ(again.find("file(s) will be moved"), std::string::npos) << again;
    EXPECT_TRUE(fs::exists(second / "fr" / "lang" / "fr.txt"));
    EXPECT_TRUE(fs::exists(second / "en" / "lang" / "en.txt"));
}

// The system keeps eight bits of an exit status, so a negative return code shows up as 256 plus
// that code: -40 becomes 216. In the same way 249 corresponds to -7 and 201 to -55. Status 1 is
// used where the command line itself is refused.
TEST_F(ClientStartHeadlessTest, ExitStatusesAreTheLowBitsOfTheReturnCode)
{
    const fs::path good = makeRepository("good");
    // An existing folder without project.json, so the missing description is the reason for the
    // failure and not a missing path.
    const fs::path bare = m_repositories.path() / "bare";
    fs::create_directories(bare);
    const fs::path other = makeRepository("other", "7");
    const fs::path climbing = makeRepository("climbing", "42", "../x");
    // Makes the target of "../x" a real folder with a file in it. The climbing case thus fails
    // because the folder is refused, not because it does not exist.
    writeTextFile(m_repositories.path() / "x" / "lang" / "x.txt", "outside the repository");
    const std::string command = "--command=updateGameFromRepository";
    const std::vector<HeadlessStatusCase> cases = {
        {"not installed",
         {command, "--gameId=43", "--repositoryPath=" + good.string()},
         249,
         {"Product '43' is not installed. Updating from repository cannot continue."}},
        {"no description",
         {command, "--gameId=42", "--repositoryPath=" + bare.string(), "--language=fr-FR"},
         216,
         {"Could not find '" + (bare / "project.json").string() + "' file. Aborting.",
          "Headless application finished execution with code: -40 (No products found at specified location)"}},
        {"another product",
         {command, "--gameId=42", "--repositoryPath=" + other.string(), "--language=fr-FR"},
         216,
         {"The game repository belongs to base product '7', expected '42'. Aborting execution."}},
        {"climbing folder",
         {command, "--gameId=42", "--repositoryPath=" + climbing.string(), "--language=fr-FR"},
         216,
         {"The depot folder '../x' of the game repository cannot be used"}},
        {"no game", {command, "--repositoryPath=" + good.string()}, 1, {"[Error]", "gameId and repositoryPath"}},
        {"no repository", {command, "--gameId=42"}, 1, {"[Error]", "gameId and repositoryPath"}},
        {"malformed game",
         {command, "--gameId=4x2", "--repositoryPath=" + good.string()},
         1,
         {"tolvan-client: gameId '4x2' names no game: a product id is a number from 1 up"}},
        {"unknown language",
         {command, "--gameId=42", "--repositoryPath=" + good.string(), "--language=xx-YY"},
         1,
         {"the language 'xx-YY' is not known."}},
    };
    // All cases share one home and the repository "good", so each must leave both unchanged for
    // the next. The checks inside the loop confirm this for the game's files after every start.
    for (const auto& start : cases) {
        SCOPED_TRACE(start.name);
        const std::string output = runCase(start);
        EXPECT_EQ(output.find("Updater"), std::string::npos) << output;
        EXPECT_TRUE(fs::exists(install() / "lang" / "en.txt"));
        EXPECT_FALSE(fs::exists(install() / "lang" / "fr.txt"));
        EXPECT_FALSE(fs::exists(install() / "lang" / "x.txt"));
    }
    EXPECT_TRUE(fs::exists(m_repositories.path() / "x" / "lang" / "x.txt"));
    EXPECT_TRUE(fs::exists(good / "fr" / "lang" / "fr.txt"));

    // A game file where the new language needs a folder: the run fails and the file stays.
    fs::remove_all(install() / "lang");
    writeTextFile(install() / "lang", "a file of the game");
    std::string output;
    EXPECT_EQ(update(good, "fr-FR", output), 201) << output;
    EXPECT_NE(output.find("Headless application failed execution: "), std::string::npos) << output;
    EXPECT_NE(output.find("Failed to create the directories."), std::string::npos) << output;
    EXPECT_EQ(readTextFile(install() / "lang"), "a file of the game");
    // The recorded language must still match the game's files after a failed run, so the database
    // may not be changed ahead of them.
    EXPECT_EQ(recordedLanguage("42"), "en-US");
}

// Here lang/ is a link to a folder outside the game. Followed blindly, it would let the update
// delete the outside en.txt and put fr.txt next to it, so the run has to fail with both folders
// untouched.
TEST_F(ClientStartHeadlessTest, ALinkOutOfTheGameLeavesItsTargetAlone)
{
    // Beside the game folder but within the same temporary folder, so it is cleaned up with the
    // rest.
    const fs::path outside = m_install.path() / "outside";
    writeTextFile(outside / "en.txt", "outside english");
    fs::remove_all(install() / "lang");
    fs::create_directory_symlink(outside, install() / "lang");
    const fs::path repository = makeRepository("repository");
    std::string output;
    EXPECT_EQ(update(repository, "fr-FR", output), 201) << output;
    EXPECT_NE(output.find("Headless application failed execution: "), std::string::npos) << output;
    EXPECT_EQ(readTextFile(outside / "en.txt"), "outside english");
    EXPECT_FALSE(fs::exists(outside / "fr.txt"));
    EXPECT_TRUE(fs::exists(repository / "fr" / "lang" / "fr.txt"));
    EXPECT_EQ(recordedLanguage("42"), "en-US");
}

// With the database update switched off, the files turn French while the record stays at en-US.
// The two differ on purpose here, and the run still counts as a success.
TEST_F(ClientStartHeadlessTest, WithoutTheDatabaseUpdateOnlyTheFilesChange)
{
    writeEnvironment(R"({"loggingLevel": 7, "updateDatabaseAfterUpdateFromRepository": false})");
    const fs::path repository = makeRepository("repository");
    std::string output;
    ASSERT_EQ(update(repository, "fr-FR", output), 0) << output;
    EXPECT_NE(output.find("Skipping database update: disabled via configuration."), std::string::npos) << output;
    EXPECT_EQ(readTextFile(install() / "lang" / "fr.txt"), "repository french");
    EXPECT_EQ(recordedLanguage("42"), "en-US");
}

// This test plays the running client: it holds the instance lock and serves launch arguments in
// the runtime folder that the started client uses. The update must refuse to run and must not hand
// its arguments over either.
TEST_F(ClientStartHeadlessTest, NeverRunsBesideAnotherClient)
{
    // The server's callback uses the mutex and the vector, so both are declared before the server
    // and outlive it.
    std::mutex mutex;
    std::vector<std::vector<std::string>> received;
    InstanceLock lock(m_home.runtimeFolder());
    LaunchArgumentsServer server(m_home.runtimeFolder(), [&](const std::vector<std::string>& arguments) {
        const std::lock_guard guard(mutex);
        received.push_back(arguments);
        // Any arguments that did arrive would be accepted and recorded, so an empty list at the
        // end shows that none were sent.
        return LaunchArgumentsReply{CommandDecision::taken({})};
    });
    ASSERT_TRUE(lock.tryAcquire());
    ASSERT_TRUE(server.start());
    const fs::path repository = makeRepository("repository");
    std::string output;
    EXPECT_EQ(update(repository, "fr-FR", output), 1) << output;
    EXPECT_NE(output.find("The game repository update cannot run while another client is running."), std::string::npos)
        << output;
    EXPECT_EQ(output.find("Passing arguments"), std::string::npos) << output;
    EXPECT_TRUE(fs::exists(repository / "fr" / "lang" / "fr.txt"));
    // Stopped before the list is read, so that no late call can still add to it.
    server.stop();
    const std::lock_guard guard(mutex);
    EXPECT_TRUE(received.empty());
}

TEST_F(ClientStartHeadlessTest, InstallGameStoresTheProductAsWaitingForItsInstallation)
{
    // Nobody signed in: nothing would ever run the install, so nothing is stored.
    std::string refused;
    EXPECT_EQ(runClient(m_home, {"--command=installGame", "--gameId=1207", "--gameName=Foo"}, refused), 1) << refused;
    EXPECT_NE(refused.find("installGame cannot run: no client is running and nobody is signed in"), std::string::npos)
        << refused;
    std::string stored;
    // Signs in for the later starts as well: they share the home, where the login is kept between
    // processes. Without this step the install below would be refused like the first one.
    ASSERT_EQ(runClient(m_home, {"--loginUser=token-of-the-user"}, stored), 0) << stored;
    std::string output;
    ASSERT_EQ(runClient(m_home, {"--command=installGame", "--gameId=1207", "--gameName=Foo"}, output), 0) << output;
    EXPECT_NE(output.find("InstallGame Command succeed"), std::string::npos) << output;
    // The client has ended by now, so the test reads what it stored and does not compete with it
    // for the database.
    product_storage::tolvan_db::TolvanDb db("headless test read");
    sql_fundamentals::ReadStatement statement(db.session());
    // The join gives a row only if the product and its state were both stored, so the single row
    // "Foo|1207" proves both. The trailing "now" runs the statement at once.
    statement >> "SELECT p.name, s.productId FROM Products p JOIN ProductStates s ON s.productId = p.id "
                 "WHERE p.id = 1207",
        sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    EXPECT_EQ(test_support::joinedRecordRows(records), (std::vector<std::string>{"Foo|1207"}));

    // Stored once, it waits: the same command, or one into another folder, stores nothing again.
    for (const std::string& folder : {std::string(), "--installDir=" + (fs::path(m_home.home()) / "Other").string()}) {
        std::vector<std::string> again{"--command=installGame", "--gameId=1207", "--gameName=Foo"};
        if (!folder.empty()) {
            again.push_back(folder);
        }
        std::string second;
        EXPECT_EQ(runClient(m_home, again, second), 1) << second;
        EXPECT_NE(second.find("tolvan-client: Foo (product 1207) is installed or waits for its install already"),
                  std::string::npos)
            << second;
    }
    // A product id that names nothing is the command line's mistake: nothing is stored.
    std::string none;
    // The user is signed in at this point, so the refusal comes from the id alone. It ends with 2,
    // whereas a malformed id in updateGameFromRepository ends with 1.
    EXPECT_EQ(runClient(m_home, {"--command=installGame", "--gameId=0", "--gameName=None"}, none), 2) << none;
    EXPECT_NE(none.find("tolvan-client: gameId '0' names no game"), std::string::npos) << none;
}

}  // namespace
}  // namespace tolvan::client_application

namespace tolvan::client_application {
namespace {

// A missing --gameId is a command line error and ends with 2. A game that is not installed gets as
// far as the processing line and then ends with 1, which shows that the command was really
// handled.
TEST_F(ClientStartHeadlessTest, ExternalChangeCommandsReachTheStores)
{
    const std::vector<HeadlessStatusCase> cases = {
        {"patched without game",
         {"--command=gamePatchedExternally"},
         2,
         {"tolvan-client: gamePatchedExternally needs --gameId\n"}},
        {"patched, not installed",
         {"--command=gamePatchedExternally", "--gameId=99"},
         1,
         {"Processing command gamePatchedExternally, product ID '99'."}},
        {"DLC of a game not installed",
         {"--command=installedDLC", "--gameId=99", "--dlcId=100"},
         1,
         {"Processing command=installedDLC, product ID '99', DLC ID '100'."}},
    };
    for (const auto& start : cases) {
        SCOPED_TRACE(start.name);
        const std::string output = runCase(start);
        EXPECT_EQ(output.find("is not part of this build"), std::string::npos) << output;
    }
    // None of the commands names game 42, so its record must be as the fixture stored it.
    EXPECT_EQ(recordedLanguage("42"), "en-US");
}

}  // namespace
}  // namespace tolvan::client_application
