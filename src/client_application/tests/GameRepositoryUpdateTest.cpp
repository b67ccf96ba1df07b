/*
 * Runs updateGameFromRepository() on real folders and a real main database, and checks that
 * switching a game's language moves the new language's files in from the repository, deletes the
 * old language's files and then records the new language. The fixture lays out both folders and a
 * project.json; a test records the game as installed, changes one circumstance and calls run().
 * Refusals show as a return code and failures on disk as an exception, and in both cases the tests
 * look for untouched files. The last two tests exercise the helpers for chunks and bounded tasks
 * without any game.
 */
#include "client_application/GameRepositoryUpdate.h"
#include "client_application/GameFilesFromRepository.h"
#include "client_application/tests/GameRepositoryFixture.h"
#include "fundamentals/Constants.h"
#include "fundamentals/UnsafePathError.h"
#include "product_management/GameFileWriters.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "service_library/LogCapture.h"
#include "test_support/ErrorMessageOf.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/TemporaryDirectory.h"
#include "threads/BoundedTasks.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tolvan::client_application {
namespace {

namespace fs = std::filesystem;
using fundamentals::ProductId;
using fundamentals::ReturnCode;
using fundamentals::language::Language;
using repository_support::projectJson;
using repository_support::readTextFile;
using repository_support::recordedLanguage;
using repository_support::storeInstalledGame;
using repository_support::writeTextFile;

// A game 42 (with DLC 43) installed in English, and a repository with a language-neutral depot, an
// English one and a French one.
class GameRepositoryUpdateTest : public test_support::MainDatabaseTest {
public:
    // Gives the files different texts, so that reading one tells which side it came from. No
    // install record is made here: tests call installGame() or storeInstalledGame() themselves,
    // because some need a different folder or no record.
    GameRepositoryUpdateTest()
    {
        reopenDatabase();
        writeTextFile(install() / "common.dat", "installed common");
        writeTextFile(install() / "lang" / "en.txt", "installed english");
        writeTextFile(repository() / "base" / "common.dat", "repository common");
        writeTextFile(repository() / "en" / "lang" / "en.txt", "repository english");
        writeTextFile(repository() / "fr" / "lang" / "fr.txt", "repository french");
        writeTextFile(repository() / "winfr" / "lang" / "fr.exe", "windows french");
        writeDescription(projectJson(
            "42",
            {{"42", {{"base", "[\"*\"]"}, {"en", "[\"en-US\"]"}, {"fr", "[\"fr-FR\"]"}, {"winfr", "[\"fr-FR\"]"}}}}));
    }

    // Must come before run() unless the test wants the game to be unknown; run() then reports
    // UnknownProductId.
    void installGame(const std::string& language = "en-US")
    {
        storeInstalledGame("42", {"43"}, install().string(), language);
    }
    // Replaces the whole description, since opening the stream for writing truncates the file.
    void writeDescription(const std::string& text) { writeTextFile(repository() / "project.json", text); }

    // Leaving out the DLC list lets the update take the family from the main database, here 42
    // with 43. Exceptions of the update pass through to the test.
    ReturnCode run(const std::string& language,
                   fundamentals::Optional<std::vector<ProductId>> dlcs = fundamentals::nullOpt)
    {
        const fundamentals::AbortSignal abort;
        return updateGameFromRepository(
            GameRepositoryRequest{ProductId("42"), m_repository.string(), Language(language), std::move(dlcs)}, abort);
    }

