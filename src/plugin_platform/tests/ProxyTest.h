#pragma once

#include "plugin_platform/internals/JsonRpcDispatcher.h"
#include "plugin_platform/tests/PluginPeer.h"
#include "service_library/LogCapture.h"
#include "test_support/ManualClock.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <string>

namespace tolvan::plugin_platform::test {

using internals::JsonRpcDispatcher;

// A dispatcher on a raw loopback peer that plays the plug-in line by line.
class ProxyTest : public ::testing::Test {
protected:
    ProxyTest() : m_dispatcher(std::make_shared<JsonRpcDispatcher>(m_peer.takeTransport(), m_clock, 8)) {}

    // Steps until the client sent its request, then answers it with `answer` (the text after
    // "result": or "error":).
    void answerNextRequest(const std::string& member, const std::string& answer)
    {
        m_dispatcher->processData();
        const std::string request = m_peer.receiveLine();
        const auto idStart = request.find("\"id\":\"") + 6;
        const std::string id = request.substr(idStart, request.find('"', idStart) - idStart);
        m_peer.send(fmt::format(R"({{"jsonrpc":"2.0","id":"{}","{}":{}}})", id, member, answer) + "\n");
    }

    void notification(const std::string& method, const std::string& params)
    {
        m_peer.send(fmt::format(R"({{"jsonrpc":"2.0","method":"{}","params":{}}})", method, params) + "\n");
    }

    void stepUntilDone(const std::function<bool()>& done)
    {
        ASSERT_TRUE(stepUntil([&] { m_dispatcher->processData(); }, done));
    }

    service_library::LogCapture m_log;
    test_support::ManualSteadyClock m_clock;
    test::PluginPeer m_peer;
    std::shared_ptr<JsonRpcDispatcher> m_dispatcher;
    fundamentals::SupportedPlatform m_platform = fundamentals::SupportedPlatform("steam");
};

}  // namespace tolvan::plugin_platform::test
