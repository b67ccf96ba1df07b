#include "test_support/LocalServiceStandIn.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <tolvan_communication_service.pb.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// The communication service's stand-in under the request load of the link's tests: request/answer
// pairs of a 100-location storage request from a raw client, beside a bare loopback echo of the
// same frame bytes in the same run (goal: the stand-in within 3 times the bare echo), and its keyed
// check of a 64 KiB content beside OpenSSL's HMAC alone (goal: at least 0.9 times as fast).
namespace {

using StandInBenchClock = std::chrono::steady_clock;
constexpr int standInBenchPairs = 10'000;

std::string standInBenchRequestFrame()
{
    tolvan::protocols::communication_service::StartStorageSynchronizationRequest request;
    for (int index = 0; index < 100; ++index) {
        auto* location = request.add_locations();
        location->set_name("location" + std::to_string(index));
        location->set_path("/home/player/.local/share/game/saves/location" + std::to_string(index));
    }
    request.set_client_id("58429112746931253");
    request.set_client_secret("secret");
    request.set_installation_id(7);
    const std::string content = request.SerializeAsString();
    tolvan::test_support::LocalServiceHeader header;
    header.sort = 1;
    header.type = 51;
    header.size = static_cast<std::uint32_t>(content.size());
    header.oseq = 77;
    return tolvan::test_support::encodeLocalServiceFrame(header, content);
}

void reportStandInRoundTrips(benchmark::State& state, std::vector<double>& micros)
{
    std::sort(micros.begin(), micros.end());
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(micros.size()), benchmark::Counter::kIsRate);
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

void BM_StandInRequestAnswerPairs(benchmark::State& state)
{
    tolvan::test_support::LocalServiceStandIn standIn;
    tolvan::test_support::RawFrameClient client(standIn.address(), standIn.port());
    const std::string frame = standInBenchRequestFrame();
    std::vector<double> micros;
    micros.reserve(standInBenchPairs);
    for (auto _ : state) {
        for (int pair = 0; pair < standInBenchPairs; ++pair) {
            const auto start = StandInBenchClock::now();
            client.write(frame);
            if (!client.readFrame(std::chrono::minutes(1))) {
                state.SkipWithError("no answer");
                return;
            }
            micros.push_back(std::chrono::duration<double, std::micro>(StandInBenchClock::now() - start).count());
        }
    }
    reportStandInRoundTrips(state, micros);
}

void BM_BareLoopbackEchoOfTheSameFrame(benchmark::State& state)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0) {
        state.SkipWithError("cannot listen");
        return;
    }
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string frame = standInBenchRequestFrame();
    std::thread echo([listener, size = frame.size()] {
        const int peer = ::accept(listener, nullptr, nullptr);
        const int on = 1;
        ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::string buffer(size, '\0');
        while (true) {
            std::size_t got = 0;
            while (got < size) {
                const ssize_t count = ::recv(peer, buffer.data() + got, size - got, 0);
                if (count <= 0) {
                    ::close(peer);
                    return;
                }
                got += static_cast<std::size_t>(count);
            }
            ::send(peer, buffer.data(), 13, MSG_NOSIGNAL);
        }
    });
    std::vector<double> micros;
    {
        tolvan::test_support::RawFrameClient client("127.0.0.1", ntohs(address.sin_port));
        micros.reserve(standInBenchPairs);
        for (auto _ : state) {
            for (int pair = 0; pair < standInBenchPairs; ++pair) {
                const auto start = StandInBenchClock::now();
                client.write(frame);
                if (!client.read(13, std::chrono::minutes(1))) {
                    state.SkipWithError("no echo");
                    break;
                }
                micros.push_back(std::chrono::duration<double, std::micro>(StandInBenchClock::now() - start).count());
            }
        }
    }
    echo.join();
    ::close(listener);
    reportStandInRoundTrips(state, micros);
}

const std::string& standInBenchKeyedContent()
{
    static const std::string content(64 * 1024, 'k');
    return content;
}

void BM_StandInKeyedCheckOf64KiB(benchmark::State& state)
{
    const std::string key = "-----BEGIN PRIVATE KEY-----\nbench\n-----END PRIVATE KEY-----\n";
    for (auto _ : state) {
        benchmark::DoNotOptimize(tolvan::test_support::localServiceHmac(key, standInBenchKeyedContent()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 64 * 1024);
}

void BM_OpenSslHmacAloneOf64KiB(benchmark::State& state)
{
    const std::string key = "-----BEGIN PRIVATE KEY-----\nbench\n-----END PRIVATE KEY-----\n";
    unsigned char code[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const std::string& content = standInBenchKeyedContent();
    for (auto _ : state) {
        HMAC(EVP_sha512(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(content.data()), content.size(), code, &length);
        benchmark::DoNotOptimize(code);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 64 * 1024);
}

}  // namespace

BENCHMARK(BM_StandInRequestAnswerPairs)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareLoopbackEchoOfTheSameFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StandInKeyedCheckOf64KiB);
BENCHMARK(BM_OpenSslHmacAloneOf64KiB);
