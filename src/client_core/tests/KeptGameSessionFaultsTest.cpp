// The file of kept play sessions when it cannot be written, when the main database is held by another
// program after an upload, when it is large, damaged or names releases not known yet: every session
// reaches the backend once, and what the log tells is done.
#include "client_core/tasks/PendingGameSessionTask.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "fundamentals/AbortReason.h"
#include "fundamentals/PauseSignal.h"
#include "game_tracking/GameSession.h"
#include "game_tracking/GameSessionStorer.h"
#include "game_tracking/internals/KeptGameSessions.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/ETaskSchedulingResult.h"
#include "scheduling/SubSystemController.h"
#include "service_library/LogCapture.h"
#include "test_support/BuiltPaths.h"
#include "test_support/ForeignDatabaseLock.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/MachineSlowness.h"
#include "test_support/MainDatabaseTest.h"

#include "GameSessionDriverChild.h"
#include "GameSessionTestSupport.h"
#include "KeptGameSessionsFixture.h"
#include "TasksTestSupport.h"

#include <Poco/AutoPtr.h>
#include <Poco/Delegate.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace TolvanClient::session_test {
namespace {
// The file system's immutable flag, which no write, rename over or removal passes, not even root's.
void setImmutable(const std::string& path, bool immutable)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0) << path << ": " << std::strerror(errno);
    int flags = 0;
    ASSERT_EQ(::ioctl(descriptor, FS_IOC_GETFLAGS, &flags), 0) << std::strerror(errno);
    flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ASSERT_EQ(::ioctl(descriptor, FS_IOC_SETFLAGS, &flags), 0)
        << "the file system of the test's folder takes no immutable flag: " << std::strerror(errno);
    ::close(descriptor);
}

// How the file fails at the play's end: rewrites that fail a number of times (a full disk, an I/O
// error), or the file or its folder immutable until a moment.
enum class Failure {
    FullDisk,
    IoError,
    ImmutableFileDuringTheEnd,
    ImmutableFolderUntilTheSecondStart,
    FolderInTheFilesPlaceDuringTheEnd
};
struct EndRow {
    Failure failure;
    int times;
    const char* name;
};

class KeptFileFailingAtThePlaysEnd : public KeptGameSessionFaults, public ::testing::WithParamInterface<EndRow> {};

// A game's play so far stands in the file as its running record; at its end the storer replaces the
// record by the finished session and uploads it. However often the file fails then, the session
// reaches the backend once over the end, the next start and two more: the record of a session whose
// row was written never counts again.
TEST_P(KeptFileFailingAtThePlaysEnd, ThePlayIsUploadedOnce)
{
    const std::string folder = std::filesystem::path(kept_sessions::keptGameSessionsPath()).parent_path().string();
    ASSERT_TRUE(kept_sessions::recordRunningGameSession({7, {playedGame, 3min, playEnd - 30s}, playStart}));
    switch (GetParam().failure) {
    case Failure::FullDisk:
        kept_sessions::failKeptGameSessionsWritesForTesting(GetParam().times, ENOSPC);
        break;
    case Failure::IoError:
        kept_sessions::failKeptGameSessionsWritesForTesting(GetParam().times, EIO);
        break;
    case Failure::ImmutableFileDuringTheEnd:
        setImmutable(kept_sessions::keptGameSessionsPath(), true);
        break;
    case Failure::ImmutableFolderUntilTheSecondStart:
        setImmutable(folder, true);
        break;
    case Failure::FolderInTheFilesPlaceDuringTheEnd:
        std::filesystem::remove(kept_sessions::keptGameSessionsPath());
        std::filesystem::create_directory(kept_sessions::keptGameSessionsPath());
        break;
    }
    ASSERT_FALSE(HasFatalFailure());
    run(Poco::AutoPtr<PendingGameSessionTask>(
        new StoreGameSessionLocallyAndRemotelyTask(sender, playedGame, 3min, playEnd, 7, playStart)));
    // A file that failed twice in a row at the end (a first try and one more) keeps the record, and its
    // replacement by the finished session is still to be written. An immutable folder takes the end's
    // line in the file, but no rewrite: the session waits in the file, its row not uploaded.
    const bool failedAtTheEnd =
        GetParam().failure == Failure::ImmutableFileDuringTheEnd ||
        ((GetParam().failure == Failure::FullDisk || GetParam().failure == Failure::IoError) && GetParam().times >= 2);
    EXPECT_EQ(kept_sessions::hasPendingKeptGameSessionWritesForTesting(), failedAtTheEnd);
    EXPECT_EQ(uploadsSoFar().empty(),
              failedAtTheEnd || GetParam().failure == Failure::ImmutableFolderUntilTheSecondStart);
    if (GetParam().failure == Failure::ImmutableFileDuringTheEnd) {
        setImmutable(kept_sessions::keptGameSessionsPath(), false);
    }
    if (GetParam().failure == Failure::FolderInTheFilesPlaceDuringTheEnd) {
        std::filesystem::remove(kept_sessions::keptGameSessionsPath());
    }
    nextStart();
    if (GetParam().failure == Failure::ImmutableFolderUntilTheSecondStart) {
        setImmutable(folder, false);
    }
    nextStart();
    nextStart();

    const auto sent = uploadsSoFar();
    ASSERT_EQ(sent.size(), 1U) << testing::PrintToString(sent);
    // The finished session, or the record's play so far when the end could not replace it.
    EXPECT_TRUE(sent.front() == R"({"session_date":1700000000,"time":3})" ||
                sent.front() == R"({"session_date":1699999970,"time":3})")
        << sent.front();
    EXPECT_TRUE(pendingRows().empty());
    EXPECT_EQ(fileText(kept_sessions::keptGameSessionsPath()), "");
}

