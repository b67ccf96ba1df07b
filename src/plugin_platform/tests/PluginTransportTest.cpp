#include "plugin_platform/internals/DeferredCallQueue.h"
#include "plugin_platform/tests/PluginPeer.h"
#include "service_library/LogCapture.h"

#include <gtest/gtest.h>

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

    bool stepUntilMessages(std::size_t count)
    {
        return stepUntil([&] { m_transport->processData(); }, [&] { return m_messages.size() >= count; });
    }

    PluginPeer m_peer;
    std::unique_ptr<internals::PluginTransportSocket> m_transport;
    std::vector<std::string> m_messages;
};

TEST_F(PluginTransportTest, LinesAreDeliveredWholeTrimmedAndInOrder)
{
    m_peer.send("a\nb");
    ASSERT_TRUE(stepUntilMessages(1));
    m_transport->processData();
    EXPECT_EQ(m_messages, std::vector<std::string>{"a"});
    m_peer.send("c\n");
    ASSERT_TRUE(stepUntilMessages(2));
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
    const std::string large(600000, 'l');
    m_transport->sendMessage(large);
    m_transport->sendMessage(large);
    m_transport->sendMessage(large);
    EXPECT_FALSE(log.contains("buffer overflow"));

    const std::string small(20000, 's');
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

TEST(DeferredCallQueueTest, RunsWhatWasQueuedBeforeTheRunInOrder)
{
    internals::DeferredCallQueue queue;
    std::vector<int> ran;
    queue.add({});
    queue.add([&] {
        ran.push_back(1);
        queue.add([&] { ran.push_back(3); });
    });
    queue.add([&] { ran.push_back(2); });
    queue.callAllAndClean();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    queue.callAllAndClean();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));

    queue.add([] { throw std::runtime_error("first"); });
    queue.add([&] { ran.push_back(4); });
    EXPECT_THROW(queue.callAllAndClean(), std::runtime_error);
    queue.callAllAndClean();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace tolvan::plugin_platform