    // One level below the temporary directory, so that tests can put an "outside" folder or a
    // "library" link next to the game and still have them cleaned up with it.
    fs::path install() const { return m_install.path() / "game"; }
    fs::path repository() const { return m_repository.path(); }

    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
    test_support::TemporaryDirectory m_install;
    test_support::TemporaryDirectory m_repository;
};

TEST_F(GameRepositoryUpdateTest, MovesTheNewLanguageInAndDeletesTheOldOne)
{
    installGame();
    const service_library::LogCapture log;
    ASSERT_EQ(run("fr-FR"), ReturnCode::Successful);
    // The French depot for this system holds one file, lang/fr.txt, and the English depot one,
    // lang/en.txt: one move and one deletion.
    EXPECT_TRUE(log.contains("1 file(s) will be moved. 1 file(s) will be deleted."))
        << ::testing::PrintToString(log.lines());
    EXPECT_EQ(readTextFile(install() / "lang" / "fr.txt"), "repository french");
    // The file is moved, not copied, so the repository no longer has it.
    EXPECT_FALSE(fs::exists(repository() / "fr" / "lang" / "fr.txt"));
    EXPECT_FALSE(fs::exists(install() / "lang" / "en.txt"));
    // The repository keeps what it was not asked for; the neutral depot is already in place.
    EXPECT_EQ(readTextFile(repository() / "en" / "lang" / "en.txt"), "repository english");
    // The "base" depot is marked "*" and so fits the old and the new language alike. It is
    // skipped, and both copies of common.dat keep their own text.
    EXPECT_EQ(readTextFile(install() / "common.dat"), "installed common");
    EXPECT_EQ(readTextFile(repository() / "base" / "common.dat"), "repository common");
    EXPECT_TRUE(log.contains("Skipping depot, because it matches both the selected (fr-FR) and installed language"));
    EXPECT_TRUE(log.contains("Skipping depot, because it doesn't match the OS (macOS Sonoma)"));
    // The "winfr" depot has the right language but the wrong system, so the language alone does
    // not select a depot.
    EXPECT_FALSE(fs::exists(install() / "lang" / "fr.exe"));
    // The record follows the files: the same request again finds nothing to do.
    EXPECT_EQ(recordedLanguage("42"), "fr-FR");
    // A fresh capture, so that "No update needed" can come from the second run alone.
    const service_library::LogCapture again;
    EXPECT_EQ(run("fr-FR"), ReturnCode::Successful);
    EXPECT_TRUE(again.contains("No update needed"));
    EXPECT_EQ(readTextFile(install() / "lang" / "fr.txt"), "repository french");
}

// How the install record holds the game's folder: as the kernel names it, through a link from a
// second disk's library, or with repeated separators and dot components.
enum class RecordedFolder { AsTheKernelNamesIt, ThroughALink, WithRepeatedSeparators };

class GameRepositoryUpdateOfARunningGameTest : public GameRepositoryUpdateTest,
                                               public testing::WithParamInterface<RecordedFolder> {
protected:
    // Returns three spellings of the same folder. The text ends up in the install record, while
    // the running process is known by its resolved path, so the update has to match folders rather
    // than strings.
    std::string recordedFolder() const
    {
        switch (GetParam()) {
        case RecordedFolder::ThroughALink: {
            const fs::path library = m_install.path() / "library";
            // Creating a link that exists already would throw, so a repeated call reuses it. The
            // link points at the temporary directory, which makes library/game the same folder as
            // install().
            if (!fs::exists(library)) {
                fs::create_directory_symlink(m_install.path(), library);
            }
            return (library / "game").string();
        }
        case RecordedFolder::WithRepeatedSeparators:
            return m_install.path().string() + "//./game/";
        case RecordedFolder::AsTheKernelNamesIt:
            break;
        }
        return install().string();
    }
};

// A process that runs from the game's folder (a game a client started before it ended) keeps every
// file as it is; once it has ended the update goes on.
TEST_P(GameRepositoryUpdateOfARunningGameTest, AGameThatRunsIsNotChangedUntilItHasEnded)
{
    // Kept in a variable because the log line checked below quotes the folder as it was recorded,
    // not in its resolved form.
    const std::string folder = recordedFolder();
    storeInstalledGame("42", {"43"}, folder, "en-US");
    // Resolved first, because the /proc link compared below names the program by its real path.
    const fs::path program = fs::canonical(install()) / "bin" / "game";
    fs::create_directories(program.parent_path());
    // A copy of sleep stands in for the game: it changes nothing and its executable lies inside
    // the game's folder. copy_file() takes the permissions along, so the copy can be started.
    fs::copy_file("/bin/sleep", program);
    // Ten minutes, far longer than the checks need, so the process does not end by itself in
    // between.
    std::string seconds = "600";
    std::string name = program.string();
    // posix_spawn() expects a null-terminated array of writable strings. The two strings are named
    // variables because the array merely points into them.
    std::vector<char*> arguments{name.data(), seconds.data(), nullptr};
    pid_t game = 0;
    // posix_spawn() returns the error number itself instead of setting errno, so zero is the
    // success value.
    ASSERT_EQ(::posix_spawn(&game, program.c_str(), nullptr, nullptr, arguments.data(), environ), 0);
    // The kernel may finish setting up the child after the spawn returned.
    std::error_code error;
    // Until the link names the program, the update could miss the process and go ahead. The
    // overload with an error code returns an empty path on failure, which counts as "not yet"
    // instead of throwing.
    while (fs::read_symlink("/proc/" + std::to_string(game) + "/exe", error) != program &&
           fs::exists("/proc/" + std::to_string(game))) {
        std::this_thread::yield();
    }
    service_library::LogCapture capture;
    // The game runs, so the update ends with BusyMutex before it touches a file; the English text
    // and the absent French one below confirm that.
    EXPECT_EQ(run("fr-FR"), ReturnCode::BusyMutex);
    EXPECT_EQ(capture.count("Product '42' is not updated from the repository while it runs: 1 process(es) run from '" +
                            folder + "', the first " + std::to_string(game)),
              1U);
    EXPECT_EQ(readTextFile(install() / "lang" / "en.txt"), "installed english");
    EXPECT_FALSE(fs::exists(install() / "lang" / "fr.txt"));
    // SIGKILL cannot be caught or ignored, so the wait below is sure to end.
    ASSERT_EQ(::kill(game, SIGKILL), 0);
    int status = 0;
    // Collecting the child matters: until then an ended process keeps its entry under /proc and
    // its process id.
    ASSERT_EQ(::waitpid(game, &status, 0), game);
    EXPECT_EQ(run("fr-FR"), ReturnCode::Successful);
    EXPECT_EQ(readTextFile(install() / "lang" / "fr.txt"), "repository french");
}

INSTANTIATE_TEST_SUITE_P(Folders, GameRepositoryUpdateOfARunningGameTest,
                         testing::Values(RecordedFolder::AsTheKernelNamesIt, RecordedFolder::ThroughALink,
                                         RecordedFolder::WithRepeatedSeparators),
                         [](const testing::TestParamInfo<RecordedFolder>& info) {
                             // GoogleTest puts this text into the test's name, where it must be
                             // unique and made of letters, digits or underscores.
                             switch (info.param) {
                             case RecordedFolder::ThroughALink:
                                 return std::string("ThroughALink");
                             case RecordedFolder::WithRepeatedSeparators:
                                 return std::string("WithRepeatedSeparators");
                             case RecordedFolder::AsTheKernelNamesIt:
                                 break;
                             }
                             return std::string("AsTheKernelNamesIt");
                         });

// What holds the game beside the update: its uninstall (holding its files, or only its mark
// stored, as a stop of the client leaves it), another change of its files or its launch.
enum class HeldBy { Uninstall, UninstallMark, AnotherChange, Launch };

// Pairs a holder with the code the update must return while that holder is in place.
struct HeldGameCase {
    HeldBy holder;
    ReturnCode expected;
};

class GameRepositoryUpdateOfAHeldGameTest : public GameRepositoryUpdateTest,
                                            public testing::WithParamInterface<HeldGameCase> {};

// The update decides once, without waiting: whatever holds the game, no file moves and the record
// keeps its language, and the exit status tells why.
TEST_P(GameRepositoryUpdateOfAHeldGameTest, NothingIsWrittenAndTheUpdateEnds)
{
    installGame();
    const ProductId id("42");
    auto& writers = product_management::GameFileWriters::Instance();
    // Filled in the Uninstall and AnotherChange cases. The claim lasts as long as this object, so
    // it has to outlive the first run() and is reset before the second.
    std::unique_ptr<product_management::GameFileWriters::Claim> claim;
    const auto nothingRuns = [] { return false; };
    switch (GetParam().holder) {
    case HeldBy::Uninstall:
        claim = writers.tryClaim(id, product_management::GameFileWriter::Uninstall, nothingRuns);
        ASSERT_TRUE(claim);
        break;
    case HeldBy::UninstallMark: {
        // Here no claim is taken: the mark exists in the database alone, so the update has to read
        // the stored state to notice it.
        product_storage::tolvan_db::TolvanDb db("repository test uninstall mark");
        db.session() << product_modification::ProductState(id,
                                                           product_modification::ProductInstallationState::Installed,
                                                           product_modification::ProductOperationState::Uninstalling);
        db.release();
        break;
    }
    case HeldBy::AnotherChange:
        claim = writers.tryClaim(id, product_management::GameFileWriter::Install, nothingRuns);
        ASSERT_TRUE(claim);
        break;
    case HeldBy::Launch:
        // A launch gives no claim object to hold on to, so it has to be ended by hand with
        // launchEnded() further down.
        ASSERT_FALSE(writers.beginLaunch(id));
        break;
    }
    EXPECT_EQ(run("fr-FR"), GetParam().expected);
    // Ended right after the run, before the checks, so that the repeated request at the end finds
    // the game free.
    if (GetParam().holder == HeldBy::Launch) {
        writers.launchEnded(id);
    }
    EXPECT_EQ(readTextFile(install() / "lang" / "en.txt"), "installed english");
    EXPECT_FALSE(fs::exists(install() / "lang" / "fr.txt"));
    EXPECT_EQ(readTextFile(repository() / "fr" / "lang" / "fr.txt"), "repository french");
    EXPECT_EQ(recordedLanguage("42"), "en-US");
    // The update let the game go again: once nothing holds it, the same request goes through.
    claim.reset();
    // Resetting the claim does not remove a mark stored in the database, so that case would be
    // refused again and is left out.
    if (GetParam().holder != HeldBy::UninstallMark) {
        EXPECT_EQ(run("fr-FR"), ReturnCode::Successful);
        EXPECT_EQ(readTextFile(install() / "lang" / "fr.txt"), "repository french");
    }
}

INSTANTIATE_TEST_SUITE_P(Holders, GameRepositoryUpdateOfAHeldGameTest,
                         testing::Values(HeldGameCase{HeldBy::Uninstall, ReturnCode::UnknownProductId},
                                         HeldGameCase{HeldBy::UninstallMark, ReturnCode::UnknownProductId},
                                         HeldGameCase{HeldBy::AnotherChange, ReturnCode::BusyMutex},
                                         HeldGameCase{HeldBy::Launch, ReturnCode::BusyMutex}),
                         [](const testing::TestParamInfo<HeldGameCase>& info) {
                             switch (info.param.holder) {
                             case HeldBy::Uninstall:
                                 return std::string("Uninstall");
                             case HeldBy::UninstallMark:
                                 return std::string("UninstallMark");
                             case HeldBy::AnotherChange:
                                 return std::string("AnotherChange");
                             case HeldBy::Launch:
                                 break;
                             }
                             return std::string("Launch");
                         });

TEST_F(GameRepositoryUpdateTest, TheInstalledLanguageOrItsFallbackChangesNothing)
{
    installGame();
    // "en-US" is what is installed. "ja-JP" is named by no depot of the description and falls back
    // to the installed language, so neither request moves anything.
    for (const char* requested : {"en-US", "ja-JP"}) {
        const service_library::LogCapture log;
        EXPECT_EQ(run(requested), ReturnCode::Successful) << requested;
        EXPECT_TRUE(log.contains("No update needed")) << requested;
        EXPECT_FALSE(log.contains("file(s) will be moved")) << requested;
        EXPECT_TRUE(fs::exists(install() / "lang" / "en.txt"));
        EXPECT_TRUE(fs::exists(repository() / "fr" / "lang" / "fr.txt"));
    }
}

struct RefusedRepositoryCase {
    std::string name;
    // Called with a reference to the base fixture from outside its members, which is why the
    // fixture's helpers are public and not protected.
    std::function<void(GameRepositoryUpdateTest&)> prepare;
    bool installed;
    ReturnCode code;
    // A part of the expected log line; paths and parser details around it may differ.
    std::string line;
};

TEST_F(GameRepositoryUpdateTest, RefusedRepositoriesChangeNoFile)
{
    // Lies beside the game's folder and holds a lang/fr.txt of its own, so a depot that escaped
    // the repository would have a French file to move.
    const std::string outside = m_install.string() + "/outside";
    fs::create_directories(outside);
    writeTextFile(fs::path(outside) / "lang" / "fr.txt", "outside french");
    const std::vector<RefusedRepositoryCase> cases = {
        {"not installed", [](auto&) {}, false, ReturnCode::UnknownProductId,
         "Product '42' is not installed. Updating from repository cannot continue."},
        {"no description", [](auto& test) { fs::remove(test.repository() / "project.json"); }, true,
         ReturnCode::OfflineProductNotFound, "project.json' file. Aborting."},
        {"not JSON", [](auto& test) { test.writeDescription("{not json"); }, true, ReturnCode::OfflineProductNotFound,
         "project.json' as JSON."},
        {"no valid description", [](auto& test) { test.writeDescription("{\"project\": {}}"); }, true,
         ReturnCode::OfflineProductNotFound, "Failed to parse project.json: "},
        {"folder that is no path",
         [](auto& test) {
             // An empty folder name fails while the description is parsed, so it gives the same
             // message start as a missing section.
             test.writeDescription(projectJson("42", {{"42", {{"", "[\"fr-FR\"]"}}}}));
         },
         true, ReturnCode::OfflineProductNotFound, "Failed to parse project.json: "},
        {"another product",
         [](auto& test) {
             test.writeDescription(projectJson("7", {{"7", {{"fr", "[\"fr-FR\"]"}}}}));
         },
         true, ReturnCode::OfflineProductNotFound,
         "The game repository belongs to base product '7', expected '42'. Aborting execution."},
        {"climbing folder",
         [](auto& test) {
             // A valid depot stands next to the climbing one. One bad folder refuses the whole
             // repository, so the good depot's fr.txt must stay where it is too.
             test.writeDescription(projectJson("42", {{"42", {{"fr", "[\"fr-FR\"]"}, {"../outside", "[\"fr-FR\"]"}}}}));
         },
         true, ReturnCode::OfflineProductNotFound, "The depot folder '../outside' of the game repository"},
        {"absolute folder",
         [&outside](auto& test) {
             // The folder exists and holds a matching file, so it is refused for being absolute
             // and not for being empty or absent.
             test.writeDescription(projectJson("42", {{"42", {{outside, "[\"fr-FR\"]"}}}}));
         },
         true, ReturnCode::OfflineProductNotFound, "the depot folder is absolute"},
        {"linked folder",
         [&outside](auto& test) {
             // The name "linked" is harmless as text; only a look at the file system shows that it
             // leads out of the repository.
             fs::create_directory_symlink(outside, test.repository() / "linked");
             test.writeDescription(projectJson("42", {{"42", {{"linked", "[\"fr-FR\"]"}}}}));
         },
         true, ReturnCode::OfflineProductNotFound, "the depot folder passes the link"},
    };
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.name);
        // A new main database for each case, so that installGame() can insert product 42 again and
        // the first case finds no trace of it.
        const test_support::MainDatabaseFolder database;
        if (refused.installed) {
            installGame();
        } else {
            // The instance is shared by the whole process and outlasts the database folder.
            // storeInstalledGame() resets it itself, so the branch without an install has to do it
            // here.
            product_management::InstalledProducts::Instance().resetForTesting();
        }
        refused.prepare(*this);
        const service_library::LogCapture log;
        EXPECT_EQ(run("fr-FR"), refused.code);
        EXPECT_TRUE(log.contains(refused.line)) << refused.line;
        EXPECT_TRUE(fs::exists(repository() / "fr" / "lang" / "fr.txt"));
        EXPECT_FALSE(fs::exists(install() / "lang" / "fr.txt"));
        EXPECT_TRUE(fs::exists(install() / "lang" / "en.txt"));
        EXPECT_EQ(readTextFile(fs::path(outside) / "lang" / "fr.txt"), "outside french");
        // Removes the link itself and not the folder behind it, and does nothing in the cases that
        // made no link.
        fs::remove_all(repository() / "linked");
        // Cases overwrite or delete the description, so a valid one is put back before the next
        // case.
        writeDescription(
            projectJson("42", {{"42", {{"base", "[\"*\"]"}, {"en", "[\"en-US\"]"}, {"fr", "[\"fr-FR\"]"}}}}));
    }
}

