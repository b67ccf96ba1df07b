/*
 * Checks how the bytes of a plug-in connection become messages, how outgoing messages queue up,
 * and how deferred calls run. The fixture holds both ends of one connection: a test writes raw
 * bytes through m_peer, steps processData() on the transport, and reads what messageHandler_ put
 * in m_messages. An empty message stands for the end of the connection, but a blank line gives one
 * too, so tests count messages rather than look for it. The flood test uses a child process
 * instead, as it needs a writer that does not wait for the reader.
 */
#include "plugin_platform/internals/DeferredCallQueue.h"
#include "plugin_platform/tests/PluginPeer.h"
#include "plugin_platform/tests/TestPluginProcess.h"
#include "service_library/LogCapture.h"

#include <Poco/Net/ServerSocket.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

namespace tolvan::plugin_platform {
namespace {

using test::PluginPeer;
using test::stepUntil;

class PluginTransportTest : public ::testing::Test {
protected:
    PluginTransportTest() : m_transport(m_peer.takeTransport())
    {
        m_transport->messageHandler_ = [this](const std::string& message) { m_messages.push_back(message); };
    }

    // The count is of all messages since the test began, not of new ones, and one step may deliver
    // several, hence >=.
    bool stepUntilMessages(std::size_t count)
    {
        return stepUntil([&] { m_transport->processData(); }, [&] { return m_messages.size() >= count; });
    }