INSTANTIATE_TEST_SUITE_P(
    TheEndOfAPlay, KeptFileFailingAtThePlaysEnd,
    ::testing::Values(EndRow{Failure::FullDisk, 0, "NoFailure"}, EndRow{Failure::FullDisk, 1, "FullDiskOnce"},
                      EndRow{Failure::FullDisk, 2, "FullDiskTwice"}, EndRow{Failure::FullDisk, 3, "FullDiskThrice"},
                      EndRow{Failure::IoError, 2, "IoErrorTwice"}, EndRow{Failure::IoError, 3, "IoErrorThrice"},
                      EndRow{Failure::ImmutableFileDuringTheEnd, 0, "ImmutableFileDuringTheEnd"},
                      EndRow{Failure::ImmutableFolderUntilTheSecondStart, 0, "ImmutableFolderUntilTheSecondStart"},
                      EndRow{Failure::FolderInTheFilesPlaceDuringTheEnd, 0, "FolderInTheFilesPlaceDuringTheEnd"}),
    [](const ::testing::TestParamInfo<EndRow>& info) { return std::string(info.param.name); });

// What a play's end appended to the file, as an earlier run left it, or as the stop's store of a
// running game leaves it: each real session reaches the backend once over three starts, the play so
// far of a running record only where no ended line that reads replaces it, and nothing is left.
struct EndedRow {
    const char* name;
    std::string file;   // as the earlier run left it (with the running record, below)
    bool stopsStore;    // the stop's store of the running game's play comes first
    std::string tail;   // appended before the stop's store
    int failingWrites;  // of the file, from the stop's store on
    std::vector<std::string> sent;
    std::string setAside;
};

class EndedLinesAtTheNextStarts : public KeptGameSessionFaults, public ::testing::WithParamInterface<EndedRow> {};

TEST_P(EndedLinesAtTheNextStarts, EachRealSessionIsUploadedOnce)
{
    const EndedRow& row = GetParam();
    ASSERT_TRUE(kept_sessions::recordRunningGameSession({7, {playedGame, 2min, playEnd - 30s}, playStart}));
    {
        std::ofstream file(kept_sessions::keptGameSessionsPath(), std::ios::binary | std::ios::app);
        file << row.file << row.tail;
    }
    if (row.stopsStore) {
        Poco::AutoPtr<PendingGameSessionTask> store(
            new StoreGameSessionLocallyTask(playedGame, 2min, playEnd, 7, playStart));
        store->abort(tolvan::fundamentals::AbortReason::ClientShutdown);
        kept_sessions::failKeptGameSessionsWritesForTesting(row.failingWrites);
        const std::string before = fileText(kept_sessions::keptGameSessionsPath());
        EXPECT_TRUE(store->doWork());
        // The stop leaves one record of the play, the file's: its ended line, or on a file that takes
        // no line the running record, which counts the play so far; no row beside it, and the stop
        // waits for no rewrite of the file.
        EXPECT_TRUE(pendingRows().empty());
        if (row.failingWrites > 0) {
            EXPECT_EQ(fileText(kept_sessions::keptGameSessionsPath()), before);
        }
    }
    nextStart();
    nextStart();
    nextStart();
    auto sent = uploadsSoFar();
    std::sort(sent.begin(), sent.end());
    auto expected = row.sent;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sent, expected);
    EXPECT_TRUE(pendingRows().empty());
    EXPECT_FALSE(std::filesystem::exists(kept_sessions::keptGameSessionsPath()))
        << fileText(kept_sessions::keptGameSessionsPath());
    EXPECT_EQ(fileText(kept_sessions::setAsideGameSessionsPath()), row.setAside);
}

