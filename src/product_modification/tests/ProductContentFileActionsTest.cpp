/*
 * Runs installs and updates over real files in a temporary folder and checks what is moved,
 * copied, deleted or refused. A test describes a build with the content helpers, writes matching
 * files to disk, calls the fixture's install() or update() and then reads the folders back. Inode
 * numbers tell a move from a copy, as a rename within one file system keeps the inode. The refusal
 * tests expect a DiskAccessError that names the entry and then look for traces of the build, since
 * landings are judged for the whole build before the first file moves.
 */
#include "product_modification/ProductContentFileActions.h"

#include "content_system/RetrievedContents.h"
#include "content_system_base/ContentSystemErrors.h"
#include "file_system/FileSystemErrors.h"
#include "fundamentals/PauseSignal.h"
#include "operating_system/FileLocker.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReport.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "product_modification/tests/ProductOperationsTestSupport.h"
#include "service_library/LogCapture.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "test_support/ManualClock.h"
#include "test_support/OpenFilesLimitChild.h"
#include "test_support/TemporaryDirectory.h"

#include <Poco/Path.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tolvan::product_modification {
namespace {

namespace fs = std::filesystem;
using content_system::RetrievedContents;
using content_system_base::DiskAccessError;
using content_system_base::InstallFileAttributes;
using fundamentals::ProductId;
using test_support::readFileContents;
using test_support::writeFileContents;
using testing_support::contentsOf;
using testing_support::gameFile;
using testing_support::inodeOf;

// GoogleTest builds a new fixture for each test, so tests share no folders. The rows of a table
// inside one test do share them, which is why those loops clear the folders themselves.
class ProductContentFileActionsTest : public ::testing::Test {
protected:
    Poco::Path path(const fs::path& value) const { return Poco::Path(value.string()); }

    // The download root is a parameter because it may be the game folder itself, as when files
    // were downloaded in place; passing m_download gives a separate folder that is deleted
    // afterwards.
    void install(const fs::path& downloadRoot, const content_system::ProductContents& files)
    {
        m_actions.executeInstall(path(downloadRoot), path(m_game), path(m_support), path(m_extras), files, m_locker,
                                 fundamentals::PauseSignal::nonPauseable_);
    }

    // Compares the installed contents with the retrieved target. With repair set, files are not
    // relocated to their new names, but those the target no longer lists are still deleted.
    void update(const RetrievedContents& retrieved, const content_system::ProductContents& installed, bool repair)
    {
        m_actions.executeUpdate(path(m_download), path(m_game), path(m_support), path(m_extras), retrieved, installed,
                                m_locker, fundamentals::PauseSignal::nonPauseable_, repair);
    }

