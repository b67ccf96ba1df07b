/*
 * Checks that files placed in parallel runs end up as they would when placed one by one. The
 * PlacementOrderTest cases hand in-memory plans and entries to the judgement functions, which say
 * whether names meet, how the list splits into runs and which kinds of entry may join one. The
 * PlacementSideBySideTest cases write real download trees into a temporary folder, run
 * executeInstall over them and read back the folders, locks and progress. Two of the large
 * installs first assert that their ways are plain, because a fallback to one by one would give the
 * same files and leave the parallel path untested.
 */
#include "fundamentals/PauseSignal.h"
#include "operating_system/FileLocker.h"
#include "product_modification/ProductContentFileActions.h"
#include "product_modification/internals/ContainedPaths.h"
#include "product_modification/internals/PlacementLandings.h"
#include "product_modification/internals/PlacementOrder.h"
#include "product_modification/internals/ProductPaths.h"
#include "product_modification/tests/ProductOperationsTestSupport.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "test_support/OpenFilesLimitChild.h"
#include "test_support/TemporaryDirectory.h"

#include <Poco/Path.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace tolvan::product_modification {
namespace internals {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PlacementRun. The end is exclusive: {0, 4, true} prints as "[0, 4) side by side".
void PrintTo(const PlacementRun& run, std::ostream* out)
{
    *out << "[" << run.begin << ", " << run.end << (run.sideBySide ? ") side by side" : ") one by one");
}

}  // namespace internals