const std::string endedLine = "ended\t1699999800000\t7\t3\t1700000000\tqov_1207\n";
const std::string finishedUpload = R"({"session_date":1700000000,"time":3})";
const std::string playSoFarUpload = R"({"session_date":1699999970,"time":2})";

INSTANTIATE_TEST_SUITE_P(
    TheTable, EndedLinesAtTheNextStarts,
    ::testing::Values(EndedRow{"WithItsRunningLine", endedLine, false, "", 0, {finishedUpload}, ""},
                      EndedRow{"TwoForOneRunningSession",
                               endedLine + "ended\t1699999800000\t7\t5\t1700000120\tqov_1207\n",
                               false,
                               "",
                               0,
                               {finishedUpload},
                               ""},
                      EndedRow{"OfAPlayWithoutARunningLine",
                               "ended\t1699999700000\t7\t1\t1699999760\tqov_1207\n",
                               false,
                               "",
                               0,
                               {R"({"session_date":1699999760,"time":1})", playSoFarUpload},
                               ""},
                      EndedRow{"CutWhileWritten",
                               endedLine.substr(0, 30),
                               false,
                               "",
                               0,
                               {playSoFarUpload},
                               endedLine.substr(0, 30) + "\n"},
                      EndedRow{"ThatDoesNotReadWhole",
                               "ended\t0\t7\t3\t1700000000\tqov_1207\n",
                               false,
                               "",
                               0,
                               {playSoFarUpload},
                               "ended\t0\t7\t3\t1700000000\tqov_1207\n"},
                      EndedRow{"TheStopsStore", "", true, "", 0, {R"({"session_date":1700000000,"time":2})"}, ""},
                      EndedRow{"TheStopsStoreOnAFullDisk", "", true, "", 1, {playSoFarUpload}, ""},
                      EndedRow{"TheStopsStoreOnAFileWithoutItsLastLineEnd",
                               "",
                               true,
                               "7\t4\t17",
                               0,
                               {R"({"session_date":1700000000,"time":2})"},
                               "7\t4\t17\n"}),
    [](const ::testing::TestParamInfo<EndedRow>& info) { return std::string(info.param.name); });

// The backend accepts a session, then another program takes the main database before its row is
// removed, and the client stops (the task aborted as the stop does) while the removal waits: the
// acceptance is on disk, so that no later start sends the session again, and the row goes once the
// database can be written.
TEST_F(KeptGameSessionFaults, AnUploadAcceptedBeforeAnotherProgramsLockIsSentOnce)
{
    const tolvan::service_library::LogCapture log;
    std::unique_ptr<ForeignDatabaseLock> other;
    takeTheDatabaseOnUpload(other);
    run(Poco::AutoPtr<PendingGameSessionTask>(
            new StoreGameSessionLocallyAndRemotelyTask(sender, playedGame, 2min, playEnd, 7, std::nullopt)),
        [&](PendingGameSessionTask& task) {
            ASSERT_TRUE(tolvan::test_support::waitForDatabaseState([&] {
                return log.contains("The removal of the uploaded session of game qov_1207 for user id 7 is kept");
            }));
            task.abort(tolvan::fundamentals::AbortReason::ClientShutdown);
        });
    EXPECT_EQ(kept_sessions::uploadedGameSessionsOf(7).value().size(), 1U);
    // A start while the other program still holds the database sends nothing either.
    nextStart();
    expectSentOnceOnceTheOtherProgramLetsGo(other.get(), R"({"session_date":1700000000,"time":2})");
}

#ifdef TOLVAN_GAME_SESSION_DRIVER_EXECUTABLE
// The same in a program of its own, killed (SIGKILL) once the acceptance is on disk while the removal
// of the row waits for the other program: the next starts send the session no second time.
TEST_F(KeptGameSessionFaults, AnUploadAcceptedBeforeAnotherProgramsLockAndKilledIsSentOnce)
{
    run(Poco::AutoPtr<PendingGameSessionTask>(new StoreGameSessionLocallyTask(playedGame, 2min, playEnd, 7)));
    std::unique_ptr<ForeignDatabaseLock> other;
    takeTheDatabaseOnUpload(other);
    ASSERT_NO_FATAL_FAILURE(killTheUploadOnceTheFileHolds("uploaded\t0\t7\t2\t1700000000\t"));
    expectSentOnceOnceTheOtherProgramLetsGo(other.get(), R"({"session_date":1700000000,"time":2})");
}
#endif