TEST_F(GameRepositoryUpdateTest, ADestinationBelowARegularFileFailsWithoutRemovingIt)
{
    installGame();
    // The file stands in the way at two depths: as "lang" itself, and as "lang/deep" inside a
    // proper folder. Both block the destination lang/deep/fr.txt.
    for (const fs::path& blocker : {install() / "lang", install() / "lang" / "deep"}) {
        SCOPED_TRACE(blocker.string());
        // Clears the blocker of the round before, be it a file or a folder; the second round needs
        // "lang" to be a folder again.
        fs::remove_all(install() / "lang");
        writeTextFile(blocker, "a file of the game");
        writeTextFile(repository() / "fr" / "lang" / "deep" / "fr.txt", "repository french");
        // Unlike a refused repository, which ends with a return code, this failure reaches the
        // caller as an exception.
        EXPECT_NE(test_support::errorMessageOf([&] { run("fr-FR"); }).find("Failed to create the directories."),
                  std::string::npos);
        EXPECT_EQ(readTextFile(blocker), "a file of the game");
        EXPECT_TRUE(fs::exists(repository() / "fr" / "lang" / "deep" / "fr.txt"));
        // The language is not recorded when the moves fail, so the record keeps naming the
        // language that was installed.
        EXPECT_EQ(recordedLanguage("42"), "en-US");
    }
}