namespace {

namespace fs = std::filesystem;
using content_system_base::InstallFileAttributes;
using fundamentals::ProductId;
using internals::FilePlacement;
using internals::LandingWays;
using internals::PlacementRun;
using test_support::readFileContents;
using test_support::writeFileContents;
using testing_support::contentsOf;
using testing_support::gameFile;

// Placements of files below /g (the game), /g/__support (its support files) and /d (the download).
FilePlacement placed(const std::string& name, const std::string& source = {})
{
    // The fields are destination, root and source. placed("a/1") gives /g/a/1 below /g from
    // /d/a/1, and placed("a/1", "/d/other") changes the source alone. An empty source stands for
    // the default one.
    return {"/g/" + name, "/g", source.empty() ? "/d/" + name : source};
}

// One list of plans with the expected verdict; meet is true where the plans may not run in
// parallel.
struct MeetingCase {
    const char* what;
    std::vector<FilePlacement> plans;
    bool meet;
};

// The verdict has to err towards true. Besides names that are equal or lie below one another, it
// covers names that a file system might treat as equal: "Data/File" and "data/file" differ in
// bytes but are one file on a volume that ignores case. Non-ASCII letters, a trailing dot and a
// tilde count as meeting even when the other plan's name is plainly different.
TEST(PlacementOrderTest, NamesMeetWhereOnePlacementCouldChangeAnother)
{
    const std::vector<MeetingCase> cases{
        {"distinct names in shared folders", {placed("a/1"), placed("a/2"), placed("b/1")}, false},
        {"a file placed where it lies", {{"/g/a/1", "/g", "/g/a/1"}, {"/g/a/2", "/g", "/g/a/2"}}, false},
        {"one destination twice", {placed("a/1"), placed("a/1", "/d/other")}, true},
        {"one destination in two cases", {placed("Data/File"), placed("data/file", "/d/other")}, true},
        {"a file that is the folder of another", {placed("a/b/c"), placed("a/b", "/d/x")}, true},
        {"a file that is the folder of another's download", {placed("x", "/d/a"), placed("y", "/d/a/b")}, true},
        {"a source that is another's destination", {{"/g/a", "/g", "/g/b"}, {"/g/b", "/g", "/d/b"}}, true},
        {"one name with empty and dot steps", {placed("a//b", "/d/1"), placed("a/./b", "/d/2")}, true},
        {"a game file that is the support folder of others",
         {placed("__support", "/d/s"), {"/g/__support/1/readme", "/g/__support/1", "/d/__support/1/readme"}},
         true},
        {"names below no root of the run", {{"/elsewhere/a", "/g", "/d/a"}}, true},
        {"a name that is not plain ASCII", {placed("a/\xc3\xa9"), placed("a/e")}, true},
        {"a step ending in a dot", {placed("a./b"), placed("c")}, true},
        {"a step with a tilde", {placed("LONGFI~1/b"), placed("c")}, true},
        {"plain names below a root that is not plain ASCII",
         {{"/h\xc3\xa9/g/a", "/h\xc3\xa9/g", "/h\xc3\xa9/d/a"}, {"/h\xc3\xa9/g/b", "/h\xc3\xa9/g", "/h\xc3\xa9/d/b"}},
         false},
    };
    for (const MeetingCase& entry : cases) {
        // One flag per plan, in the same order; 1 says that the entry puts something at its
        // destination, so here every plan counts.
        const std::vector<char> named(entry.plans.size(), 1);
        // The roots include the two below /h\xc3\xa9, so in the last row the non-ASCII letters
        // belong to the root and the names below it are just "a" and "b". /elsewhere is below none
        // of the roots, which is what makes that row meet.
        EXPECT_EQ(internals::placementNamesMeet(entry.plans, named,
                                                {"/d", "/g", "/g/__support", "/h\xc3\xa9/d", "/h\xc3\xa9/g"}),
                  entry.meet)
            << entry.what;
    }
    // Only the entries that put something at their name count (a folder of the build is the
    // folder of its files).
    EXPECT_FALSE(internals::placementNamesMeet({placed("a/b/c"), placed("a/b", "/d/x")}, {1, 0}, {"/d", "/g"}));
}

// Entries split into half-open runs that cover the list without gaps. A stretch goes side by side
// when its entries are flagged for it, it is at least as long as the least, the ways are plain and
// no names meet.
TEST(PlacementOrderTest, OnlyLongRunsOfFilesOnPlainWaysThatCannotMeetGoSideBySide)
{
    std::vector<FilePlacement> plans;
    for (int index = 0; index < 10; ++index) {
        plans.push_back(placed("f/" + std::to_string(index)));
    }
    // Flags saying which entries may go side by side, one per plan; in this vector all ten may.
    const std::vector<char> files(10, 1);
    // Clearing entry 4 splits the ten into 0 to 3, which is four entries, and 5 to 9, which is
    // five. A least of 4 therefore admits both stretches and a least of 5 admits the second alone.
    std::vector<char> linkAtFour = files;
    linkAtFour[4] = 0;
    std::vector<FilePlacement> meeting = plans;
    // Entry 8 now has the destination of entry 1, /g/f/1, from another source. This one pair is
    // enough to put the whole list one by one.
    meeting[8] = placed("f/1", "/d/other");
    // A file placed one by one before the runs stands where a folder of theirs goes.
    std::vector<FilePlacement> inTheWay = plans;
    // Entry 4 becomes a file at /g/f, the folder the other nine need. It is used with linkAtFour,
    // so it is itself outside the parallel stretches, yet its name still has to be compared with
    // theirs.
    inTheWay[4] = placed("f", "/d/f-file");
    struct Case {
        const char* what;
        // A reference to one of the vectors above, which outlive the table. A row built from a
        // temporary would be left with a dangling reference.
        const std::vector<FilePlacement>& plans;
        const std::vector<char>& sideBySide;
        LandingWays ways;
        // The shortest stretch that goes side by side; a stretch of exactly this length qualifies,
        // as [0, 4) does with a least of 4.
        std::size_t least;
        std::vector<PlacementRun> runs;
    };
    // With linkAtFour and a least of 5, the four entries before the link are too few, so they
    // merge with it into [0, 5) one by one, while [5, 10) still qualifies. When names meet or the
    // ways are not plain, the result is one run over everything instead of several short ones.
    const std::vector<Case> cases{
        {"a long run", plans, files, LandingWays::Plain, 4, {{0, 10, true}}},
        {"a run shorter than the least", plans, files, LandingWays::Plain, 11, {{0, 10, false}}},
        {"ways that are not plain", plans, files, LandingWays::NotPlain, 4, {{0, 10, false}}},
        {"an entry of another kind between two runs",
         plans,
         linkAtFour,
         LandingWays::Plain,
         4,
         {{0, 4, true}, {4, 5, false}, {5, 10, true}}},
        {"a short run after another kind joins it",
         plans,
         linkAtFour,
         LandingWays::Plain,
         5,
         {{0, 5, false}, {5, 10, true}}},
        {"names that meet", meeting, files, LandingWays::Plain, 4, {{0, 10, false}}},
        {"a name one by one in the way of a run's folder",
         inTheWay,
         linkAtFour,
         LandingWays::Plain,
         4,
         {{0, 10, false}}},
    };
    for (const Case& entry : cases) {
        // Every entry counts as standing at its name, also the one that linkAtFour keeps out of
        // the parallel stretches.
        const std::vector<char> named(entry.plans.size(), 1);
        EXPECT_EQ(internals::placementRuns(entry.plans, entry.sideBySide, named, entry.ways, {"/d", "/g"}, entry.least),
                  entry.runs)
            << entry.what;
    }
}

// Only files whose ways the judgement walks go side by side; every kind but a folder has a name.
TEST(PlacementOrderTest, OnlyTheGamesOwnFilesInTheGameFolderGoSideBySide)
{
    using namespace content_system_base;
    struct Case {
        const char* what;
        // Shared ownership lets the rows be copied out of the initializer list, which a unique_ptr
        // would not allow.
        std::shared_ptr<ProductContentFile> file;
        bool ofADependency;
        bool inTheGameFolder;
        bool sideBySide;
        bool named;
    };
    // The first three rows use the same game file and change one flag at a time, so each flag is
    // shown to rule out side by side by itself. The other kinds are ruled out with both flags in
    // their favour.
    const std::vector<Case> cases{
        {"a game file", gameFile("a", "m"), false, true, true, true},
        {"a game file of a dependency", gameFile("a", "m"), true, true, false, true},
        {"a game file elsewhere", gameFile("a", "m"), false, false, false, true},
        {"a support file", testing_support::supportFile("a", "m"), false, true, false, true},
        {"a dependency file",
         std::make_shared<DependencyFile>("a", "m", fundamentals::nullOpt, fundamentals::nullOpt,
                                          InstallFileAttributes::None),
         false, true, false, true},
        {"a link", std::make_shared<SymbolicLink>("a", "b"), false, true, false, true},
        {"a folder", std::make_shared<Directory>("a"), false, true, false, false},
        {"an extra", std::make_shared<ExtraFile>("a", "m", fundamentals::nullOpt), false, true, false, true},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(internals::placedSideBySide(*entry.file, entry.ofADependency, entry.inTheGameFolder),
                  entry.sideBySide)
            << entry.what;
        // This answer depends on the entry's kind alone, so the three game file rows expect the
        // same value whatever their flags are.
        EXPECT_EQ(internals::placesAtItsName(*entry.file), entry.named) << entry.what;
    }
}

// The fixture gives a test its own folders, locker and actions. The folder members are only path
// values: nothing exists below m_folder until a test or a placement creates it.
class PlacementSideBySideTest : public ::testing::Test {
protected:
    Poco::Path path(const fs::path& value) const { return Poco::Path(value.string()); }