// A kept session on a main database new at this start (no release known to it): it waits in the file
// until the user's library is known, then is uploaded; never set aside for that.
TEST_F(KeptGameSessionFaults, AKeptSessionOfAReleaseNotKnownYetWaitsForTheLibrary)
{
    std::ofstream(kept_sessions::keptGameSessionsPath(), std::ios::binary) << "7\t4\t1700000000\tqov_1207\n";
    reopenDatabase();
    execute("DELETE FROM LibraryReleases");
    execute("DELETE FROM ReleaseKeys WHERE [key] = 'qov_1207'");
    m_database->release();

    upload();
    EXPECT_TRUE(uploadsSoFar().empty());
    EXPECT_EQ(fileText(kept_sessions::keptGameSessionsPath()), "7\t4\t1700000000\tqov_1207\n");
    EXPECT_FALSE(std::filesystem::exists(kept_sessions::setAsideGameSessionsPath()));
    EXPECT_TRUE(GameSessionStorer::hasSessionsWaitingForLibrary(7));

    GameSessionStorer::libraryOfUserKnown(7, {playedGame});
    upload();
    upload();
    EXPECT_EQ(uploadsSoFar(), std::vector<std::string>{R"({"session_date":1700000000,"time":4})"});
    EXPECT_FALSE(std::filesystem::exists(kept_sessions::setAsideGameSessionsPath()));
    EXPECT_FALSE(GameSessionStorer::hasSessionsWaitingForLibrary(7));
}

// Once the library is known and lacks the releases, the kept sessions are set aside, and the Warning
// names how many and the first few releases.
TEST_F(KeptGameSessionFaults, SessionsOfReleasesTheKnownLibraryLacksAreSetAsideAndNamed)
{
    const tolvan::service_library::LogCapture log;
    std::string lines;
    for (int release = 91; release <= 95; ++release) {
        lines += "7\t4\t17000000" + std::to_string(release) + "\tqov_" + std::to_string(release) + "\n";
    }
    std::ofstream(kept_sessions::keptGameSessionsPath(), std::ios::binary) << lines;
    GameSessionStorer::libraryOfUserKnown(7, {playedGame});
    upload();
    EXPECT_TRUE(uploadsSoFar().empty());
    EXPECT_EQ(fileText(kept_sessions::setAsideGameSessionsPath()), lines);
    EXPECT_FALSE(std::filesystem::exists(kept_sessions::keptGameSessionsPath()));
    EXPECT_TRUE(log.contains("5 kept game session(s) of user 7 name a release that is neither in the user's library "
                             "nor known to the client ('qov_91', 'qov_92', 'qov_93' and 2 more)"))
        << testing::PrintToString(log.lines());
}

// A file written with CRLF line ends: its lines do not read whole; the move that says so sets them
// aside at once, and says it once.
TEST_F(KeptGameSessionFaults, LinesWithCrlfEndsAreSetAsideByTheMoveThatTellsIt)
{
    const tolvan::service_library::LogCapture log;
    const std::string lines = "7\t4\t1700000000\tqov_1207\r\n7\t5\t1700000060\tqov_1207\r\n";
    std::ofstream(kept_sessions::keptGameSessionsPath(), std::ios::binary) << lines;
    upload();
    EXPECT_EQ(fileText(kept_sessions::setAsideGameSessionsPath()), lines);
    EXPECT_FALSE(std::filesystem::exists(kept_sessions::keptGameSessionsPath()));
    EXPECT_EQ(log.count("did not read whole and were set aside"), 1U) << testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("2 line(s) of the kept game sessions did not read whole and were set aside in"));
    EXPECT_TRUE(log.contains(R"('7\t4\t1700000000\tqov_1207\r', '7\t5\t1700000060\tqov_1207\r')"))
        << testing::PrintToString(log.lines());
    upload();
    EXPECT_EQ(log.count("did not read whole"), 1U);
    EXPECT_TRUE(uploadsSoFar().empty());
}

// A torn last line of many MB (a write cut off, or a file of something else): set aside whole, and
// the Warning that names it quotes only its beginning.
TEST_F(KeptGameSessionFaults, ATornLineOfManyMegabytesIsSetAsideAndQuotedByItsBeginning)
{
    const tolvan::service_library::LogCapture log;
    const std::string torn = "7\t4\t17" + std::string(4U * 1024 * 1024, '0');
    std::ofstream(kept_sessions::keptGameSessionsPath(), std::ios::binary) << torn;
    upload();
    EXPECT_TRUE(fileText(kept_sessions::setAsideGameSessionsPath()).starts_with(torn));
    EXPECT_TRUE(log.contains("1 line(s) of the kept game sessions did not read whole and were set aside in"));
    EXPECT_TRUE(log.contains(std::to_string(torn.size()) + " bytes in all)")) << testing::PrintToString(log.lines());
    for (const std::string& line : log.lines()) {
        EXPECT_LT(line.size(), 4096U) << line.substr(0, 200);
    }
}

