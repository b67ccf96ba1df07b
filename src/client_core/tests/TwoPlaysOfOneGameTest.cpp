// Two plays of one game that end in the same second (a clock set back, a stopped clock): the main
// database keeps one row per user, game and end (the client before the play's identity relies on it),
// so that the second one waits as its line, carrying its identity, beside the first one's row until an
// upload has removed that row, and the same upload moves and sends it; every way the client ends, and
// a main database without the column of the identity, counts each play once.
#include "client_core/tasks/PendingGameSessionTask.h"

#include "fundamentals/AbortReason.h"
#include "game_tracking/GameSession.h"
#include "game_tracking/GameSessionStorer.h"
#include "game_tracking/internals/KeptGameSessions.h"
#include "product_storage/TolvanDb.h"
#include "test_support/BuiltPaths.h"
#include "test_support/ForeignDatabaseLock.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/OlderClientStatements.h"

#include "GameSessionDriverChild.h"
#include "KeptGameSessionsFixture.h"

#include <Poco/AutoPtr.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace TolvanClient::session_test {
namespace {

const std::string olderClientsRead = tolvan::test_support::olderClientsPendingGameSessionsRead(7);

std::string sent(int minutes, SessionEnd end)
{
    return R"({"session_date":)" + std::to_string(end.time_since_epoch().count()) + R"(,"time":)" +
           std::to_string(minutes) + "}";
}

// How the second play's end comes: its store alone (the backend out of reach), then an upload of the
// same run (the next play's end, the next sync); or its store and upload (a play that ends online).
enum class SecondEnd { StoredThenUploaded, StoredAndUploadedByItsTask };
struct BesideRow {
    std::chrono::minutes minutes;
    SecondEnd end;
    const char* name;
};

void PrintTo(const BesideRow& row, std::ostream* out)
{
    *out << row.name;
}

class ASecondPlayOfTheSameEnd : public KeptGameSessionFaults, public ::testing::WithParamInterface<BesideRow> {};

// The first play's row stands (its upload failed), the second play ends in the same second: it waits
// as its line, carrying its identity, neither dropped nor taken for the row, the main database stays
// one the client before the identity reads, and the one upload that follows sends both plays.
TEST_P(ASecondPlayOfTheSameEnd, WaitsAsItsLineBesideTheFirstsRowAndTheNextUploadSendsBoth)
{
    const BesideRow& row = GetParam();
    const tolvan::service_library::LogCapture log;
    run(Poco::AutoPtr<PendingGameSessionTask>(new StoreGameSessionLocallyTask(playedGame, 5min, playEnd, 7)));
    ASSERT_TRUE(kept_sessions::recordRunningGameSession({7, {playedGame, 1min, playEnd - 30s}, playStart}));
    const std::string second = kept_sessions::playIdOf(7, playedGame, playStart);
    if (row.end == SecondEnd::StoredThenUploaded) {
        run(Poco::AutoPtr<PendingGameSessionTask>(
            new StoreGameSessionLocallyTask(playedGame, row.minutes, playEnd, 7, playStart)));
        EXPECT_EQ(pendingRows(), std::vector<std::string>{"7|qov_1207|5|1700000000"});
        EXPECT_NE(fileText(kept_sessions::keptGameSessionsPath())
                      .find("7\t" + std::to_string(row.minutes.count()) + "\t1700000000\tqov_1207\t" + second + "\n"),
                  std::string::npos)
            << fileText(kept_sessions::keptGameSessionsPath());
        // The older client's own read and version of the file this client wrote.
        reopenDatabase();
        EXPECT_EQ(rows(olderClientsRead), std::vector<std::string>{"1|qov_1207|5|1700000000"});
        EXPECT_EQ(rows("PRAGMA user_version"), std::vector<std::string>{"39"});
        m_database->release();
        upload();
    } else {
        run(Poco::AutoPtr<PendingGameSessionTask>(
            new StoreGameSessionLocallyAndRemotelyTask(sender, playedGame, row.minutes, playEnd, 7, playStart)));
    }
    EXPECT_EQ(uploadsSoFar(), (std::vector<std::string>{sent(5, playEnd), sent(row.minutes.count(), playEnd)}));
    EXPECT_TRUE(log.contains("waited beside the rows of other plays")) << testing::PrintToString(log.lines());
    EXPECT_TRUE(pendingRows().empty());
    EXPECT_FALSE(std::filesystem::exists(kept_sessions::keptGameSessionsPath()))
        << fileText(kept_sessions::keptGameSessionsPath());
}

INSTANTIATE_TEST_SUITE_P(
    TheTable, ASecondPlayOfTheSameEnd,
    ::testing::Values(BesideRow{5min, SecondEnd::StoredThenUploaded, "SameMinutesStoredOffline"},
                      BesideRow{2min, SecondEnd::StoredThenUploaded, "OtherMinutesStoredOffline"},
                      BesideRow{5min, SecondEnd::StoredAndUploadedByItsTask, "SameMinutesEndedOnline"},
                      BesideRow{2min, SecondEnd::StoredAndUploadedByItsTask, "OtherMinutesEndedOnline"}),
    [](const ::testing::TestParamInfo<BesideRow>& info) { return std::string(info.param.name); });

// A main database whose table lacks the column of the identity (its addition failed at the start):
// rows are written and read without it, and a play's line whose row was written so before its line
// was forgotten (a kill between them) is taken for that row by its fields; each play is sent once.
TEST_F(KeptGameSessionFaults, WithoutTheColumnOfTheIdentityPlaysAreToldApartByTheirFields)
{
    reopenDatabase();
    execute("DROP TABLE PendingGameSessions");
    execute(tolvan::test_support::olderClientsPendingGameSessionsTable);
    execute(tolvan::test_support::olderClientsPendingGameSessionInsert(7, "qov_1207", 3, "1700000000"));
    m_database->release();
    ASSERT_TRUE(kept_sessions::keepGameSession(
        {7, {playedGame, 3min, playEnd, tolvan::game_tracking::newPlayId()}, std::nullopt}));
    ASSERT_TRUE(kept_sessions::recordRunningGameSession({7, {playedGame, 1min, playEnd + 570s}, playStart}));
    run(Poco::AutoPtr<PendingGameSessionTask>(
        new StoreGameSessionLocallyAndRemotelyTask(sender, playedGame, 2min, playEnd + 600s, 7, playStart)));
    nextStart();
    EXPECT_EQ(uploadsSoFar(), (std::vector<std::string>{sent(3, playEnd), sent(2, playEnd + 600s)}));
    EXPECT_TRUE(pendingRows().empty());
    EXPECT_FALSE(std::filesystem::exists(kept_sessions::keptGameSessionsPath()))
        << fileText(kept_sessions::keptGameSessionsPath());
    reopenDatabase();
    EXPECT_TRUE(rows("SELECT name FROM pragma_table_info('PendingGameSessions') WHERE name = 'playId'").empty());
    m_database->release();
}

#ifdef TOLVAN_GAME_SESSION_DRIVER_EXECUTABLE
// The second play waits beside the first one's row; an upload in a program of its own is killed
// (SIGKILL) once the backend accepted the first play and its acceptance is on disk, while another
// program holds the main database and the row's removal waits: the next start removes that row, sends
// the first play no second time, and moves and sends the second one.
TEST_F(KeptGameSessionFaults, AnUploadKilledBeforeTheFirstPlaysRowWentSendsEachPlayOnce)
{
    run(Poco::AutoPtr<PendingGameSessionTask>(new StoreGameSessionLocallyTask(playedGame, 5min, playEnd, 7)));
    ASSERT_TRUE(kept_sessions::recordRunningGameSession({7, {playedGame, 4min, playEnd - 30s}, playStart}));
    run(Poco::AutoPtr<PendingGameSessionTask>(
        new StoreGameSessionLocallyTask(playedGame, 5min, playEnd, 7, playStart)));
    ASSERT_EQ(pendingRows().size(), 1U);
    std::unique_ptr<ForeignDatabaseLock> other;
    takeTheDatabaseOnUpload(other);
    ASSERT_NO_FATAL_FAILURE(killTheUploadOnceTheFileHolds("uploaded\t0\t7\t5\t1700000000\t"));
    {
        const std::lock_guard lock(m_mutex);
        onUpload = nullptr;
    }
    ASSERT_TRUE(other != nullptr && other->holds());
    other->release();
    nextStart();
    EXPECT_EQ(uploadsSoFar(), (std::vector<std::string>{sent(5, playEnd), sent(5, playEnd)}));
    EXPECT_TRUE(pendingRows().empty());
    EXPECT_FALSE(std::filesystem::exists(kept_sessions::keptGameSessionsPath()))
        << fileText(kept_sessions::keptGameSessionsPath());
    nextStart();
    EXPECT_EQ(uploadsSoFar().size(), 2U);
}
#endif

#ifdef TOLVAN_GAME_SESSION_DRIVER_EXECUTABLE
// Two plays of one game in a client of its own, the second's end and minutes as the first's, its end
// only, or neither, and the client ended by its quit, the termination signal (its stop during the
// second play), SIGKILL (during it) or a crash (after its row, before its upload), with the backend
// reachable or out of reach meanwhile: the next starts, online, send each play exactly once with its
// minutes, and nothing is left.
enum class ClientEnd { Quit, Terminated, Killed, Crashed };
struct TwoPlaysRow {
    std::chrono::minutes secondMinutes;
    SessionEnd secondEnd;
    ClientEnd end;
    bool reachable;
    std::string name;
};

void PrintTo(const TwoPlaysRow& row, std::ostream* out)
{
    *out << row.name;
}

class TwoPlaysOfOneGame : public KeptGameSessionFaults, public ::testing::WithParamInterface<TwoPlaysRow> {};

// A port of this machine where nothing listens: each connection is refused.
std::uint16_t portOutOfReach()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size), 0);
    ::close(socket);
    return ntohs(address.sin_port);
}