    void install(const content_system::ProductContents& files)
    {
        m_actions.executeInstall(path(m_download), path(m_game), path(m_support), path(m_extras), files, m_locker,
                                 fundamentals::PauseSignal::nonPauseable_);
    }

    // The same four folders in the same order as install() passes them, so that the judgement
    // looks at what the placement will use.
    internals::PlacementFolders folders() const
    {
        return {m_download.string(), m_game.string(), m_support.string(), m_extras.string()};
    }

    // Judges the build against the folders as they are on disk now. Call it before install(),
    // which changes those folders and empties the download. The roots it fills in are dropped,
    // since the tests need only the returned ways.
    LandingWays waysOf(const content_system::ProductContents& files)
    {
        internals::PlacementRoots roots;
        return internals::refuseUnsafeLandings(folders(), files, files, roots);
    }

    // Members are built in the order they are declared: the paths below need m_folder, and
    // m_actions needs m_clientService.
    test_support::TemporaryDirectory m_folder;
    const fs::path m_game = m_folder / "Games" / "G";
    const fs::path m_support = m_folder / "support";
    const fs::path m_extras = m_folder / "extras";
    const fs::path m_download = m_folder / "download";
    service_message_interchange::ClientServiceInterface m_clientService;
    ProductContentFileActions m_actions{m_clientService};
    operating_system::FileLocker m_locker;
};

// A build of 3,000 files in 600 folders (programs among them, locked while they wait), with a DLC's
// files among them and support files at its end: each lands at its place with its bytes and flags,
// the locks are let go, and the progress is one event per file, rising in the build's order.
TEST_F(PlacementSideBySideTest, ManyFilesArePlacedSideBySideAsOneByOne)
{
    constexpr int count = 3000;
    auto files = contentsOf("1");
    std::vector<fs::path> programs;
    for (int index = 0; index < count; ++index) {
        // Five files share a folder, so file 12 is data/2/file-12 and the 3,000 files fill 600
        // folders.
        const std::string name = "data/" + std::to_string(index / 5) + "/file-" + std::to_string(index);
        // Numbers 7, 107 and so on up to 2407 give 25 programs. They end in 7, so they do not fall
        // into the DLC branch below, which takes numbers ending in 4.
        const bool program = index % 100 == 7 && index < 2500;
        // The bytes contain the file's own number, so a file that lands at another's place shows
        // up in the comparison.
        const std::string bytes = program ? "#!/bin/sh\necho " + std::to_string(index) + "\n" : std::to_string(index);
        if (index >= 2500) {
            files.addBaseContent(testing_support::supportFile(name, "m" + std::to_string(index)));
            // Support files are downloaded below __support and the product's id, and land below
            // the support folder and the same id.
            writeFileContents(m_download / "__support" / "1" / name, bytes);
        } else if (index % 10 == 4) {
            // One in ten of the first 2,500 files belongs to the DLC. It shares the download and
            // game folders with the base files, so the owner changes again and again within the
            // build.
            files.addDlcContent(ProductId("2"), gameFile(name, "m" + std::to_string(index)));
            writeFileContents(m_download / name, bytes);
        } else {
            files.addBaseContent(gameFile(name, "m" + std::to_string(index),
                                          program ? InstallFileAttributes::Executable : InstallFileAttributes::None));
            writeFileContents(m_download / name, bytes);
            if (program) {
                // Mode 0700 leaves out execution by others, so finding that bit after the install
                // shows that the placement set it.
                fs::permissions(m_download / name, fs::perms::owner_all);
                programs.push_back(m_download / name);
            }
        }
    }
    lockDownloadedFiles(path(m_download), m_locker, files);
    // Without this, the check that no locks remain could pass because none had been taken.
    ASSERT_TRUE(m_locker.isLocked(programs.front().string()));
    // On ways that are not plain the files would go one by one, and the rest of the test would say
    // nothing about parallel runs.
    ASSERT_EQ(waysOf(files), LandingWays::Plain);
    // The recorder has to be attached before the install, or the first updates are lost.
    testing_support::ProgressRecorder progress(m_actions);

    install(files);

    for (int index = 0; index < count; ++index) {
        const std::string name = "data/" + std::to_string(index / 5) + "/file-" + std::to_string(index);
        const fs::path at = index >= 2500 ? m_support / "1" / name : m_game / name;
        const std::string bytes = index % 100 == 7 && index < 2500 ? "#!/bin/sh\necho " + std::to_string(index) + "\n"
                                                                   : std::to_string(index);
        ASSERT_EQ(readFileContents(at), bytes) << name;
        if (index % 100 == 7 && index < 2500) {
            EXPECT_EQ(fs::status(at).permissions() & fs::perms::others_exec, fs::perms::others_exec) << name;
        }
    }
    EXPECT_FALSE(fs::exists(m_download));
    EXPECT_FALSE(m_locker.hasLocks());
    // One update per file and a closing one: 3,000 files give 3,001. The loop compares the first
    // 3,000, which rise from 1/3000 to 1; a thread reporting out of turn would break that order.
    ASSERT_EQ(progress.updates.size(), files.filesCount() + 1);
    for (std::size_t index = 0; index < files.filesCount(); ++index) {
        EXPECT_FLOAT_EQ(progress.updates[index].downloadProgress,
                        static_cast<float>(index + 1) / static_cast<float>(files.filesCount()));
    }
}

// The download folder is the game folder, as an install downloads: every file of a run of many
// stays at its place, and only the containers' names go.
TEST_F(PlacementSideBySideTest, ManyFilesDownloadedInTheGameFolderStayAtTheirPlaces)
{
    auto files = contentsOf("1");
    for (int index = 0; index < 1500; ++index) {
        const std::string name = "data/" + std::to_string(index / 5) + "/file-" + std::to_string(index);
        files.addBaseContent(gameFile(name, "m" + std::to_string(index)));
        // Written straight into the game folder, so source and destination are the same path for
        // each file.
        writeFileContents(m_game / name, std::to_string(index));
    }
    ASSERT_EQ(waysOf(files), LandingWays::Plain);
    // Called directly because install() passes m_download, and here the game folder has to be both
    // download and destination.
    m_actions.executeInstall(path(m_game), path(m_game), path(m_support), path(m_extras), files, m_locker,
                             fundamentals::PauseSignal::nonPauseable_);
    for (int index = 0; index < 1500; ++index) {
        const std::string name = "data/" + std::to_string(index / 5) + "/file-" + std::to_string(index);
        ASSERT_EQ(readFileContents(m_game / name), std::to_string(index)) << name;
    }
}

// Downloads missing in a run: the placement fails naming the first in the build's order, and the
// progress counts only the files before it, in the first slice of a run, a later one, at its first
// and at its last file.
TEST_F(PlacementSideBySideTest, AFailedFileEndsTheRunNamingTheFirstThatFailed)
{
    struct Row {
        int count;
        std::vector<int> missing;
    };
    // The first row lists 1500 before 700, so the expected name has to come from the build's order
    // and not from the order of the list. The last two rows put the gap at the first and at the
    // last file.
    const std::vector<Row> rows{{2000, {1500, 700}}, {5000, {4500, 4900}}, {600, {0}}, {600, {599}}};
    for (const Row& row : rows) {
        const int first = *std::min_element(row.missing.begin(), row.missing.end());
        SCOPED_TRACE("first missing " + std::to_string(first) + " of " + std::to_string(row.count));
        // Files of the row before would fill this row's gaps or pass for files it has placed.
        fs::remove_all(m_download);
        fs::remove_all(m_game);
        const auto nameOf = [](int index) {
            return "data/" + std::to_string(index / 4) + "/file-" + std::to_string(index);
        };
        auto files = contentsOf("1");
        for (int index = 0; index < row.count; ++index) {
            files.addBaseContent(gameFile(nameOf(index), "m" + std::to_string(index)));
            // A missing file is still an entry of the build; just its download is not written.
            if (std::find(row.missing.begin(), row.missing.end(), index) == row.missing.end()) {
                writeFileContents(m_download / nameOf(index), std::to_string(index));
            }
        }
        // Actions of the row's own, so that the progress is the row's alone.
        ProductContentFileActions actions{m_clientService};
        testing_support::ProgressRecorder progress(actions);
        try {
            actions.executeInstall(path(m_download), path(m_game), path(m_support), path(m_extras), files, m_locker,
                                   fundamentals::PauseSignal::nonPauseable_);
            ADD_FAILURE() << "the placement passed";
        } catch (const std::exception& error) {
            // The closing quote ties the match to the end of the name, so a longer name that
            // begins alike does not count.
            EXPECT_NE(std::string(error.what()).find(nameOf(first) + "'"), std::string::npos) << error.what();
        }
        // No closing update follows a failure: 700 missing gives 700 updates, for files 0 to 699,
        // and 0 missing gives none. Files after the first failure are not checked, since other
        // threads may have placed some of them.
        EXPECT_EQ(progress.updates.size(), static_cast<std::size_t>(first));
        for (int index = 0; index < first; ++index) {
            ASSERT_EQ(readFileContents(m_game / nameOf(index)), std::to_string(index)) << nameOf(index);
        }
    }
}

// A file of an earlier install stands in the support folder where the folder of this build's many
// support files goes: it is moved aside once, and every file lands in the folder made for it.
TEST_F(PlacementSideBySideTest, AFileWhereTheSupportFilesFolderGoesIsMovedAsideOnce)
{
    // A plain file named config stands where names such as config/f-0 need a folder.
    writeFileContents(m_support / "1" / "config", "left");
    auto files = contentsOf("1");
    for (int index = 0; index < 1200; ++index) {
        const std::string name = "config/f-" + std::to_string(index);
        files.addBaseContent(testing_support::supportFile(name, "m" + std::to_string(index)));
        writeFileContents(m_download / "__support" / "1" / name, std::to_string(index));
    }
    install(files);
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(m_support / "1")) {
        // The slash marks a folder, so the comparison also tells which of the two names is the
        // file.
        beside.push_back(entry.path().filename().string() + (entry.is_directory() ? "/" : ""));
    }
    // A directory iterator gives no fixed order. After sorting, "config.moved-aside" comes before
    // "config/" because the dot sorts before the slash.
    std::sort(beside.begin(), beside.end());
    // The whole listing is compared: if two threads had each moved something aside, there would be
    // a third name.
    EXPECT_EQ(beside, (std::vector<std::string>{"config.moved-aside", "config/"}));
    EXPECT_EQ(readFileContents(m_support / "1" / "config.moved-aside"), "left");
    for (int index = 0; index < 1200; ++index) {
        ASSERT_EQ(readFileContents(m_support / "1" / "config" / ("f-" + std::to_string(index))), std::to_string(index));
    }
}