// Lines of a hand-edited or damaged file whose numbers read but no play gives: more minutes than
// the time from 1970 to the session's end, an end past the year 9999, the largest numbers. Each is
// set aside, none is uploaded, and the real session beside them is uploaded once.
TEST_F(KeptGameSessionFaults, LinesOfNumbersNoPlayGivesAreSetAsideAndNeverUploaded)
{
    const std::vector<std::string> implausible{
        "7\t9223372036854775807\t1700000000\tqov_1207\n",
        "7\t28333334\t1700000000\tqov_1207\n",
        "7\t5\t9223372036854775807\tqov_1207\n",
        "7\t5\t253402300800\tqov_1207\n",
        "running-since\t1699999800000\t7\t9223372036854775807\t1700000100\tqov_1207\n",
        "running-since\t1699999800000\t7\t3\t9223372036854775807\tqov_1207\n",
        "uploaded\t0\t7\t9223372036854775807\t1700000200\tqov_1207\n",
    };
    std::string lines = "7\t4\t1700000000\tqov_1207\n";
    for (const auto& line : implausible) {
        lines += line;
    }
    std::ofstream(kept_sessions::keptGameSessionsPath(), std::ios::binary) << lines;
    nextStart();
    nextStart();
    EXPECT_EQ(uploadsSoFar(), std::vector<std::string>{R"({"session_date":1700000000,"time":4})"});
    EXPECT_TRUE(pendingRows().empty());
    std::string setAside;
    for (const auto& line : implausible) {
        setAside += line;
    }
    EXPECT_EQ(fileText(kept_sessions::setAsideGameSessionsPath()), setAside);
    EXPECT_FALSE(std::filesystem::exists(kept_sessions::keptGameSessionsPath()));
}

// Two sessions of one game that ended in the same second with the same minutes (a clock set back):
// the one that has just ended is not taken for the other's row, and both are counted.
TEST_F(KeptGameSessionFaults, TwoSessionsOfTheSameEndAndMinutesAreBothCounted)
{
    run(Poco::AutoPtr<PendingGameSessionTask>(new StoreGameSessionLocallyTask(playedGame, 5min, playEnd, 7)));
    EXPECT_EQ(pendingRows().size(), 1U);
    run(Poco::AutoPtr<PendingGameSessionTask>(
        new StoreGameSessionLocallyAndRemotelyTask(sender, playedGame, 5min, playEnd, 7, playStart)));
    upload();
    upload();
    upload();
    EXPECT_EQ(uploadsSoFar(), (std::vector<std::string>{R"({"session_date":1700000000,"time":5})",
                                                        R"({"session_date":1700000000,"time":5})"}));
    EXPECT_TRUE(pendingRows().empty());
    EXPECT_FALSE(std::filesystem::exists(kept_sessions::keptGameSessionsPath()));
}

// A kept file of 10 MB of sessions of releases the client does not know, one real session and the
// record of a game that runs: the stop's store of that game's play (one try, on the caller's thread)
// appends one line to the file and rewrites nothing, whatever the file's size and the machine's load,
// a stopped upload reads nothing, both end within the stop's bound, and the next uploads set the
// unknown ones aside in one pass and upload both real sessions once.
TEST_F(KeptGameSessionFaults, ALargeKeptFileKeepsTheStopInItsBoundAndTheRealSessionsAreUploaded)
{
    std::string lines = "7\t4\t1699990000\tqov_1207\n";
    for (int release = 1; lines.size() < 10 * 1024 * 1024; ++release) {
        lines += "7\t1\t" + std::to_string(1600000000 + release) + "\tqov_" + std::to_string(900000 + release) + "\n";
    }
    std::ofstream(kept_sessions::keptGameSessionsPath(), std::ios::binary) << lines;
    lines.clear();
    ASSERT_TRUE(kept_sessions::recordRunningGameSession({7, {playedGame, 2min, playEnd - 30s}, playStart}));
    GameSessionStorer::libraryOfUserKnown(7, {playedGame});

    struct stat before {};
    ASSERT_EQ(::stat(kept_sessions::keptGameSessionsPath().c_str(), &before), 0);

    // As the stop runs them: aborted first, on the caller's thread.
    // In the machine's own time, as the stop's bound is: the two tasks' work on this thread.
    const auto took = tolvan::test_support::machineTimeOf(
        [&] {
            Poco::AutoPtr<PendingGameSessionTask> store(
                new StoreGameSessionLocallyTask(playedGame, 2min, playEnd, 7, playStart));
            store->abort(tolvan::fundamentals::AbortReason::ClientShutdown);
            EXPECT_TRUE(store->doWork());
            Poco::AutoPtr<PendingGameSessionTask> stopped(new UploadPendingGameSessionsTask(sender, 7));
            stopped->abort(tolvan::fundamentals::AbortReason::ClientShutdown);
            EXPECT_TRUE(stopped->doWork());
        },
        tolvan::test_support::SlownessOf::Thread);
    EXPECT_LT(took, 5s);
    EXPECT_TRUE(uploadsSoFar().empty());
    // The same file, grown by the line of the play's end alone.
    const std::string endedLine =
        "ended\t1699999800000\t7\t2\t1700000000\tqov_1207\t" + kept_sessions::playIdOf(7, playedGame, playStart) + "\n";
    struct stat after {};
    ASSERT_EQ(::stat(kept_sessions::keptGameSessionsPath().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size + static_cast<off_t>(endedLine.size()));
    {
        std::ifstream file(kept_sessions::keptGameSessionsPath(), std::ios::binary);
        file.seekg(before.st_size);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), endedLine);
    }

    nextStart();
    nextStart();
    auto sent = uploadsSoFar();
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<std::string>{R"({"session_date":1699990000,"time":4})",
                                              R"({"session_date":1700000000,"time":2})"}));
    EXPECT_FALSE(std::filesystem::exists(kept_sessions::keptGameSessionsPath()));
    EXPECT_GT(std::filesystem::file_size(kept_sessions::setAsideGameSessionsPath()), 10U * 1024 * 1024 - 100);
}