TEST_P(TwoPlaysOfOneGame, EachPlayReachesTheBackendOnceWithItsMinutes)
{
    const TwoPlaysRow& row = GetParam();
    const SessionStart secondStart = playStart + 10min;
    const auto play = [](std::chrono::minutes minutes, SessionEnd end, SessionStart start) {
        return std::to_string(minutes.count()) + ":" + std::to_string(end.time_since_epoch().count()) + ":" +
               std::to_string(start.time_since_epoch().count());
    };
    const char* how = row.end == ClientEnd::Quit         ? "quit"
                      : row.end == ClientEnd::Terminated ? "term"
                      : row.end == ClientEnd::Killed     ? "kill"
                                                         : "crash";
    {
        SessionDriverChild child(
            {TOLVAN_GAME_SESSION_DRIVER_EXECUTABLE, "--storage", m_folder.string(), "--port",
             std::to_string(row.reachable ? standIn.port() : portOutOfReach()), "--ca",
             tolvan::test_support::HttpsStandIn::caCertificateFile(), "--plays",
             play(5min, playEnd, playStart) + "," + play(row.secondMinutes, row.secondEnd, secondStart), "--end", how},
            [] {});
        if (row.end == ClientEnd::Terminated || row.end == ClientEnd::Killed) {
            // The second play runs: its record is on disk.
            const std::string running = "running-since\t" + std::to_string(secondStart.time_since_epoch().count());
            ASSERT_TRUE(tolvan::test_support::waitForDatabaseState([&running] {
                return fileText(kept_sessions::keptGameSessionsPath()).find(running) != std::string::npos;
            })) << "the second play did not run";
            child.kill(row.end == ClientEnd::Terminated ? SIGTERM : SIGKILL);
        }
        const int status = child.wait();
        switch (row.end) {
        case ClientEnd::Quit:
        case ClientEnd::Terminated:
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
            break;
        case ClientEnd::Killed:
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
            break;
        case ClientEnd::Crashed:
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "status " << status;
            break;
        }
    }
    if (!row.reachable) {
        EXPECT_TRUE(uploadsSoFar().empty()) << testing::PrintToString(uploadsSoFar());
    }
    std::vector<std::string> expected{R"({"session_date":1700000000,"time":5})",
                                      R"({"session_date":)" + std::to_string(row.secondEnd.time_since_epoch().count()) +
                                          R"(,"time":)" + std::to_string(row.secondMinutes.count()) + "}"};
    std::sort(expected.begin(), expected.end());
    // One start sends both (a second play that waited beside the first one's row is moved by the same
    // upload once that row has gone); a second one sends nothing more.
    for (int start = 0; start < 2; ++start) {
        nextStart();
        auto sent = uploadsSoFar();
        std::sort(sent.begin(), sent.end());
        EXPECT_EQ(sent, expected) << "after start " << start + 1;
        EXPECT_TRUE(pendingRows().empty());
        EXPECT_FALSE(std::filesystem::exists(kept_sessions::keptGameSessionsPath()))
            << fileText(kept_sessions::keptGameSessionsPath());
    }
}