TEST_F(GameRepositoryUpdateTest, LinksInsideTheInstallOrTheRepositoryCarryNothingOutOfThem)
{
    installGame();
    const fs::path outside = m_install.path() / "outside";
    writeTextFile(outside / "en.txt", "outside english");
    writeTextFile(outside / "secret.txt", "outside secret");
    // The old language's folder of the game is a link to a folder elsewhere; the repository offers a
    // link to a file elsewhere as one of the new language's files.
    fs::remove_all(install() / "lang");
    // With this link, deleting lang/en.txt would remove outside/en.txt, and moving lang/fr.txt in
    // would create outside/fr.txt. Both are checked below.
    fs::create_directory_symlink(outside, install() / "lang");
    fs::create_symlink(outside / "secret.txt", repository() / "fr" / "secret.txt");

    EXPECT_THROW(run("fr-FR"), fundamentals::UnsafePathError);
    EXPECT_EQ(readTextFile(outside / "en.txt"), "outside english");
    EXPECT_FALSE(fs::exists(outside / "fr.txt"));
    EXPECT_EQ(readTextFile(outside / "secret.txt"), "outside secret");
    EXPECT_FALSE(fs::exists(install() / "secret.txt"));
    // is_symlink() looks at the link and not at its target, so this shows that the link was left
    // in the repository.
    EXPECT_TRUE(fs::is_symlink(repository() / "fr" / "secret.txt"));
}