// A stop that comes while a large file is read: each reader looks at it as it goes, ends with
// nothing read and leaves both files as they were, wherever in the file the stop falls; an upload
// stopped from another thread while it runs ends soon after, however slow the machine, and the next
// starts move every line once, the real session uploaded once and every other set aside.
TEST_F(KeptGameSessionFaults, AStopWhileALargeFileIsReadLeavesItAsItIsAndTheNextStartsMoveIt)
{
    std::string lines = "7\t4\t1699990000\tqov_1207\n";
    std::size_t unknown = 0;
    for (int release = 1; lines.size() < 10 * 1024 * 1024; ++release, ++unknown) {
        lines += "7\t1\t" + std::to_string(1600000000 + release) + "\tqov_" + std::to_string(900000 + release) + "\n";
    }
    std::ofstream(kept_sessions::keptGameSessionsPath(), std::ios::binary) << lines;
    GameSessionStorer::libraryOfUserKnown(7, {playedGame});

    for (const int looks : {1, 2, 50}) {
        SCOPED_TRACE(looks);
        int asked = 0;
        const auto stopped = [&asked, looks] { return ++asked >= looks; };
        EXPECT_TRUE(kept_sessions::keptGameSessionsOf(7, stopped).empty());
        asked = 0;
        EXPECT_FALSE(kept_sessions::setAsideKeptGameSessionsOf(7, {"qov_900001", "qov_900002"}, stopped));
        asked = 0;
        EXPECT_FALSE(kept_sessions::settleKeptGameSessions(stopped));
        EXPECT_EQ(fileText(kept_sessions::keptGameSessionsPath()), lines);
        EXPECT_FALSE(std::filesystem::exists(kept_sessions::setAsideGameSessionsPath()));
    }

    const tolvan::test_support::SlownessWatch slowness(::getpid(), tolvan::test_support::SlownessOf::Process);
    std::chrono::steady_clock::time_point stopAsked;
    run(Poco::AutoPtr<PendingGameSessionTask>(new UploadPendingGameSessionsTask(sender, 7)),
        [&stopAsked, &slowness](PendingGameSessionTask& task) {
            stopAsked = slowness.mark();
            task.abort(tolvan::fundamentals::AbortReason::ClientShutdown);
        });
    EXPECT_LT(slowness.inMachineTime(stopAsked, slowness.mark()), 5s);

    nextStart();
    nextStart();
    EXPECT_EQ(uploadsSoFar(), std::vector<std::string>{R"({"session_date":1699990000,"time":4})"});
    EXPECT_FALSE(std::filesystem::exists(kept_sessions::keptGameSessionsPath()));
    const std::string aside = fileText(kept_sessions::setAsideGameSessionsPath());
    EXPECT_EQ(static_cast<std::size_t>(std::count(aside.begin(), aside.end(), '\n')), unknown);
}