    test_support::TemporaryDirectory m_folder;
    const fs::path m_game = m_folder / "Games" / "G";
    const fs::path m_support = m_folder / "support";
    const fs::path m_extras = m_folder / "extras";
    const fs::path m_download = m_folder / "update";
    // A sibling of the game, support and extras folders, so below none of the roots; tests use it
    // to see whether anything has got out.
    const fs::path m_outside = m_folder / "outside";
    service_message_interchange::ClientServiceInterface m_clientService;
    ProductContentFileActions m_actions{m_clientService};
    operating_system::FileLocker m_locker;
};

TEST_F(ProductContentFileActionsTest, InstallIntoTheDownloadRootMovesEveryKindInPlace)
{
    auto files = contentsOf("1");
    files.addBaseContent(gameFile("bin/game", "m1", InstallFileAttributes::Executable));
    files.addBaseContent(testing_support::supportFile("support/readme", "m2"));
    files.addBaseContent(std::make_unique<content_system_base::Directory>("saves"));
    // The container's file is expected to vanish and not to be placed, yet it counts as an entry
    // in the progress.
    files.addBaseContent(
        std::make_unique<content_system_base::SmallFilesContainer>("sfcmd5", fundamentals::nullOpt, false));
    files.addBaseContent(std::make_unique<content_system_base::ExtraFile>("manual.pdf", "m3", fundamentals::nullOpt));
    files.addDlcContent(ProductId("5"), testing_support::supportFile("dlc.txt", "m4"));
    // The target is read from the link's own folder, so bin/current leads to bin/game.
    files.addDlcContent(ProductId("5"), std::make_unique<content_system_base::SymbolicLink>("bin/current", "game"));
    writeFileContents(m_game / "bin/game", "#!/bin/sh\n");
    // In the download, support files lie below __support and the id of their product: 1 for the
    // base content and 5 for the DLC.
    writeFileContents(m_game / "__support/1/support/readme", "readme");
    writeFileContents(m_game / "__support/5/dlc.txt", "dlc");
    writeFileContents(m_game / "sfcmd5", "container");
    writeFileContents(m_game / "manual.pdf", "pdf");
    // Taken before the install; the same numbers afterwards prove that the files were renamed and
    // not copied.
    const ino_t game = inodeOf(m_game / "bin/game");
    const ino_t readme = inodeOf(m_game / "__support/1/support/readme");
    testing_support::ProgressRecorder progress(m_actions);

    install(m_game, files);

    EXPECT_EQ(inodeOf(m_game / "bin/game"), game);
    EXPECT_EQ(fs::status(m_game / "bin/game").permissions() & fs::perms::others_exec, fs::perms::others_exec);
    EXPECT_EQ(inodeOf(m_support / "1/support/readme"), readme);
    EXPECT_EQ(readFileContents(m_support / "5/dlc.txt"), "dlc");
    // Extras go straight into their folder, while support files get a folder per product id.
    EXPECT_EQ(readFileContents(m_extras / "manual.pdf"), "pdf");
    EXPECT_TRUE(fs::is_directory(m_game / "saves"));
    EXPECT_FALSE(fs::exists(m_game / "sfcmd5"));
    // The DLC's link lies under the installation path, not under its support folder.
    EXPECT_EQ(fs::read_symlink(m_game / "bin/current"), "game");
    // The download root is deleted after an install from another folder; here it is the game
    // folder and has to stay.
    EXPECT_TRUE(fs::is_directory(m_game));
    // Seven entries give eight updates: one for each entry and a closing one. The folder, the
    // container and the link count like files, so the first update is 1/7.
    ASSERT_EQ(progress.updates.size(), files.filesCount() + 1);
    EXPECT_EQ(progress.updates.front().phase, scheduling::ProductOperationPhase::MovingFiles);
    EXPECT_FLOAT_EQ(progress.updates.front().downloadProgress, 1.0F / 7);
    EXPECT_EQ(progress.updates.back(),
              (content_system::ProgressUpdate{scheduling::ProductOperationPhase::MovingFiles, 1.0F, 0, 0}));
}

TEST_F(ProductContentFileActionsTest, InstallFromAnotherFolderDeletesThatFolder)
{
    auto files = contentsOf("1");
    files.addBaseContent(gameFile("data/a.bin", "m1"));
    writeFileContents(m_download / "data/a.bin", "a");
    // Read while the file is still in the download folder, as the path is gone after the install.
    const ino_t moved = inodeOf(m_download / "data/a.bin");
    install(m_download, files);
    EXPECT_EQ(inodeOf(m_game / "data/a.bin"), moved);
    EXPECT_FALSE(fs::exists(m_download));
}

// A build of 5,000 folders, each with one file, placed from the download folder under a soft limit
// of 1,024 open files (a user's shell): every file reaches its place.
TEST_F(ProductContentFileActionsTest, ABuildOfManyFoldersIsPlacedUnderALowLimitOfOpenFiles)
{
    // Each file has a folder of its own, so a placement that kept one folder open per file would
    // need about five times the limit of 1,024.
    constexpr int count = 5000;
    auto files = contentsOf("1");
    for (int index = 0; index < count; ++index) {
        const std::string name = "levels/" + std::to_string(index) + "/data.bin";
        files.addBaseContent(gameFile(name, "m" + std::to_string(index)));
        writeFileContents(m_download / name, std::to_string(index));
    }
    // The downloads are written before the limit applies, so it bears on the placement alone. The
    // zero is returned only if install() does not throw.
    const int result = test_support::runWithOpenFilesLimit(1024, [&] {
        install(m_download, files);
        return 0;
    });
    ASSERT_EQ(result, 0);
    for (int index = 0; index < count; ++index) {
        ASSERT_EQ(readFileContents(m_game / "levels" / std::to_string(index) / "data.bin"), std::to_string(index));
    }
    EXPECT_FALSE(fs::exists(m_download));
}

TEST_F(ProductContentFileActionsTest, ALinkThatCannotBeMadeIsReportedAsADiskAccessError)
{
    test_support::ManualSteadyClock clock;
    // The reporter and the sender are shared by the whole process, so both replacements have to be
    // undone at the end of the test. The clock set here is a local, and the reporter would
    // otherwise keep a pointer to it after it is gone.
    problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(&clock);
    const auto reports = std::make_shared<problem_reports::RecordingProblemReportTransport>();
    problem_reports::ProblemReportSender::instance().setTransportForTesting(reports);
    auto files = contentsOf("1");
    files.addBaseContent(std::make_unique<content_system_base::SymbolicLink>("bin/current", "game"));
    // A plain file holds the link's name, so creating the link fails.
    writeFileContents(m_game / "bin/current", "a file in the way");
    try {
        install(m_game, files);
        ADD_FAILURE() << "the link was made";
    } catch (const DiskAccessError& error) {
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the message begins with the prefix.
        EXPECT_EQ(error.message().rfind("Exception ", 0), 0U) << error.message();
        EXPECT_NE(error.message().find(" while installing file bin/current at location " + m_game.string()),
                  std::string::npos)
            << error.message();
    }
    const std::vector<problem_reports::LegacyProblemReport> expected{problem_reports::LegacyProblemReport(
        "Failed-Creating-Symbolic-Link", {{"fileName", "bin/current"}, {"version", "77"}, {"language", "English"}})};
    // Comparing the whole list also rules out a second report for the same failure.
    EXPECT_EQ(reports->reports(), expected);
    // The failed link must not have replaced or emptied the file that stood there.
    EXPECT_EQ(readFileContents(m_game / "bin/current"), "a file in the way");
    // The checks above are EXPECTs, which do not return early, so the shared objects are restored
    // even when one of them fails.
    problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
    problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
}

// Installed: "a", "old/x", "moved", "stale". Target: "a" at three places and "moved" renamed.
struct UpdateBuilds {
    // The second argument of gameFile ties entries of the two builds together: "M" and "N" occur
    // in both, so their files can be reused under new names, while "X" and "S" are missing from
    // the target and their files have to go.
    UpdateBuilds()
    {
        installed.addBaseContent(gameFile("a", "M"));
        installed.addBaseContent(gameFile("old/x", "X"));
        installed.addBaseContent(gameFile("moved", "N"));
        installed.addBaseContent(gameFile("stale", "S"));
        // The name a exists already and stays where it is; b and c have to be made as copies of
        // it.
        for (const char* name : {"a", "b", "c"}) {
            retrieved.targetContents.addBaseContent(gameFile(name, "M"));
        }
        retrieved.targetContents.addBaseContent(gameFile("renamed", "N"));
    }