// Under a soft limit of 256 open files, a build of folders, many files in many folders, a DLC's
// and support files is placed whole: the threads keep no more folders open than one walk did.
TEST_F(PlacementSideBySideTest, ManyFilesArePlacedUnderALowLimitOfOpenFiles)
{
    auto files = contentsOf("1");
    for (int index = 0; index < 40; ++index) {
        files.addBaseContent(std::make_unique<content_system_base::Directory>("saves/" + std::to_string(index)));
    }
    std::vector<fs::path> placedAt;
    for (int index = 0; index < 4000; ++index) {
        // Three neighbours share index / 3 but differ in index % 7, so each file has a last folder
        // of its own: files 9, 10 and 11 go below a/2, a/3 and a/4. That makes thousands of
        // folders against a limit of 256.
        const std::string name =
            "a/" + std::to_string(index % 7) + "/b/c/d/e/" + std::to_string(index / 3) + "/f" + std::to_string(index);
        // Tested before the DLC range, so 3009 and 3509 are support files of the base product, two
        // of eight in all.
        if (index % 500 == 9) {
            files.addBaseContent(testing_support::supportFile(name, "s" + std::to_string(index)));
            writeFileContents(m_download / "__support" / "1" / name, std::to_string(index));
            placedAt.push_back(m_support / "1" / name);
        } else if (index >= 3000) {
            files.addDlcContent(ProductId("2"), gameFile(name, "m" + std::to_string(index)));
            writeFileContents(m_download / name, std::to_string(index));
            placedAt.push_back(m_game / name);
        } else {
            files.addBaseContent(gameFile(name, "m" + std::to_string(index)));
            writeFileContents(m_download / name, std::to_string(index));
            placedAt.push_back(m_game / name);
        }
    }
    // The zero is returned only once install() has come back without throwing. The tree is written
    // before this, outside the limit, so that the limit bears on the placement alone.
    const int result = test_support::runWithOpenFilesLimit(256, [&] {
        install(files);
        return 0;
    });
    ASSERT_EQ(result, 0);
    for (const fs::path& at : placedAt) {
        ASSERT_TRUE(fs::is_regular_file(at)) << at;
    }
    EXPECT_TRUE(fs::is_directory(m_game / "saves" / "39"));
}