// A play's row beside the line of its session (as a crash between a store's row and its forget of the
// line leaves them: here the stop's line, and the row of its identity written beside it), and the next
// start cannot read the file for a while (here a link that resolves to itself in its place, as an I/O
// error or a folder that does not answer would do): no row is uploaded while the file may hold its
// session, so that the play is sent once, not once from the row and once more from the line when the
// file reads again.
TEST_F(KeptGameSessionFaults, ARowWhoseLineTheFileCouldNotReadIsNotUploadedAndThePlayIsSentOnce)
{
    const std::string path = kept_sessions::keptGameSessionsPath();
    ASSERT_TRUE(kept_sessions::recordRunningGameSession({7, {playedGame, 2min, playEnd - 30s}, playStart}));
    Poco::AutoPtr<PendingGameSessionTask> store(
        new StoreGameSessionLocallyTask(playedGame, 3min, playEnd, 7, playStart));
    store->abort(tolvan::fundamentals::AbortReason::ClientShutdown);
    EXPECT_TRUE(store->doWork());
    reopenDatabase();
    execute("INSERT INTO PendingGameSessions (userId, gameReleaseKey, timeInGame, sessionEnd, playId) VALUES (7, "
            "'qov_1207', 3, '1700000000', '" +
            kept_sessions::playIdOf(7, playedGame, playStart) + "')");
    m_database->release();
    ASSERT_EQ(pendingRows().size(), 1U);
    ASSERT_NE(fileText(path).find("ended\t"), std::string::npos) << fileText(path);

    const std::string aside = path + ".away";
    std::filesystem::rename(path, aside);
    std::filesystem::create_symlink(std::filesystem::path(path).filename(), path);
    nextStart();
    EXPECT_TRUE(uploadsSoFar().empty()) << testing::PrintToString(uploadsSoFar());
    std::filesystem::remove(path);
    std::filesystem::rename(aside, path);
    nextStart();
    nextStart();

    EXPECT_EQ(uploadsSoFar(), std::vector<std::string>{R"({"session_date":1700000000,"time":3})"});
    EXPECT_TRUE(pendingRows().empty());
    EXPECT_FALSE(std::filesystem::exists(path)) << fileText(path);
}

// Two sessions of one game that ended in the same second with the same minutes, the second one's store
// the stop's (or one the process's end cut off after its first try): its line stands beside the other's
// row after the process's end, and the next start must not take that row for the line's own: each
// carries its play's identity, and both plays are counted.
TEST_F(KeptGameSessionFaults, ASessionBesideItsTwinsRowIsCountedAfterTheProcessEnds)
{
    run(Poco::AutoPtr<PendingGameSessionTask>(new StoreGameSessionLocallyTask(playedGame, 5min, playEnd, 7)));
    ASSERT_TRUE(kept_sessions::recordRunningGameSession({7, {playedGame, 4min, playEnd - 30s}, playStart}));
    Poco::AutoPtr<PendingGameSessionTask> store(
        new StoreGameSessionLocallyTask(playedGame, 5min, playEnd, 7, playStart));
    store->abort(tolvan::fundamentals::AbortReason::ClientShutdown);
    (void)store->doWork();
    ASSERT_EQ(pendingRows().size(), 1U);
    nextStart();
    nextStart();
    nextStart();
    EXPECT_EQ(uploadsSoFar(), (std::vector<std::string>{R"({"session_date":1700000000,"time":5})",
                                                        R"({"session_date":1700000000,"time":5})"}));
    EXPECT_TRUE(pendingRows().empty());
    EXPECT_FALSE(std::filesystem::exists(kept_sessions::keptGameSessionsPath()));
}

// The stop's store of a running game's play (on the stop's thread, the sub-systems still running) comes
// while an upload of the short tasks' thread has moved the kept sessions and not yet read the pending
// rows: the store appends its line and writes no row (the file's record is the play's one), and the
// upload sends nothing of it, which the next start stores from the line and sends once.
TEST_F(KeptGameSessionFaults, TheStopsStoreWhileAnUploadRunsIsSentOnce)
{
    ASSERT_TRUE(kept_sessions::recordRunningGameSession({7, {playedGame, 2min, playEnd - 30s}, playStart}));
    GameSessionStorer uploader(7);
    uploader.runAfterTheMoveForTesting([this] {
        Poco::AutoPtr<PendingGameSessionTask> store(
            new StoreGameSessionLocallyTask(playedGame, 3min, playEnd, 7, playStart));
        store->abort(tolvan::fundamentals::AbortReason::ClientShutdown);
        EXPECT_TRUE(store->doWork());
        EXPECT_TRUE(pendingRows().empty());
    });
    {
        tolvan::product_storage::tolvan_db::TolvanDb database("TheStopsStoreWhileAnUploadRunsIsSentOnce");
        uploader.sendPendingGameSessionsToBackend(database, sender);
        database.release();
    }
    nextStart();
    nextStart();

    EXPECT_EQ(uploadsSoFar(), std::vector<std::string>{R"({"session_date":1700000000,"time":3})"});
    EXPECT_TRUE(pendingRows().empty());
    EXPECT_FALSE(std::filesystem::exists(kept_sessions::keptGameSessionsPath()));
}

