/*
 * Sends a stream of identical frames through a loopback socket and counts how many a reader gets
 * back, then times the keyed check of a single content on its own. Both readers run under the same
 * driver, which builds the bytes before timing, sends them from a second thread and reports an
 * error when the count falls short. The two HMAC benchmarks share one key and one content size, so
 * their byte rates can be set side by side.
 */
#include "service_message_interchange/internals/FrameHmac.h"
#include "service_message_interchange/internals/GenericQovPbReader.h"
#include "service_message_interchange/internals/GenericQovPbWriter.h"

#include "security/RsaKeys.h"
#include "test_support/LocalServiceStandIn.h"

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <qov_pb.pb.h>

#include <cstdint>
#include <string>
#include <thread>

// The link's frame reader over loopback: 100,000 frames of 200 bytes and 100 frames of 1 MiB
// through readWholePacket, beside a loop of raw receives and header parses over the same bytes in
// the same run (goal: within 2 times), and the check of a 64 KiB content's code beside OpenSSL's
// HMAC alone (goal: at least 0.9 times as fast).
namespace {

namespace frameBench = tolvan::service_message_interchange::internals;

std::string frameBenchStream(std::size_t contentSize, int count)
{
    // One frame is built and then repeated, so the frames are identical byte for byte.
    const std::string frame = frameBench::prepareMessageToSend(
        1, std::nullopt, std::nullopt, 53, std::string(contentSize, 'c'), std::nullopt, "", nullptr);
    std::string stream;
    stream.reserve(frame.size() * static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        stream += frame;
    }
    return stream;
}

// The stand-in writes the stream on its own thread while `read` takes it.
template <typename Read>
void frameBenchRun(benchmark::State& state, std::size_t contentSize, int count, Read read)
{
    const std::string stream = frameBenchStream(contentSize, count);
    for (auto _ : state) {
        tolvan::test_support::LocalServiceStandIn standIn;
        Poco::Net::StreamSocket socket(Poco::Net::SocketAddress(standIn.address(), standIn.port()));
        standIn.waitForConnection(std::chrono::minutes(1));
        // The send has its own thread because 100 frames of 1 MiB can exceed what the socket
        // buffers hold, and a blocking send on this thread would then wait for a reader that never
        // starts.
        std::thread writer([&] { standIn.sendRaw(stream); });
        if (read(socket, count) != count) {
            state.SkipWithError("frames missing");
        }
        // SkipWithError does not leave the function, so a short count still reaches this join.
        // Destroying a joinable thread would end the program, and the writer uses standIn and
        // stream by reference.
        writer.join();
    }
    // The count is that of one iteration, which fits the Iterations(1) of the registrations below.
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
}

int frameBenchReadWhole(Poco::Net::StreamSocket& socket, int count)
{
    frameBench::GenericQovPbReader reader(socket);
    qov::protocols::pb::Header header;
    std::string content;
    int read = 0;
    while (read < count) {
        // NeedMoreData only means another turn; a result other than that or MessageRead ends the
        // loop, and the driver notices the short count.
        const auto result = reader.readWholePacket(header, content, 60);
        if (result == frameBench::ReadResult::MessageRead) {
            ++read;
        } else if (result != frameBench::ReadResult::NeedMoreData) {
            break;
        }
    }
    return read;
}

int frameBenchRawLoop(Poco::Net::StreamSocket& socket, int count)
{
    std::string pending;
    std::string buffer(64 * 1024, '\0');
    int read = 0;
    while (read < count) {
        const int received = socket.receiveBytes(buffer.data(), static_cast<int>(buffer.size()));
        if (received <= 0) {
            break;
        }
        pending.append(buffer.data(), static_cast<std::size_t>(received));
        std::size_t offset = 0;
        while (pending.size() - offset >= 2) {
            // The length is two bytes, high byte first: 0x01 0x02 gives 256 + 2 = 258. The casts
            // keep a byte of 0x80 or more from turning negative where char is signed.
            const std::size_t length =
                (static_cast<unsigned char>(pending[offset]) << 8) | static_cast<unsigned char>(pending[offset + 1]);
            qov::protocols::pb::Header header;
            // The order of the tests matters: the header is parsed only once its bytes are all
            // there, and header.size(), the content's length, is read only after a successful
            // parse.
            if (pending.size() - offset < 2 + length ||
                !header.ParseFromArray(pending.data() + offset + 2, static_cast<int>(length)) ||
                pending.size() - offset < 2 + length + header.size()) {
                break;
            }
            offset += 2 + length + header.size();
            ++read;
        }
        // Finished frames are dropped once per receive rather than one by one, so the unfinished
        // tail is moved only once.
        pending.erase(0, offset);
    }
    return read;
}

void BM_FrameReaderSmallFrames(benchmark::State& state)
{
    frameBenchRun(state, 200, 100'000, frameBenchReadWhole);
}
void BM_RawReceiveAndParseSmallFrames(benchmark::State& state)
{
    frameBenchRun(state, 200, 100'000, frameBenchRawLoop);
}
void BM_FrameReaderLargeFrames(benchmark::State& state)
{
    frameBenchRun(state, 1024 * 1024, 100, frameBenchReadWhole);
}
void BM_RawReceiveAndParseLargeFrames(benchmark::State& state)
{
    frameBenchRun(state, 1024 * 1024, 100, frameBenchRawLoop);
}

const tolvan::security::RsaPrivateKey& frameBenchKey()
{
    // Generated on the first call and then kept; both HMAC benchmarks make that call before their
    // timed loops.
    static const tolvan::security::RsaPrivateKey key = tolvan::security::makeRsaKey(2048).first;
    return key;
}

void BM_ValidateHmacOf64KiB(benchmark::State& state)
{
    const std::string content(64 * 1024, 'k');
    qov::protocols::pb::Header header;
    header.set_sort(4);
    header.set_type(15);
    frameBench::addHmac(content, frameBenchKey(), header);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            frameBench::GenericQovPbReader::validateHmac(header, content, &frameBenchKey(), "KillProcessRequest"));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 64 * 1024);
}

void BM_HmacAloneOf64KiB(benchmark::State& state)
{
    const std::string content(64 * 1024, 'k');
    const std::string& pem = frameBenchKey().pem();
    unsigned char code[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        // The bytes of the PEM text serve directly as the HMAC key.
        HMAC(EVP_sha512(), pem.data(), static_cast<int>(pem.size()),
             reinterpret_cast<const unsigned char*>(content.data()), content.size(), code, &length);
        benchmark::DoNotOptimize(code);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 64 * 1024);
}

}  // namespace

// Real time is used because the writer's thread and the waits on the socket do not show in this
// thread's CPU time.
BENCHMARK(BM_FrameReaderSmallFrames)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawReceiveAndParseSmallFrames)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameReaderLargeFrames)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawReceiveAndParseLargeFrames)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ValidateHmacOf64KiB);
BENCHMARK(BM_HmacAloneOf64KiB);