// Whether the judgement found every way plain: a link the build makes on an entry's way, a link in
// the game folder on one, or a file where a folder of an entry goes makes them not plain.
TEST_F(PlacementSideBySideTest, TheJudgementTellsWhetherEveryWayWasPlain)
{
    enum class Link { None, Beside, OnAWay };
    // The link d leads to a, so d/b/other would land in a/b. Beside adds the link without an entry
    // below it; OnAWay adds that entry too.
    const auto build = [](Link link) {
        auto files = contentsOf("1");
        files.addBaseContent(gameFile("a/b/file", "m1"));
        files.addBaseContent(gameFile("c/file", "m2"));
        if (link != Link::None) {
            files.addBaseContent(std::make_unique<content_system_base::SymbolicLink>("d", "a"));
        }
        if (link == Link::OnAWay) {
            files.addBaseContent(gameFile("d/b/other", "m3"));
        }
        return files;
    };
    // These serve all the calls below, since nothing is installed in this test; d/b/other lies
    // there even for builds that do not list it.
    writeFileContents(m_download / "a/b/file", "1");
    writeFileContents(m_download / "c/file", "2");
    writeFileContents(m_download / "d/b/other", "3");
    EXPECT_EQ(waysOf(build(Link::None)), LandingWays::Plain) << "a new game folder";
    EXPECT_EQ(waysOf(build(Link::Beside)), LandingWays::Plain) << "a link of the build on no entry's way";
    EXPECT_EQ(waysOf(build(Link::OnAWay)), LandingWays::NotPlain) << "a link of the build on an entry's way";

    // From here each step changes the game folder that the step before left, so their order
    // matters.
    fs::create_directories(m_game / "a/b");
    fs::create_directories(m_game / "c");
    EXPECT_EQ(waysOf(build(Link::None)), LandingWays::Plain) << "the folders there already";

    fs::remove_all(m_game / "a");
    fs::create_directories(m_game / "elsewhere/b");
    // The target is relative to the link's own folder, so it leads to a folder inside the game.
    // The way still does not count as plain.
    fs::create_directory_symlink("elsewhere", m_game / "a");
    EXPECT_EQ(waysOf(build(Link::None)), LandingWays::NotPlain) << "a link of the game folder on the way";

    // This removes the link itself and leaves the folder it leads to, which frees the name for the
    // file.
    fs::remove(m_game / "a");
    writeFileContents(m_game / "a", "in the way");
    EXPECT_EQ(waysOf(build(Link::None)), LandingWays::NotPlain) << "a file where a folder goes";
}

}  // namespace
}  // namespace tolvan::product_modification