TEST_F(GameRepositoryUpdateTest, TheFirstDepotOfADestinationWinsAndAMoveBeatsADelete)
{
    installGame();
    // The French base depot and the French DLC depot both bring "lang/shared.txt"; the English
    // depot has it too, so it is replaced, not deleted.
    writeTextFile(repository() / "fr" / "lang" / "shared.txt", "base french");
    writeTextFile(repository() / "dlcfr" / "lang" / "shared.txt", "dlc french");
    writeTextFile(repository() / "en" / "lang" / "shared.txt", "english");
    writeTextFile(install() / "lang" / "shared.txt", "installed english");
    // The helper takes a map, so the products are written in the order of their ids. The depot of
    // 42 comes before that of DLC 43, which makes "base french" the first offer for
    // lang/shared.txt.
    writeDescription(projectJson("42", {{"42", {{"en", "[\"en-US\"]"}, {"fr", "[\"fr-FR\"]"}}},
                                        {"43", {{"dlcfr", "[\"fr-FR\"]"}}},
                                        {"44", {{"other", "[\"fr-FR\"]"}}}}));
    writeTextFile(repository() / "other" / "other.txt", "not of this family");
    const service_library::LogCapture log;
    EXPECT_EQ(run("fr-FR"), ReturnCode::Successful);
    EXPECT_EQ(readTextFile(install() / "lang" / "shared.txt"), "base french");
    // The losing file is not used and not thrown away either: it stays in its depot.
    EXPECT_TRUE(fs::exists(repository() / "dlcfr" / "lang" / "shared.txt"));
    // Without a DLC list the family from the main database takes part; 44 is no part of it.
    EXPECT_EQ(log.count("Marked 1 file(s) in the depot to be moved: "), 1u);
    EXPECT_EQ(log.count("Marked 2 file(s) in the depot to be moved: "), 1u);
    EXPECT_FALSE(fs::exists(install() / "other.txt"));
    EXPECT_TRUE(fs::exists(repository() / "other" / "other.txt"));
    // The depots offer three files, two from "fr" and one from "dlcfr", but they share
    // lang/shared.txt, which leaves two moves. The English depot names en.txt and shared.txt; the
    // latter is a move's destination, so one deletion remains.
    EXPECT_TRUE(log.contains("2 file(s) will be moved. 1 file(s) will be deleted."));
}

