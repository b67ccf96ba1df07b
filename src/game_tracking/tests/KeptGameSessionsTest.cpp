// The file of kept play sessions and the ended lines a play's end appends to it: every reader and
// every rewrite takes an ended line as the replacement of its running line, each play counted once.
#include "game_tracking/internals/KeptGameSessions.h"

#include "fundamentals/GameReleaseKey.h"
#include "game_tracking/GameSession.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvan::game_tracking::internals {
namespace {

using namespace std::chrono_literals;

const fundamentals::GameReleaseKey runningGame("qov_1208");
const SessionStart playStart{std::chrono::milliseconds(1699999800000)};
const GameSession finished{runningGame, 3min, SessionEnd(std::chrono::seconds(1700000000))};
const std::string keptLine = "7\t4\t1699990000\tqov_1207\n";
const std::string runningLine = "running-since\t1699999800000\t7\t2\t1699999970\tqov_1208\n";
const std::string endedLine = "ended\t1699999800000\t7\t3\t1700000000\tqov_1208\n";
const std::string finishedLine = "7\t3\t1700000000\tqov_1208\n";
// The same of plays of an identity; a running line of one is followed by its copy without it.
const std::string playA = "0123456789abcdef0123456789abcdef";
const std::string playB = "fedcba9876543210fedcba9876543210";
const std::string runningLineOfA =
    "running-since\t1699999800000\t7\t2\t1699999970\tqov_1208\t" + playA + "\n" + runningLine;
std::string endedLineOf(const std::string& play)
{
    return "ended\t1699999800000\t7\t3\t1700000000\tqov_1208\t" + play + "\n";
}
std::string finishedLineOf(const std::string& play)
{
    return "7\t3\t1700000000\tqov_1208\t" + play + "\n";
}

std::string fileText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void writeFile(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    ASSERT_TRUE(file) << path;
}

// The sessions the file counts as a reader takes them: its ended lines made.
KeptGameSessionsText counted(const std::string& text)
{
    auto all = parseKeptGameSessions(text);
    foldEndedGameSessions(all);
    return all;
}

std::size_t countOf(const std::vector<KeptGameSession>& sessions, const std::string& line)
{
    return static_cast<std::size_t>(std::count_if(sessions.begin(), sessions.end(), [&line](const auto& kept) {
        return formatKeptGameSessions({kept}) == line;
    }));
}

class KeptGameSessionsTest : public ::testing::Test {
protected:
    KeptGameSessionsTest() { clear(); }
    ~KeptGameSessionsTest() override { clear(); }