// Two plays of one game that end in the same second with the same minutes while the first one's store
// waits for another program's lock: the second's store is a task of its own (a play's task is known by
// its identity), not refused as the first one's, and both plays reach the backend.
TEST_F(KeptGameSessionFaults, TwoPlaysThatEndInTheSameSecondAreStoredByTwoTasks)
{
    const tolvan::service_library::LogCapture log;
    auto other = std::make_unique<ForeignDatabaseLock>(tolvan::product_storage::tolvan_db::tolvanDatabasePathFileName(),
                                                       ForeignDatabaseLock::Kind::Exclusive);
    ASSERT_TRUE(other->holds());
    tasks_test::TaskFinishedWaiter firstFinished;
    tasks_test::TaskFinishedWaiter secondFinished;
    Poco::AutoPtr<PendingGameSessionTask> first(
        new StoreGameSessionLocallyTask(playedGame, 5min, playEnd, 7, playStart));
    Poco::AutoPtr<PendingGameSessionTask> second(
        new StoreGameSessionLocallyTask(playedGame, 5min, playEnd, 7, playStart + 10min));
    first->taskFinished += Poco::delegate(&firstFinished, &tasks_test::TaskFinishedWaiter::onFinished);
    second->taskFinished += Poco::delegate(&secondFinished, &tasks_test::TaskFinishedWaiter::onFinished);
    ASSERT_EQ(controller.pushUniqueTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(first, true)),
              ETaskSchedulingResult::ScheduledOK);
    ASSERT_TRUE(
        tolvan::test_support::waitForDatabaseState([&log] { return log.contains("is kept and written again"); }));
    // A refused task would never finish.
    ASSERT_EQ(controller.pushUniqueTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(second, true)),
              ETaskSchedulingResult::ScheduledOK);
    other->release();
    ASSERT_TRUE(firstFinished.wait());
    ASSERT_TRUE(secondFinished.wait());
    upload();
    EXPECT_EQ(uploadsSoFar(), (std::vector<std::string>{R"({"session_date":1700000000,"time":5})",
                                                        R"({"session_date":1700000000,"time":5})"}));
    EXPECT_TRUE(pendingRows().empty());
}

// What a client before the play's identity counts of the files a stop during a play leaves, by its
// rule: it sets aside every line that does not read whole to it (the ended line, and every line with
// an identity), counts the running line (the copy without one) as the play so far and the kept lines,
// and uploads every pending row (it keeps the main database, of the version it knows).
std::vector<std::string> countedByAClientBeforeTheIdentity(const std::vector<std::string>& rows)
{
    std::vector<std::string> counted = rows;
    std::istringstream lines(fileText(kept_sessions::keptGameSessionsPath()));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) {
            fields.push_back(field);
        }
        if (line.starts_with("ended\t") || line.starts_with("uploaded\t")) {
            continue;
        }
        if (line.starts_with("running-since\t") && fields.size() == 6) {
            counted.push_back(fields[2] + "|" + fields[5] + "|" + fields[3] + "|" + fields[4]);
        } else if (!line.starts_with("running") && fields.size() == 4) {
            counted.push_back(fields[0] + "|" + fields[3] + "|" + fields[1] + "|" + fields[2]);
        }
    }
    return counted;
}

// The client stopped while a game runs, then a client before the play's identity started on the same
// files: it counts the play once (its play so far), and this client, started again instead, counts
// it once with its minutes.
TEST_F(KeptGameSessionFaults, TheStopDuringAPlayLeavesOneRecordForAClientBeforeTheIdentityAndForThisOne)
{
    ASSERT_TRUE(kept_sessions::recordRunningGameSession({7, {playedGame, 2min, playEnd - 30s}, playStart}));
    Poco::AutoPtr<PendingGameSessionTask> store(
        new StoreGameSessionLocallyTask(playedGame, 3min, playEnd, 7, playStart));
    store->abort(tolvan::fundamentals::AbortReason::ClientShutdown);
    EXPECT_TRUE(store->doWork());

    EXPECT_EQ(countedByAClientBeforeTheIdentity(pendingRows()), std::vector<std::string>{"7|qov_1207|2|1699999970"})
        << fileText(kept_sessions::keptGameSessionsPath());
    nextStart();
    nextStart();
    EXPECT_EQ(uploadsSoFar(), std::vector<std::string>{R"({"session_date":1700000000,"time":3})"});
    EXPECT_TRUE(pendingRows().empty());
}

}  // namespace
}  // namespace TolvanClient::session_test