TEST_F(GameRepositoryUpdateTest, NamesKeepTheirLetterCase)
{
    installGame();
    writeTextFile(repository() / "fr" / "Data" / "Voice.OGG", "french voice");
    EXPECT_EQ(run("fr-FR"), ReturnCode::Successful);
    EXPECT_EQ(readTextFile(install() / "Data" / "Voice.OGG"), "french voice");
    // Tells the two spellings apart on a case-sensitive file system only.
    EXPECT_FALSE(fs::exists(install() / "data"));
}

TEST_F(GameRepositoryUpdateTest, ADlcListNamingAnAbsentProductSkipsIt)
{
    installGame();
    const service_library::LogCapture log;
    // A given list takes the place of the DLCs from the database. The unknown 99 is skipped with a
    // log line, and base product 42 is updated all the same.
    EXPECT_EQ(run("fr-FR", std::vector<ProductId>{ProductId("99")}), ReturnCode::Successful);
    EXPECT_TRUE(log.contains("Skipping product '99', because it doesn't exist in the repository."));
    EXPECT_TRUE(fs::exists(install() / "lang" / "fr.txt"));
}

TEST_F(GameRepositoryUpdateTest, ManyFilesAreMovedInChunksOfTheConfiguredSize)
{
    installGame();
    // With the language file of the fixture, 251 files to move.
    for (int index = 0; index < 250; ++index) {
        writeTextFile(repository() / "fr" / "many" / (std::to_string(index) + ".txt"), std::to_string(index));
    }
    const service_library::LogCapture log;
    EXPECT_EQ(run("fr-FR"), ReturnCode::Successful);
    // 251 files at 250 per task give one full task and one with the single file left over.
    // Deletions are divided separately, so the one English file has its own task.
    EXPECT_EQ(log.count("Moving 250 file(s) in one task."), 1u);
    EXPECT_EQ(log.count("Moving 1 file(s) in one task."), 1u);
    EXPECT_EQ(log.count("Deleting 1 file(s) in one task."), 1u);
    for (int index = 0; index < 250; ++index) {
        // ASSERT stops at the first wrong file, where EXPECT could report 250 of them.
        ASSERT_EQ(readTextFile(install() / "many" / (std::to_string(index) + ".txt")), std::to_string(index));
    }
    // The files are gone but their folder stays behind in the repository.
    EXPECT_TRUE(fs::is_empty(repository() / "fr" / "many"));
}