    static void clear()
    {
        failKeptGameSessionsWritesForTesting(0);
        forgetProcessStateForTesting();
        std::remove(keptGameSessionsPath().c_str());
        std::remove(setAsideGameSessionsPath().c_str());
    }
};

// What the file holds, and what it counts once its ended lines are made: by the readers (the parse
// and its fold) and by the rewrites of a few lines, which must agree.
struct FoldRow {
    const char* name;
    std::string file;
    std::vector<std::string> counted;  // the kept sessions' lines, in order
    std::vector<std::string> running;  // the running lines left
    std::string setAside;              // by the next rewrite
};

class EndedLines : public KeptGameSessionsTest, public ::testing::WithParamInterface<FoldRow> {};

TEST_P(EndedLines, CountEachPlayOnceForEveryReaderAndRewrite)
{
    const FoldRow& row = GetParam();
    const auto read = counted(row.file);
    std::vector<std::string> sessions;
    for (const auto& kept : read.sessions) {
        sessions.push_back(formatKeptGameSessions({kept}));
    }
    std::vector<std::string> running;
    for (const auto& kept : read.running) {
        running.push_back(formatKeptGameSessions(KeptGameSessionsText{{}, {kept}, {}, {}, {}}));
    }
    EXPECT_EQ(sessions, row.counted);
    EXPECT_EQ(running, row.running);
    EXPECT_TRUE(read.ended.empty());

    // Each reader and rewrite of the file: the same sessions; a rewrite leaves no ended line.
    enum class Kind { Reads, Rewrites, KeepsLeftovers };
    struct Move {
        const char* name;
        Kind kind;
        std::function<void()> run;
    };
    const GameSession otherPlay{runningGame, 1min, SessionEnd(std::chrono::seconds(1700009000))};
    const std::vector<Move> moves{
        {"the sessions of the user", Kind::Reads, [] { (void)keptGameSessionsOf(7); }},
        {"a settle", Kind::Rewrites, [] { EXPECT_TRUE(settleKeptGameSessions()); }},
        {"a settle and read of the user's sessions", Kind::Rewrites,
         [&] {
             // What a settle and then a read of the user's sessions give, in one hold of the file.
             const auto settledAndRead = settleAndReadKeptGameSessionsOf(7);
             ASSERT_TRUE(settledAndRead.has_value());
             std::vector<std::string> got;
             for (const auto& kept : *settledAndRead) {
                 got.push_back(formatKeptGameSessions({kept}));
             }
             std::vector<std::string> wanted;
             for (const auto& kept : read.sessions) {
                 if (kept.userId == 7) {
                     wanted.push_back(formatKeptGameSessions({kept}));
                 }
             }
             std::sort(got.begin(), got.end());
             std::sort(wanted.begin(), wanted.end());
             EXPECT_EQ(got, wanted);
         }},
        {"the forget of another session", Kind::Rewrites,
         [&] {
             EXPECT_TRUE(forgetKeptGameSessions({{7, otherPlay, std::nullopt}}));
         }},
        {"the keeping of another user's session", Kind::Rewrites,
         [&] {
             EXPECT_TRUE(keepGameSession({9, otherPlay, std::nullopt}));
         }},
        {"a refresh of another user's running session", Kind::Rewrites,
         [&] {
             EXPECT_TRUE(recordRunningGameSession({9, otherPlay, playStart}));
         }},
        {"the set-aside of another release", Kind::Rewrites,
         [] { EXPECT_TRUE(setAsideKeptGameSessionsOf(7, {"qov_99"})); }},
        {"the next start's keeping of leftover running sessions", Kind::KeepsLeftovers,
         [] { (void)keepLeftoverRunningGameSessions(); }},
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(move.name);
        clear();
        writeFile(keptGameSessionsPath(), row.file);
        move.run();
        const auto text = fileText(keptGameSessionsPath());
        auto after = counted(text);
        std::erase_if(after.sessions, [](const KeptGameSession& kept) { return kept.userId == 9; });
        std::erase_if(after.running, [](const KeptGameSession& kept) { return kept.userId == 9; });
        auto expected = row.counted;
        std::size_t expectedRunning = row.running.size();
        if (move.kind == Kind::KeepsLeftovers) {
            // The running lines left become kept sessions, once.
            for (const auto& lines : row.running) {
                // Of a running line and its copy, the first.
                const std::string line = lines.substr(0, lines.find('\n') + 1);
                expected.push_back(line.substr(line.find('\t', line.find('\t') + 1) + 1));
            }
            expectedRunning = 0;
        }
        std::vector<std::string> afterSessions;
        for (const auto& kept : after.sessions) {
            afterSessions.push_back(formatKeptGameSessions({kept}));
        }
        std::sort(afterSessions.begin(), afterSessions.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(afterSessions, expected) << text;
        EXPECT_EQ(after.running.size(), expectedRunning) << text;
        if (move.kind == Kind::Rewrites) {
            EXPECT_TRUE(parseKeptGameSessions(text).ended.empty()) << text;
        }
        if (std::string_view(move.name) == "a settle") {
            EXPECT_EQ(fileText(setAsideGameSessionsPath()), row.setAside);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    TheTable, EndedLines,
    ::testing::Values(
        FoldRow{"WithItsRunningLine", keptLine + runningLine + endedLine, {keptLine, finishedLine}, {}, ""},
        FoldRow{"WithItsRunningLineOfTheEarlierForm",
                keptLine + "running\t7\t1\t1699999900\tqov_1208\n" + endedLine,
                {keptLine, finishedLine},
                {},
                ""},
        FoldRow{"WithoutARunningLine", keptLine + endedLine, {keptLine, finishedLine}, {}, ""},
        FoldRow{"TwoOfOneRunningSession",
                runningLine + endedLine + "ended\t1699999800000\t7\t5\t1700000120\tqov_1208\n" + endedLine,
                {finishedLine},
                {},
                ""},
        FoldRow{"WhoseSessionStandsAsAKeptLineToo", finishedLine + runningLine + endedLine, {finishedLine}, {}, ""},
        FoldRow{"OfAnotherStartOrUser",
                runningLine + "ended\t1699999800001\t7\t3\t1700000000\tqov_1208\n" +
                    "ended\t1699999800000\t8\t3\t1700000000\tqov_1208\n",
                {finishedLine, "8\t3\t1700000000\tqov_1208\n"},
                {runningLine},
                ""},
        FoldRow{"OfAPlayOfAnIdentity",
                keptLine + runningLineOfA + endedLineOf(playA),
                {keptLine, finishedLineOf(playA)},
                {},
                ""},
        FoldRow{"OfAnotherPlayOfTheSameStart",
                runningLineOfA + endedLineOf(playB),
                {finishedLineOf(playB)},
                {runningLineOfA},
                ""},
        FoldRow{"WithoutAnIdentityOfAPlayOfOne", runningLineOfA + endedLine, {finishedLine}, {}, ""},
        FoldRow{"TwoOfOnePlayAndTwinsOfTheSameEndAndMinutes",
                finishedLineOf(playB) + runningLineOfA + endedLineOf(playA) +
                    "ended\t1699999800000\t7\t5\t1700000120\tqov_1208\t" + playA + "\n",
                {finishedLineOf(playB), finishedLineOf(playA)},
                {},
                ""},
        FoldRow{"CutWhileWritten",
                keptLine + runningLine + endedLine.substr(0, endedLine.size() - 3),
                {keptLine},
                {runningLine},
                endedLine.substr(0, endedLine.size() - 3) + "\n"},
        FoldRow{"ThatDoesNotReadWhole",
                runningLine + "ended\t0\t7\t3\t1700000000\tqov_1208\n" +
                    "ended\t1699999800000\t7\t9223372036854775807\t1700000000\tqov_1208\n" +
                    "ended\t1699999800000\t7\t3\t1700000000\tqov_1208\r\n" +
                    "ended\t1699999800000\t7\t3\t1700000000\tqov_1208\t" + playA.substr(1) + "\n",
                {},
                {runningLine},
                "ended\t0\t7\t3\t1700000000\tqov_1208\n"
                "ended\t1699999800000\t7\t9223372036854775807\t1700000000\tqov_1208\n"
                "ended\t1699999800000\t7\t3\t1700000000\tqov_1208\r\n"
                "ended\t1699999800000\t7\t3\t1700000000\tqov_1208\t" +
                    playA.substr(1) + "\n"}),
    [](const ::testing::TestParamInfo<FoldRow>& info) { return std::string(info.param.name); });

struct FileState {
    ino_t inode = 0;
    off_t size = 0;
};
FileState stateOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return {status.st_ino, status.st_size};
}

// The end of a running session appends one line to a file that ends with a whole line: the file is
// not rewritten (the same inode), it grows by that line, whatever its size.
TEST_F(KeptGameSessionsTest, ThePlaysEndAppendsOneLineAndRewritesNothing)
{
    std::string lines = keptLine;
    while (lines.size() < 1024 * 1024) {
        lines += keptLine;
    }
    writeFile(keptGameSessionsPath(), lines + runningLine);
    const auto before = stateOf(keptGameSessionsPath());
    EXPECT_EQ(finishRunningGameSession(7, runningGame, playStart, finished), RunningFinish::Replaced);
    const auto after = stateOf(keptGameSessionsPath());
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.size, before.size + static_cast<off_t>(endedLine.size()));
    const std::string text = fileText(keptGameSessionsPath());
    EXPECT_TRUE(text.starts_with(lines + runningLine));
    EXPECT_TRUE(text.ends_with(runningLine + endedLine));
    EXPECT_FALSE(hasPendingKeptGameSessionWritesForTesting());
    // A refresh after the end writes nothing; the next start keeps no play so far of it.
    EXPECT_TRUE(recordRunningGameSession({7, {runningGame, 4min, SessionEnd(1700000060s)}, playStart}));
    EXPECT_EQ(stateOf(keptGameSessionsPath()).size, after.size);
    forgetProcessStateForTesting();
    EXPECT_EQ(keepLeftoverRunningGameSessions(), 0U);
    const auto read = counted(fileText(keptGameSessionsPath()));
    EXPECT_EQ(countOf(read.sessions, finishedLine), 1U);
    EXPECT_TRUE(read.running.empty());
}

// The file the end finds: missing or empty (no record: nothing written), a last line without its end
// (the rewrite sets it aside first and writes the finished session), a write that fails (the end is
// pending, the file as it was).
TEST_F(KeptGameSessionsTest, AnEndOnAFileThatTakesNoLineIsWrittenAsBefore)
{
    EXPECT_EQ(finishRunningGameSession(7, runningGame, playStart, finished), RunningFinish::NoRecord);
    EXPECT_FALSE(std::filesystem::exists(keptGameSessionsPath()));
    writeFile(keptGameSessionsPath(), "");
    EXPECT_EQ(finishRunningGameSession(7, runningGame, playStart, finished), RunningFinish::NoRecord);
    EXPECT_EQ(fileText(keptGameSessionsPath()), "");

    clear();
    writeFile(keptGameSessionsPath(), runningLine + "7\t4\t17");
    const auto before = stateOf(keptGameSessionsPath());
    EXPECT_EQ(finishRunningGameSession(7, runningGame, playStart, finished), RunningFinish::Replaced);
    EXPECT_NE(stateOf(keptGameSessionsPath()).inode, before.inode);
    EXPECT_EQ(fileText(keptGameSessionsPath()), finishedLine);
    EXPECT_EQ(fileText(setAsideGameSessionsPath()), "7\t4\t17\n");

    clear();
    writeFile(keptGameSessionsPath(), runningLine);
    failKeptGameSessionsWritesForTesting(1);
    EXPECT_EQ(finishRunningGameSession(7, runningGame, playStart, finished), RunningFinish::Pending);
    EXPECT_EQ(fileText(keptGameSessionsPath()), runningLine);
    EXPECT_TRUE(hasPendingKeptGameSessionWritesForTesting());
    // The next rewrite makes it.
    EXPECT_TRUE(settleKeptGameSessions());
    EXPECT_EQ(fileText(keptGameSessionsPath()), finishedLine);
    EXPECT_FALSE(hasPendingKeptGameSessionWritesForTesting());
}

// The store of the finished session forgets it: its ended line and its running line go together.
TEST_F(KeptGameSessionsTest, TheForgetOfTheFinishedSessionTakesItsEndedAndRunningLines)
{
    writeFile(keptGameSessionsPath(), keptLine + runningLine);
    ASSERT_EQ(finishRunningGameSession(7, runningGame, playStart, finished), RunningFinish::Replaced);
    const auto sessions = keptGameSessionsOf(7);
    ASSERT_EQ(sessions.size(), 2U);
    EXPECT_EQ(formatKeptGameSessions({sessions.back()}), finishedLine);
    EXPECT_TRUE(forgetKeptGameSessions({sessions.back()}));
    EXPECT_EQ(fileText(keptGameSessionsPath()), keptLine);
}

}  // namespace
}  // namespace tolvan::game_tracking::internals