    // Declared before m_transport, whose initialiser takes the transport out of it; members are
    // initialised in the order of their declaration.
    PluginPeer m_peer;
    std::unique_ptr<internals::PluginTransportSocket> m_transport;
    std::vector<std::string> m_messages;
};

TEST_F(PluginTransportTest, LinesAreDeliveredWholeTrimmedAndInOrder)
{
    m_peer.send("a\nb");
    ASSERT_TRUE(stepUntilMessages(1));
    // One more step with nothing new to read: the unfinished b must stay in the buffer until c and
    // a line feed complete it to bc.
    m_transport->processData();
    EXPECT_EQ(m_messages, std::vector<std::string>{"a"});
    m_peer.send("c\n");
    ASSERT_TRUE(stepUntilMessages(2));
    // The carriage return is trimmed away, and the line of three blanks becomes an empty message,
    // which makes four in all.
    m_peer.send("x\r\n   \n");
    ASSERT_TRUE(stepUntilMessages(4));
    EXPECT_EQ(m_messages, (std::vector<std::string>{"a", "bc", "x", ""}));
}

TEST_F(PluginTransportTest, TheEndOfTheConnectionIsOneEmptyMessageAfterTheLines)
{
    m_peer.send("1\n2\n3\n");
    m_peer.closeFar();
    ASSERT_TRUE(stepUntilMessages(4));
    for (int step = 0; step < 20; ++step) {
        m_transport->processData();
    }
    EXPECT_EQ(m_messages, (std::vector<std::string>{"1", "2", "3", ""}));
    // Nothing is sent after the end.
    m_transport->sendMessage("late");
}

TEST_F(PluginTransportTest, AnUnfinishedLastLineIsDeliveredBeforeTheEnd)
{
    m_peer.send("1\npartial");
    m_peer.closeFar();
    ASSERT_TRUE(stepUntilMessages(3));
    EXPECT_EQ(m_messages, (std::vector<std::string>{"1", "partial", ""}));
}

TEST_F(PluginTransportTest, AHandlerThatThrowsDoesNotGetTheLineAgain)
{
    int calls = 0;
    m_transport->messageHandler_ = [&](const std::string& message) {
        ++calls;
        // Recorded before the throw, so that a second delivery of the same line would show in
        // m_messages.
        m_messages.push_back(message);
        if (message == "bad") {
            throw std::runtime_error("refused");
        }
    };
    service_library::LogCapture log;
    m_peer.send("bad\ngood\n");
    ASSERT_TRUE(stepUntilMessages(2));
    m_transport->processData();
    EXPECT_EQ(m_messages, (std::vector<std::string>{"bad", "good"}));
    EXPECT_TRUE(log.contains("refused"));
}

TEST_F(PluginTransportTest, ASendQueueOverBothLimitsDropsTheMessageAndEndsTheConnection)
{
    // The peer reads nothing: what the kernel does not take stays queued.
    service_library::LogCapture log;
    // Three messages of 600001 bytes with their line feed come to 1800003 bytes, over the byte
    // limit, but three is far below the limit on messages, and only both together count as
    // overflow.
    const std::string large(600000, 'l');
    m_transport->sendMessage(large);
    m_transport->sendMessage(large);
    m_transport->sendMessage(large);
    EXPECT_FALSE(log.contains("buffer overflow"));

    const std::string small(20000, 's');
    // The small messages now raise the count; the bound of 2000 ends the loop if the warning never
    // comes.
    for (int index = 0; index < 2000 && !log.contains("buffer overflow"); ++index) {
        m_transport->sendMessage(small);
    }
    ASSERT_TRUE(log.contains("buffer overflow"));
    std::smatch match;
    std::string line;
    for (const std::string& logged : log.lines()) {
        if (logged.find("buffer overflow") != std::string::npos) {
            line = logged;
        }
    }
    const std::regex pattern(
        R"(PluginTransportSocket: sendMessage buffer overflow on connection to 127\.0\.0\.1:(\d+): (\d+) bytes; (\d+) messages\. Closing connection\.)");
    ASSERT_TRUE(std::regex_search(line, match, pattern)) << line;
    EXPECT_GT(std::stoull(match[2]), 1048576ULL);
    EXPECT_GT(std::stoull(match[3]), 100ULL);
    m_transport->processData();
    EXPECT_EQ(m_messages, std::vector<std::string>{""});
    log.clear();
    m_transport->sendMessage(small);
    EXPECT_FALSE(log.contains("buffer overflow"));
}

TEST_F(PluginTransportTest, TheOverflowCountsAreThoseOfTheUnwrittenMessages)
{
    // Messages of differing sizes, partly written into a peer that reads nothing: the counts of
    // the warning are what is still queued, as the peer finds once it reads it all.
    service_library::LogCapture log;
    std::size_t accepted = 0;
    for (std::size_t index = 0; index < 100000; ++index) {
        m_transport->sendMessage(std::string(100 + (index * 7919) % 30000, static_cast<char>('a' + index % 26)));
        if (log.contains("buffer overflow")) {
            break;
        }
        // Skipped for the message that set off the warning, as that one is dropped; the added 1 is
        // the line feed.
        accepted += 100 + (index * 7919) % 30000 + 1;
    }
    std::string line;
    for (const std::string& logged : log.lines()) {
        if (logged.find("buffer overflow") != std::string::npos) {
            line = logged;
        }
    }
    std::smatch match;
    ASSERT_TRUE(std::regex_search(line, match, std::regex(R"(: (\d+) bytes; (\d+) messages\.)"))) << line;
    const std::size_t queuedBytes = std::stoull(match[1]);
    const std::size_t queuedMessages = std::stoull(match[2]);

    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (received.size() < accepted && std::chrono::steady_clock::now() < deadline) {
        // Reading makes room in the kernel, and each step then writes more of the queue, which
        // still goes out after the overflow.
        m_transport->processData();
        // Stops at the last accepted byte: beyond it a closed connection would read as 0 bytes and
        // fail the assertion below.
        while (m_peer.far().poll(Poco::Timespan(0, 1000), Poco::Net::Socket::SELECT_READ) &&
               received.size() < accepted) {
            char chunk[65536];
            const int got = m_peer.far().receiveBytes(chunk, sizeof(chunk));
            ASSERT_GT(got, 0);
            received.append(chunk, static_cast<std::size_t>(got));
        }
    }
    ASSERT_EQ(received.size(), accepted) << "waited a minute for the queued messages";
    ASSERT_LE(queuedBytes, received.size());
    // The queue is the tail of the stream. A message cut by a partial write still has its line
    // feed in that tail, so counting line feeds counts it once.
    EXPECT_EQ(static_cast<std::size_t>(
                  std::count(received.end() - static_cast<std::ptrdiff_t>(queuedBytes), received.end(), '\n')),
              queuedMessages);
}

// A plug-in writing lines without pause: whatever it writes, one step holds at most the step's
// bound and hands over at most its lines (and those of one read), and every line still arrives.
TEST(PluginTransportFloodTest, AStepHoldsAtMostItsBoundOfAPeerWritingWithoutPause)
{
    struct Row {
        std::size_t lineBytes;
        std::size_t lines;
    };
    // 512 MiB of 1 KiB lines, and 96 MiB of 1 MiB lines for the bound in bytes.
    for (const Row& row : {Row{1024, 524288}, Row{1048576, 96}}) {
        SCOPED_TRACE(row.lineBytes);
        Poco::Net::ServerSocket server(Poco::Net::SocketAddress("127.0.0.1", 0));
        // The notification's text around the padding is 52 bytes, and its line feed one more.
        const std::string padding(row.lineBytes - 53, 'p');
        test::TestPluginProcess plugin(
            server.address().port(),
            {fmt::format(R"({{"notifications":{},"method":"flood","params":{{"p":"{}"}}}})", row.lines, padding)});
        // acceptConnection() would block if the child never connected, so wait for it with a limit
        // first.
        ASSERT_TRUE(server.poll(Poco::Timespan(60, 0), Poco::Net::Socket::SELECT_READ)) << "the plug-in connecting";
        internals::PluginTransportSocket transport(server.acceptConnection());
        std::size_t heard = 0;
        std::size_t wrongSize = 0;
        std::size_t mostHeld = 0;
        transport.messageHandler_ = [&](const std::string& message) {
            ++heard;
            wrongSize += message.size() + 1 != row.lineBytes ? 1 : 0;
            // Sampled in the handler, while a step is under way; after the step the buffer may
            // already be emptied.
            mostHeld = std::max(mostHeld, transport.receiveBufferBytesForTesting());
        };
        std::size_t mostLines = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (heard < row.lines && std::chrono::steady_clock::now() < deadline) {
            const std::size_t before = heard;
            transport.processData();
            mostLines = std::max(mostLines, heard - before);
        }
        ASSERT_EQ(heard, row.lines) << "waited five minutes for the plug-in's lines";
        EXPECT_EQ(wrongSize, 0U);
        EXPECT_LE(mostHeld, internals::PluginTransportSocket::maxStepReceiveBytes);
        // The last read of a step may bring maxReadBytes / lineBytes whole lines, and one more
        // whose start was already held.
        EXPECT_LE(mostLines, internals::PluginTransportSocket::maxStepLines +
                                 internals::PluginTransportSocket::maxReadBytes / row.lineBytes + 1);
    }
}

TEST(DeferredCallQueueTest, RunsWhatWasQueuedBeforeTheRunInOrder)
{
    internals::DeferredCallQueue queue;
    std::vector<int> ran;
    queue.add({});
    queue.add([&] {
        ran.push_back(1);
        // Added during a run, so it waits for the next one: the first run gives 1, 2 and the
        // second adds 3.
        queue.add([&] { ran.push_back(3); });
    });
    queue.add([&] { ran.push_back(2); });
    queue.callAllAndClean();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    queue.callAllAndClean();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));

    // The exception reaches the caller and ends the run, and the calls behind it are dropped: 4 is
    // not run later either.
    queue.add([] { throw std::runtime_error("first"); });
    queue.add([&] { ran.push_back(4); });
    EXPECT_THROW(queue.callAllAndClean(), std::runtime_error);
    queue.callAllAndClean();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace tolvan::plugin_platform