TEST_F(GameRepositoryUpdateTest, TheConfiguredChunkSizeIsUsedWhenItIsAtLeastOne)
{
    // A path shared with other tests, not one inside the temporary folders, so the file has to be
    // removed at the end.
    const fs::path configuration(fundamentals::constants::globalConfigurationFilePath);
    struct ChunkSetting {
        std::string value;
        std::size_t perTask;
        bool warned;
    };
    // Zero is too small and "ten" is no number; both fall back to 250 with a warning. The value 2
    // must come last, because the file it leaves behind sets the chunk size for the update below.
    for (const ChunkSetting& setting :
         std::vector<ChunkSetting>{{"0", 250, true}, {"\"ten\"", 250, true}, {"2", 2, false}}) {
        SCOPED_TRACE(setting.value);
        writeTextFile(configuration, "{\"updateGameFromRepositoryFilesPerTask\": " + setting.value + "}");
        const service_library::LogCapture log;
        EXPECT_EQ(repositoryFilesPerTask(), setting.perTask);
        EXPECT_EQ(log.contains("Could not read updateGameFromRepositoryFilesPerTask from: '"), setting.warned);
    }
    installGame();
    for (int index = 0; index < 4; ++index) {
        writeTextFile(repository() / "fr" / "more" / (std::to_string(index) + ".txt"), "french");
    }
    const service_library::LogCapture log;
    EXPECT_EQ(run("fr-FR"), ReturnCode::Successful);
    // Removed before the checks, so that a failing one cannot leave the setting behind for later
    // tests.
    fs::remove(configuration);
    // Four files plus the fixture's lang/fr.txt make five, which at two per task split into 2, 2
    // and 1.
    EXPECT_EQ(log.count("Moving 2 file(s) in one task."), 2u);
    EXPECT_EQ(log.count("Moving 1 file(s) in one task."), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(install() / "more"), fs::directory_iterator()), 4);
}

