#pragma once

#include <Poco/JSON/Parser.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::bench {

// The baseline of the plug-in answer benchmarks: the answer's bytes received raw on a loopback
// connection to the server and parsed by Poco, in seconds.
inline double loopbackReceiveAndParseSeconds(Poco::Net::ServerSocket& server, const std::string& answer)
{
    Poco::Net::StreamSocket far(Poco::Net::SocketAddress("127.0.0.1", server.address().port()));
    Poco::Net::StreamSocket near = server.acceptConnection();
    const auto start = std::chrono::steady_clock::now();
    std::thread sender([&] { far.sendBytes(answer.data(), static_cast<int>(answer.size())); });
    std::string received;
    std::vector<char> chunk(1 << 16);
    while (received.size() < answer.size()) {
        const int got = near.receiveBytes(chunk.data(), static_cast<int>(chunk.size()));
        if (got <= 0) {
            break;
        }
        received.append(chunk.data(), static_cast<std::size_t>(got));
    }
    Poco::JSON::Parser parser;
    benchmark::DoNotOptimize(parser.parse(received));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sender.join();
    return seconds;
}

}  // namespace tolvan::bench
