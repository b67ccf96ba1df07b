#include "service_library/internals/LogFileChannel.h"

#include "service_library/tests/ChildProcess.h"

#include "test_support/SmallVolume.h"
#include "test_support/TemporaryDirectory.h"

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>
#include <Poco/Message.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tolvan::service_library::internals {
namespace {

std::string logFileChannelContent(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// The size limit stays above the longest torn line, so the restart never archives the file it
// must continue.
void logFileChannelLine(const std::string& path, const std::string& text)
{
    Poco::AutoPtr<LogFileChannel> channel(new LogFileChannel(path, 1, 64));
    channel->log(Poco::Message("test", text, Poco::Message::PRIO_INFORMATION));
}

TEST(LogFileChannelTest, ANewStartAfterALineTornByAKillBeginsOnAFreshLine)
{
    const test_support::TemporaryDirectory folder;
    const std::string path = (folder / "client.log").string();
    logFileChannelLine(path, "before");
    const auto started = std::filesystem::file_size(path);
    // The writer's file may not grow past a point in the middle of the long line: the write that
    // would pass it ends the writer with SIGXFSZ, so the line is torn there however fast the
    // machine writes, as a kill in the middle of the write tears it.
    const std::size_t length = 4 * 1024 * 1024;
    const auto tornAt = started + length / 2;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{static_cast<rlim_t>(tornAt), static_cast<rlim_t>(tornAt)};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            std::_Exit(2);
        }
        logFileChannelLine(path, std::string(length, 'x'));
        std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ)
        << "the writer was not ended in the middle of the line (status " << status << ")";
    const auto killedAt = std::filesystem::file_size(path);
    ASSERT_EQ(killedAt, tornAt);

    logFileChannelLine(path, "after the restart");
    const std::string content = logFileChannelContent(path);
    EXPECT_EQ(content.substr(0, 7), "before\n");
    EXPECT_EQ(content.substr(content.size() - 19), "\nafter the restart\n");
    EXPECT_EQ(content.size(), killedAt + 19);
    EXPECT_EQ(content.find_first_not_of('x', 7), killedAt);
}

TEST(LogFileChannelTest, TheFirstLineAfterAShortWriteOnAFullDiskBeginsOnAFreshLine)
{
    const test_support::TemporaryDirectory mountPoint;
    const auto outcome = test_support::runOnSmallVolume(mountPoint.path(), 64 * 1024, [&] {
        const std::string path = (mountPoint / "client.log").string();
        Poco::AutoPtr<LogFileChannel> channel(new LogFileChannel(path, 1, 1));
        channel->log(Poco::Message("test", "first", Poco::Message::PRIO_INFORMATION));
        test_support::fillVolume(mountPoint.path());
        std::string report;
        try {
            channel->log(Poco::Message("test", std::string(16384, 'x'), Poco::Message::PRIO_INFORMATION));
            report += "written;";
        } catch (const Poco::WriteFileException&) {
            report += "failed;";
        }
        std::filesystem::remove(mountPoint / "filler");
        channel->log(Poco::Message("test", "next", Poco::Message::PRIO_INFORMATION));
        const std::string content = logFileChannelContent(path);
        const auto torn = content.find_first_not_of('x', 6);
        report += content.substr(0, 6) + "|" + std::to_string(torn > 6) + "|" + content.substr(torn);
        return report;
    });
    if (!outcome.mounted) {
        GTEST_SKIP() << "no small volume: " << outcome.text;
    }
    EXPECT_EQ(outcome.text, "failed;first\n|1|\nnext\n");
}

std::string logFileChannelContentOr(const std::filesystem::path& path)
{
    return std::filesystem::exists(path) ? logFileChannelContent(path) : std::string();
}

// A start that hands its arguments to the running client writes its lines into the client's log
// while the client has it open. The log past its size is not archived from under the client: the
// start's lines join the client's file, and the client's next line (once the start has ended)
// rotates it, so the file at the path is always the one the client writes.
TEST(LogFileChannelTest, ASecondStartBesideTheRunningClientNeverRotatesTheClientsLog)
{
    const test_support::TemporaryDirectory folder;
    const std::filesystem::path path = folder / "client.log";
    const std::filesystem::path archive = folder / "client.log.0";
    Poco::AutoPtr<LogFileChannel> client(new LogFileChannel(path.string(), 3, 1));
    const auto clientLine = [&](const std::string& text) {
        client->log(Poco::Message("test", text, Poco::Message::PRIO_INFORMATION));
    };
    clientLine("client started " + std::string(900 * 1024, 'c'));
    const auto secondStart = [&](const std::string& text) {
        return testing_support::runInChild([&] {
            Poco::AutoPtr<LogFileChannel> start(new LogFileChannel(path.string(), 3, 1));
            start->log(Poco::Message("test", text, Poco::Message::PRIO_INFORMATION));
            return std::string("done");
        });
    };
    // The first start's long line takes the file past its size; the second start finds it so.
    ASSERT_EQ(secondStart("first start " + std::string(200 * 1024, 's')), "done");
    ASSERT_GT(std::filesystem::file_size(path), 1024U * 1024U);
    ASSERT_EQ(secondStart("second start"), "done");
    EXPECT_FALSE(std::filesystem::exists(archive)) << "a start rotated the running client's log";
    const std::string shared = logFileChannelContent(path);
    EXPECT_NE(shared.find("client started"), std::string::npos);
    EXPECT_NE(shared.find("first start"), std::string::npos);
    EXPECT_NE(shared.find("\nsecond start\n"), std::string::npos);

    // Alone again, the client rotates its own log: its new line is in the file at the path, and
    // every earlier line (its own and the starts') is in the archive.
    clientLine("client after the starts");
    EXPECT_EQ(logFileChannelContent(path), "client after the starts\n");
    const std::string archived = logFileChannelContentOr(archive);
    EXPECT_EQ(archived, shared);
    clientLine("client again");
    EXPECT_EQ(logFileChannelContent(path), "client after the starts\nclient again\n");
}

// A start finding a log past its size that no client holds open archives it, as before.
TEST(LogFileChannelTest, AStartAloneRotatesALogPastItsSize)
{
    const test_support::TemporaryDirectory folder;
    const std::filesystem::path path = folder / "client.log";
    {
        std::ofstream(path, std::ios::binary) << std::string(1024 * 1024 + 1, 'o') << '\n';
    }
    const std::string outcome = testing_support::runInChild([&] {
        Poco::AutoPtr<LogFileChannel> start(new LogFileChannel(path.string(), 3, 1));
        start->log(Poco::Message("test", "start", Poco::Message::PRIO_INFORMATION));
        return std::string("done");
    });
    ASSERT_EQ(outcome, "done");
    EXPECT_EQ(logFileChannelContent(path), "start\n");
    EXPECT_EQ(std::filesystem::file_size(folder / "client.log.0"), 1024U * 1024U + 2U);
}

}  // namespace
}  // namespace tolvan::service_library::internals