TEST(GameRepositoryChunksTest, ChunksKeepTheOrderAndTheLastTakesTheRest)
{
    // Reduces the chunks to their lengths; the items themselves are zeros and do not matter here.
    const auto sizes = [](std::size_t count, std::size_t perTask) {
        std::vector<int> items(count);
        std::vector<std::size_t> result;
        for (const auto& chunk : internals::splitIntoChunks(items, perTask)) {
            result.push_back(chunk.size());
        }
        return result;
    };
    EXPECT_EQ(sizes(251, 250), (std::vector<std::size_t>{250, 1}));
    EXPECT_EQ(sizes(250, 250), (std::vector<std::size_t>{250}));
    EXPECT_EQ(sizes(5, 2), (std::vector<std::size_t>{2, 2, 1}));
    // No items give no chunk at all rather than one empty chunk, so no task would be started for
    // nothing.
    EXPECT_TRUE(sizes(0, 250).empty());
    const std::set<int> ordered{3, 1, 2};
    // Accepts a set as well as a vector and follows its iteration order: 3, 1, 2 are stored as 1,
    // 2, 3 and split into {1, 2} and {3}.
    EXPECT_EQ(internals::splitIntoChunks(ordered, 2), (std::vector<std::vector<int>>{{1, 2}, {3}}));
}

TEST(GameRepositoryChunksTest, TheFirstFailingTaskInOrderIsThrownAfterAllRan)
{
    // Atomic because the tasks may run on several threads at once.
    std::atomic<int> ran{0};
    std::vector<std::function<int()>> tasks;
    for (int index = 0; index < 40; ++index) {
        tasks.emplace_back([index, &ran] {
            ++ran;
            // Two tasks fail, so the test can tell the first in list order from whichever happens
            // to throw first in time. Task 7 must be the one reported.
            if (index == 7 || index == 30) {
                throw std::runtime_error("task " + std::to_string(index));
            }
            return index;
        });
    }
    EXPECT_EQ(test_support::errorMessageOf([&] { threads::runBoundedTasks(tasks); }), "task 7");
    // A failure does not cut the run short: the remaining tasks still run before the error is
    // thrown.
    EXPECT_EQ(ran.load(), 40);
    tasks.erase(tasks.begin() + 7);
    // Removing position 7 moved the later tasks down by one, so the task that throws "task 30" now
    // sits at position 29. With both gone, 38 tasks are left and none of them throws.
    tasks.erase(tasks.begin() + 29);
    const auto results = threads::runBoundedTasks(tasks);
    ASSERT_EQ(results.size(), 38u);
    // Results keep the order of the tasks, not that of finishing: with task 7 removed, position 7
    // holds the task that returns 8.
    EXPECT_EQ(results[7], 8);
}

}  // namespace
}  // namespace tolvan::client_application