    // Writes the files the installed contents describe. Nothing is written for b, c and renamed,
    // so an update can get them only from these.
    static void writeInstalled(const fs::path& game)
    {
        writeFileContents(game / "a", "content a");
        writeFileContents(game / "old/x", "x");
        writeFileContents(game / "moved", "n");
        writeFileContents(game / "stale", "s");
    }

    // These initialisers run before the constructor's body, which then adds the entries. In
    // retrieved it fills just targetContents, so no file is listed as downloaded.
    content_system::ProductContents installed = contentsOf("1");
    RetrievedContents retrieved{contentsOf("1"), contentsOf("1"), {}};
};

TEST_F(ProductContentFileActionsTest, UpdateCopiesMovesAndDeletesWhatTheBuildDropped)
{
    const UpdateBuilds builds;
    builds.writeInstalled(m_game);
    // The folder is created empty so that the last check, that the update deletes it, has
    // something to prove.
    fs::create_directories(m_download);
    const ino_t a = inodeOf(m_game / "a");
    const ino_t moved = inodeOf(m_game / "moved");

    update(builds.retrieved, builds.installed, false);

    EXPECT_EQ(inodeOf(m_game / "a"), a);
    for (const char* copy : {"b", "c"}) {
        EXPECT_EQ(readFileContents(m_game / copy), "content a") << copy;
        // A hard link would have the same bytes but also the same inode; a different number shows
        // an independent copy.
        EXPECT_NE(inodeOf(m_game / copy), a) << copy;
    }
    EXPECT_EQ(inodeOf(m_game / "renamed"), moved);
    // The folder old goes along with its one file. The names ending in .relocated are checked so
    // that no intermediate file stays behind after a relocation.
    for (const char* gone : {"moved", "stale", "old/x", "old", "b.relocated", "c.relocated", "renamed.relocated"}) {
        EXPECT_FALSE(fs::exists(m_game / gone)) << gone;
    }
    EXPECT_TRUE(fs::is_directory(m_game));
    EXPECT_FALSE(fs::exists(m_download));
}

TEST_F(ProductContentFileActionsTest, RepairRelocatesNothingButDeletesUnneededFiles)
{
    const UpdateBuilds builds;
    builds.writeInstalled(m_game);
    update(builds.retrieved, builds.installed, true);
    EXPECT_TRUE(fs::exists(m_game / "a"));
    // The entry moved is deleted although the target has the same content under the name renamed:
    // a repair does not carry it over, so neither name is left.
    for (const char* absent : {"b", "c", "renamed", "moved", "stale", "old"}) {
        EXPECT_FALSE(fs::exists(m_game / absent)) << absent;
    }
}

TEST_F(ProductContentFileActionsTest, EmptiedParentsGoUpToButNotIncludingTheirRoot)
{
    auto installed = contentsOf("1");
    installed.addBaseContent(gameFile("deep/er/x", "X"));
    installed.addBaseContent(gameFile("kept/y", "Y"));
    // The target keeps this file, so its folder has to survive the deletion of kept/y beside it.
    installed.addBaseContent(gameFile("kept/z", "Z"));
    installed.addBaseContent(testing_support::supportFile("s/readme", "R"));
    RetrievedContents retrieved{contentsOf("1"), contentsOf("1"), {}};
    retrieved.targetContents.addBaseContent(gameFile("kept/z", "Z"));
    writeFileContents(m_game / "deep/er/x", "x");
    writeFileContents(m_game / "kept/y", "y");
    writeFileContents(m_game / "kept/z", "z");
    writeFileContents(m_support / "1/s/readme", "r");
    update(retrieved, installed, false);
    // Deleting deep/er/x empties er and then deep, and both go. The climb ends at the game folder,
    // which stays although it is the next parent.
    EXPECT_FALSE(fs::exists(m_game / "deep"));
    EXPECT_TRUE(fs::exists(m_game / "kept/z"));
    EXPECT_FALSE(fs::exists(m_game / "kept/y"));
    // The support file was the last one of product 1, so s and then 1 are removed, while the
    // support folder itself remains.
    EXPECT_FALSE(fs::exists(m_support / "1"));
    EXPECT_TRUE(fs::is_directory(m_game));
    EXPECT_TRUE(fs::is_directory(m_support));
}

TEST_F(ProductContentFileActionsTest, LinksInsideTheGameStillLeadFilesToTheirPlace)
{
    auto files = contentsOf("1");
    // The folder and the link have to be in place before the file, whose name leads through the
    // link.
    files.addBaseContent(std::make_unique<content_system_base::Directory>("Versions/A"));
    files.addBaseContent(std::make_unique<content_system_base::SymbolicLink>("Versions/Current", "A"));
    files.addBaseContent(gameFile("Versions/Current/lib", "m"));
    // In the download, Versions/Current is a real folder; it becomes a link only in the game
    // folder.
    writeFileContents(m_download / "Versions/Current/lib", "lib");
    install(m_download, files);
    EXPECT_EQ(readFileContents(m_game / "Versions/A/lib"), "lib");
    // Had the placement made a folder for the file's parent instead of following the link, the
    // link would be gone or the file would lie elsewhere.
    EXPECT_TRUE(fs::is_symlink(m_game / "Versions/Current"));
}

// A file whose name is a game's own lands among the client's own files through a link of the game's
// folders, the build's own or one already in the folder: refused before it moves, and nothing of it
// reaches the client's own place. The same names through links to game folders are placed.
TEST_F(ProductContentFileActionsTest, AFileLandingAmongTheClientsOwnThroughALinkIsRefused)
{
    struct Row {
        const char* label;
        // A link the build makes (made before the file is placed) or one planted in the game folder.
        std::string linkName;
        // Read from the folder that holds the link: for p/q, ".." is the game folder and "." is p.
        std::string linkTarget;
        bool planted;
        std::string file;
        // Where the file ends up below the game folder once the link is followed; the verdict
        // depends on this place and not on the file's name.
        fs::path landing;
        bool refused;
    };
    // The second and third rows differ only in the link's target. With "..",
    // p/q/__support/1701.build lands at __support/1701.build and is refused; with ".", it lands at
    // p/__support/1701.build and is placed.
    const std::vector<Row> rows{
        {"the build's link to Contents", "s", "Contents", false, "s/Resources/qovgame-abc.info",
         "Contents/Resources/qovgame-abc.info", true},
        {"a planted link climbing to the game folder", "p/q", "..", true, "p/q/__support/1701.build",
         "__support/1701.build", true},
        {"a planted link to its own folder", "p/q", ".", true, "p/q/__support/1701.build", "p/__support/1701.build",
         false},
        {"a planted link to the game folder's root", "q", ".", true, "q/__support/1701.build", "__support/1701.build",
         true},
        {"the build's link to a game folder", "s", "Data", false, "s/Resources/qovgame-abc.info",
         "Data/Resources/qovgame-abc.info", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        fs::remove_all(m_game);
        fs::remove_all(m_download);
        // The folders that the links of the first and last rows lead to have to exist, so that the
        // outcome depends on the landing and not on a missing folder.
        fs::create_directories(m_game / "Contents" / "Resources");
        fs::create_directories(m_game / "Data" / "Resources");
        auto files = contentsOf("1");
        // Listed ahead of the entry in question: if files moved before the whole build was judged,
        // this one would already be in the game folder.
        files.addBaseContent(gameFile("first", "f"));
        writeFileContents(m_download / "first", "first");
        // A planted link is on disk but not in the build, and its parent folder has to be made
        // first. The other kind is an entry that the install itself creates.
        if (row.planted) {
            fs::create_directories((m_game / row.linkName).parent_path());
            fs::create_directory_symlink(row.linkTarget, m_game / row.linkName);
        } else {
            files.addBaseContent(std::make_unique<content_system_base::SymbolicLink>(row.linkName, row.linkTarget));
        }
        files.addBaseContent(gameFile(row.file, "m"));
        writeFileContents(m_download / row.file, "hostile");
        // Stays empty when the install passes, which is what the rows that are not refused expect.
        std::string refusal;
        try {
            install(m_download, files);
        } catch (const DiskAccessError& error) {
            refusal = error.message();
        }
        if (row.refused) {
            EXPECT_NE(refusal.find(" while installing file " + row.file), std::string::npos) << refusal;
            EXPECT_NE(refusal.find("among the files the client keeps for itself"), std::string::npos) << refusal;
            // symlink_status does not follow the last step, so even a link that leads nowhere
            // would count as something placed.
            EXPECT_FALSE(fs::exists(fs::symlink_status(m_game / row.landing)));
            // Refused before the first move: nothing of the build is placed.
            EXPECT_FALSE(fs::exists(m_game / "first"));
        } else {
            EXPECT_EQ(refusal, "");
            EXPECT_EQ(readFileContents(m_game / row.landing), "hostile");
            EXPECT_EQ(readFileContents(m_game / "first"), "first");
        }
    }
}

// A folder that the client may not create: a global dependency's file asks the client service for
// its folders once and tries again; any other file fails at once.
TEST_F(ProductContentFileActionsTest, OnlyAGlobalDependencyRetriesAfterTheServiceSetsUpItsFolders)
{
    writeFileContents(m_download / "dx/d3d.dll", "dll");
    fs::create_directories(m_extras);
    // Mode 0711 lets another user pass through the folder but not create anything in it, so the
    // child below cannot make the game or support folder.
    fs::permissions(m_folder.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // The download stays open to everyone, so the failure can come only from the folders that have
    // to be created.
    fs::permissions(m_download, fs::perms::all);
    fs::permissions(m_download / "dx", fs::perms::all);
    fs::permissions(m_extras, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    struct Row {
        const char* executable;
        bool retried;
    };
    // The two rows differ in the executable's path alone: the one below __redist makes the
    // dependency a global one.
    for (const Row row : {Row{"__redist/dx/setup", true}, Row{"local/setup", false}}) {
        auto files = contentsOf("1");
        content_system_base::ProductContentFiles dependencyFiles;
        dependencyFiles.push_back(std::make_unique<content_system_base::DependencyFile>(
            "dx/d3d.dll", "m", fundamentals::nullOpt, fundamentals::nullOpt, InstallFileAttributes::None));
        files.addDependency(
            content_system_base::QovSuppliedDependency("DirectX", std::move(dependencyFiles), {row.executable, ""}));
        // Privileges are dropped in a child because the test process could not get them back. The
        // child reports by its exit code: 0 as expected, 2 no right to change user, 3 the wrong
        // answer on the retry, 4 another exception, 5 the install passed.
        const pid_t child = ::fork();
        if (child == 0) {
            ::alarm(30);
            // The group goes first: once the user id is no longer root's, changing the group would
            // be refused.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(2);
            }
            service_library::LogCapture capture;
            try {
                install(m_download, files);
            } catch (const file_system::DirectoryError&) {
                // Both messages have to be in the log: the first failure, and the attempt to have
                // the service set up the folders. The install still fails afterwards, so the
                // exception alone does not tell the two rows apart.
                const bool retried =
                    capture.contains("Failed to create directory for global dependency: ") &&
                    capture.contains("Skipping setting up Tolvan files and directories, because Client Service is "
                                     "not installed.");
                ::_exit(retried == row.retried ? 0 : 3);
            } catch (...) {
                ::_exit(4);
            }
            ::_exit(5);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // False when a signal ended the child, as the alarm does after 30 seconds if the install
        // hangs.
        ASSERT_TRUE(WIFEXITED(status));
        // Happens when the tests do not run as root; the skip also leaves out the second row.
        if (WEXITSTATUS(status) == 2) {
            GTEST_SKIP() << "The test cannot drop its privileges here.";
        }
        EXPECT_EQ(WEXITSTATUS(status), 0) << row.executable;
    }
    // The failed placements must leave the downloaded file where it was, with its bytes.
    EXPECT_EQ(readFileContents(m_download / "dx/d3d.dll"), "dll");
}

// Names that leave their folder, and links that lead out of the game: nothing outside changes.
TEST_F(ProductContentFileActionsTest, NothingOutsideTheRootsChanges)
{
    struct Row {
        const char* label;
        // Adds the row's entries to a build that already holds one ordinary file.
        std::function<void(content_system::ProductContents&)> entries;
        // The entry the error has to name. In the last three rows this is the entry below the
        // link, not the link that leads out.
        std::string named;
    };
    // The lambdas hold this by reference, so it has to outlive the table.
    const std::string outside = m_outside.string();
    // The first three rows leave their root by the name alone; the others use a link of the same
    // build, with a file, a folder and a link below it.
    const std::vector<Row> rows{
        {"parent name", [](auto& files) { files.addBaseContent(gameFile("../x", "m")); }, "../x"},
        {"absolute name", [&](auto& files) { files.addBaseContent(gameFile(outside + "/x", "m")); }, outside + "/x"},
        {"support name", [](auto& files) { files.addBaseContent(testing_support::supportFile("../../x", "m")); },
         "../../x"},
        {"file below a link out",
         [&](auto& files) {
             files.addBaseContent(std::make_unique<content_system_base::SymbolicLink>("a", outside));
             files.addBaseContent(gameFile("a/x", "m"));
         },
         "a/x"},
        {"folder below a link out",
         [&](auto& files) {
             files.addBaseContent(std::make_unique<content_system_base::SymbolicLink>("a", outside));
             files.addBaseContent(std::make_unique<content_system_base::Directory>("a/x"));
         },
         "a/x"},
        {"link below a link out",
         [&](auto& files) {
             files.addBaseContent(std::make_unique<content_system_base::SymbolicLink>("a", outside));
             files.addBaseContent(std::make_unique<content_system_base::SymbolicLink>("a/x", "/etc/passwd"));
         },
         "a/x"},
    };
    for (const Row& row : rows) {
        fs::remove_all(m_game);
        fs::remove_all(m_outside);
        fs::create_directories(m_outside);
        fs::create_directories(m_game);
        writeFileContents(m_download / "first", "first");
        writeFileContents(m_download / "x", "x");
        writeFileContents(m_download / "a/x", "x");
        auto files = contentsOf("1");
        files.addBaseContent(gameFile("first", "f"));
        row.entries(files);
        try {
            install(m_download, files);
            ADD_FAILURE() << row.label << ": placed";
        } catch (const DiskAccessError& error) {
            EXPECT_NE(error.message().find(" while installing file " + row.named), std::string::npos)
                << row.label << ": " << error.message();
        }
        // Where the absolute name and the entries below the link would have ended up.
        EXPECT_TRUE(fs::is_empty(m_outside)) << row.label;
        // From the support folder of product 1, ../../x climbs to this place; from the game
        // folder, ../x climbs to Games/x, checked next.
        EXPECT_FALSE(fs::exists(m_folder / "x")) << row.label;
        EXPECT_FALSE(fs::exists(m_folder / "Games/x")) << row.label;
        // A refused build must not use up its downloads, so this file has to be there still.
        EXPECT_TRUE(fs::exists(m_download / "x")) << row.label;
    }
}

// A linked folder planted in the game or the download folder after the download: no file is moved
// into or out of what it leads to, and the entry below it is named.
TEST_F(ProductContentFileActionsTest, ALinkedFolderPlantedBeforePlacementChangesNothingOutside)
{
    struct Row {
        const char* label;
        fs::path planted;
        std::string target;
    };
    // The second target is read from Games/G, the folder that holds the link: two steps up is
    // m_folder, and outside lies below it.
    const std::vector<Row> rows{
        {"game folder, absolute", m_game / "data", m_outside.string()},
        {"game folder, climbing", m_game / "data", "../../outside"},
        {"download folder, absolute", m_download / "data", m_outside.string()},
    };
    for (const Row& row : rows) {
        fs::remove_all(m_game);
        fs::remove_all(m_download);
        fs::remove_all(m_outside);
        // The same file name as the entry has. Through a link in the game folder it would be
        // overwritten, and through one in the download folder it would be taken as the source.
        writeFileContents(m_outside / "a.bin", "outside");
        writeFileContents(m_download / "first", "first");
        // With the link in the download folder, data cannot also be a real folder there, so no
        // download is written and the game folder is created instead.
        if (row.planted.parent_path() == m_download) {
            fs::create_directories(m_game);
        } else {
            writeFileContents(m_download / "data/a.bin", "downloaded");
        }
        fs::create_directories(row.planted.parent_path());
        fs::create_directory_symlink(row.target, row.planted);
        auto files = contentsOf("1");
        files.addBaseContent(gameFile("first", "f"));
        files.addBaseContent(gameFile("data/a.bin", "m"));
        try {
            install(m_download, files);
            ADD_FAILURE() << row.label << ": placed";
        } catch (const DiskAccessError& error) {
            EXPECT_NE(error.message().find(" while installing file data/a.bin"), std::string::npos)
                << row.label << ": " << error.message();
        }
        EXPECT_EQ(readFileContents(m_outside / "a.bin"), "outside") << row.label;
        // One entry means that nothing was added beside the original file, whose bytes are checked
        // above.
        EXPECT_EQ(std::distance(fs::directory_iterator(m_outside), fs::directory_iterator()), 1) << row.label;
        // The refusal comes before the first move: the build's other files wait where they were.
        EXPECT_FALSE(fs::exists(m_game / "first")) << row.label;
        EXPECT_EQ(readFileContents(m_download / "first"), "first") << row.label;
    }
}

// An update with an entry that lands outside the game or among the client's own files is refused
// before anything changes: the installed files stay as they were, and nothing of the update (its
// links, its new files, the refused entry) is in the game folder.
TEST_F(ProductContentFileActionsTest, AHostileUpdateRefusedAtPlacementLeavesNothingOfItInTheGame)
{
    struct Row {
        const char* label;
        std::function<void(content_system::ProductContents&)> entries;
        // The entry that the error has to name; it is also the path below the download folder to
        // which its file is written.
        std::string refused;
        // What must not turn up in the game folder. In the first row this is the update's own
        // link, since its file would land outside the game.
        fs::path landing;
    };
    const std::string outside = m_outside.string();
    const std::vector<Row> rows{
        {"a file below the update's own link to an absolute place",
         [&](auto& files) {
             files.addBaseContent(std::make_unique<content_system_base::SymbolicLink>("abs", outside));
             files.addBaseContent(gameFile("abs/escape-link-abs.txt", "m"));
         },
         "abs/escape-link-abs.txt", "abs"},
        {"a file below a link of the game folder climbing to its root",
         [](auto& files) { files.addBaseContent(gameFile("p/q/__support/1701.build", "m")); },
         "p/q/__support/1701.build", "__support/1701.build"},
        {"a file below the update's link made through another of its links",
         [this](auto& files) {
             // This row writes its extra download itself, which works because the entries are
             // added after the loop has cleared the folders.
             files.addBaseContent(gameFile("Contents/game.bin", "c"));
             writeFileContents(m_download / "Contents" / "game.bin", "game");
             files.addBaseContent(std::make_unique<content_system_base::SymbolicLink>("s", "Contents"));
             // s leads to Contents, so this link would be made at Contents/t. From there
             // ../__support is the game's own __support folder, and s/t/1701.build would land at
             // __support/1701.build.
             files.addBaseContent(std::make_unique<content_system_base::SymbolicLink>("s/t", "../__support"));
             files.addBaseContent(gameFile("s/t/1701.build", "m"));
         },
         "s/t/1701.build", "__support/1701.build"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        fs::remove_all(m_game);
        fs::remove_all(m_download);
        fs::remove_all(m_outside);
        fs::create_directories(m_outside);
        writeFileContents(m_game / "first", "old");
        fs::create_directories(m_game / "p");
        // Planted for every row, though only the second has an entry that goes through it.
        fs::create_directory_symlink("..", m_game / "p" / "q");
        auto installed = contentsOf("1");
        installed.addBaseContent(gameFile("first", "o"));
        auto target = contentsOf("1", "v2");
        target.addBaseContent(gameFile("first", "n"));
        target.addBaseContent(gameFile("new.bin", "b"));
        row.entries(target);
        // The same contents serve as the target and as what was retrieved, so the update's files
        // count as newly downloaded ones.
        const RetrievedContents retrieved{target, target, {}};
        writeFileContents(m_download / "first", "new");
        writeFileContents(m_download / "new.bin", "new");
        writeFileContents(m_download / row.refused, "hostile");
        std::string refusal;
        try {
            update(retrieved, installed, false);
        } catch (const DiskAccessError& error) {
            refusal = error.message();
        }
        EXPECT_NE(refusal.find(" while installing file " + row.refused), std::string::npos) << refusal;
        // The update has a newer file under this name, so the old bytes show that replacing had
        // not begun.
        EXPECT_EQ(readFileContents(m_game / "first"), "old");
        EXPECT_FALSE(fs::exists(fs::symlink_status(m_game / "new.bin")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(m_game / row.landing)));
        // Not even the empty folder may be made on the way to the refused entry.
        EXPECT_FALSE(fs::exists(fs::symlink_status(m_game / "__support")));
        EXPECT_TRUE(fs::is_empty(m_outside));
    }
}

TEST_F(ProductContentFileActionsTest, UpdateNeverTouchesWhatLiesOutsideTheGame)
{
    writeFileContents(m_outside / "victim", "keep");
    writeFileContents(m_folder / "Games/y", "keep");
    fs::create_directories(m_game);
    // A link inside the game that leads out of it; the second and third parts of the test go
    // through it.
    fs::create_directory_symlink(m_outside, m_game / "lnk");
    service_library::LogCapture capture;

    // A stored row that leaves the game: refused before anything changes.
    auto installed = contentsOf("1");
    installed.addBaseContent(gameFile("stale", "S"));
    // From the game folder this name leads to Games/y, which was written above.
    installed.addBaseContent(gameFile("../y", "Y"));
    writeFileContents(m_game / "stale", "s");
    // The target lists nothing, so every installed file counts as unneeded and would be deleted.
    RetrievedContents retrieved{contentsOf("1"), contentsOf("1"), {}};
    EXPECT_THROW(update(retrieved, installed, false), DiskAccessError);
    // stale is listed before the refused row, so its survival shows that the whole list is judged
    // before the first deletion.
    EXPECT_TRUE(fs::exists(m_game / "stale"));

    // An unneeded file behind a link that leads out of the game stays; the update goes on.
    auto linked = contentsOf("1");
    linked.addBaseContent(gameFile("lnk/victim", "V"));
    linked.addBaseContent(gameFile("stale", "S"));
    update(retrieved, linked, false);
    // This entry comes after the one that could not be removed, so its deletion shows that the
    // loop carried on.
    EXPECT_FALSE(fs::exists(m_game / "stale"));
    EXPECT_EQ(readFileContents(m_outside / "victim"), "keep");
    EXPECT_EQ(readFileContents(m_folder / "Games/y"), "keep");
    // The skipped file leaves a trace in the log, since the update itself reports no error.
    EXPECT_TRUE(capture.contains("Failed to remove file, '" + (m_game / "lnk/victim").string() + "', during update."));

    // A relocation whose source or target goes through the link is refused.
    auto relocating = contentsOf("1");
    relocating.addBaseContent(gameFile("lnk/victim", "V"));
    RetrievedContents moving{contentsOf("1"), contentsOf("1"), {}};
    // The target wants the content "V" under a new name, and the installed file that has it lies
    // behind the link. Relocating it would move victim out of the outside folder.
    moving.targetContents.addBaseContent(gameFile("taken", "V"));
    EXPECT_THROW(update(moving, relocating, false), DiskAccessError);
    EXPECT_EQ(readFileContents(m_outside / "victim"), "keep");
    // The refusal comes before any copy, so the new name does not appear in the game folder
    // either.
    EXPECT_FALSE(fs::exists(m_game / "taken"));
}

}  // namespace
}  // namespace tolvan::product_modification