std::vector<TwoPlaysRow> twoPlaysRows()
{
    struct Second {
        std::chrono::minutes minutes;
        SessionEnd end;
        const char* name;
    };
    const Second seconds[] = {{5min, playEnd, "SameEndAndMinutes"},
                              {2min, playEnd, "SameEndOtherMinutes"},
                              {3min, playEnd + 900s, "OtherEnds"}};
    const std::pair<ClientEnd, const char*> ends[] = {{ClientEnd::Quit, "Quit"},
                                                      {ClientEnd::Terminated, "Sigterm"},
                                                      {ClientEnd::Killed, "Sigkill"},
                                                      {ClientEnd::Crashed, "Crash"}};
    std::vector<TwoPlaysRow> rows;
    for (const Second& second : seconds) {
        for (const auto& [end, endName] : ends) {
            for (const bool reachable : {true, false}) {
                rows.push_back({second.minutes, second.end, end, reachable,
                                std::string(second.name) + endName + (reachable ? "Online" : "Offline")});
            }
        }
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(TheTable, TwoPlaysOfOneGame, ::testing::ValuesIn(twoPlaysRows()),
                         [](const ::testing::TestParamInfo<TwoPlaysRow>& info) { return info.param.name; });
#endif

}  // namespace
}  // namespace TolvanClient::session_test
