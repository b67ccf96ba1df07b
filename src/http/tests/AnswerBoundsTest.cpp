/*
 * Sends one request to a scripted HTTPS server whose answer is too large in body, header line or
 * inflated size, and checks what it costs the client. The fixture sets up the storage path and the
 * ETags database before it builds the client. Each test scripts a row's answer, resets the memory
 * peak, sends, and compares the outcome, the captured log and the peak's growth with the row.
 */
#include "http/internals/ThreadedHttpClient.h"

#include "http/tests/HttpTestSupport.h"

#include "compression/Compression.h"
#include "etags_caching/ETagsDb.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "preferences/StoragePath.h"
#include "service_library/LogCapture.h"
#include "test_support/PeakMemory.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace tolvan::http::internals {
namespace {

using namespace std::chrono_literals;
using test_support::RecordedRequest;
using test_support::ScriptedResponse;
using testing_support::RecordingListener;
using testing_support::standInRequest;
using ErrorType = ResponseListener::ErrorType;

// Of 64 bits, so that products do not wrap: 4 * 1024 * mebibyte is 4294967296, one more than 32
// bits can hold.
constexpr std::uint64_t mebibyte = 1024 * 1024;

class AnswerBoundsFixture : public testing::Test {
protected:
    void SetUp() override
    {
        testing_support::trustStandIn();
        previousStoragePath = preferences::StoragePath::storagePath();
        preferences::StoragePath::setStoragePath(storage.string());
        etags_caching::createOrUpgradeETagsDbIfNeeded("");
        client = std::make_unique<ThreadedHttpClient>(fundamentals::stdChronoClock, std::string("TolvanTest/1.0"), 1,
                                                      fundamentals::nullOpt, downloadPause, std::string(), 3);
    }
    void TearDown() override
    {
        // The client goes first, while the server it talks to still runs; the path is put back
        // before the temporary directory, a member, is destroyed.
        client.reset();
        standIn.stop();
        preferences::StoragePath::setStoragePath(previousStoragePath);
    }

    testing_support::ListenerOutcome send(HttpRequest request)
    {
        auto listener = std::make_shared<RecordingListener>();
        client->selectSender(request.type()).sendRequest(request, listener);
        const auto outcome = listener->waitForOutcome(50s);
        if (!outcome) {
            // Not a fatal failure, so a value must still be returned: the made-up error would pass
            // for a refusal, but the test has already failed here.
            ADD_FAILURE() << "no outcome for " << request.path.toStdString();
            return {request, ErrorType::Other, fundamentals::nullOpt, {}};
        }
        return *outcome;
    }

    test_support::TemporaryDirectory storage;
    std::string previousStoragePath;
    fundamentals::PauseSignal downloadPause;
    test_support::HttpsStandIn standIn;
    std::unique_ptr<ThreadedHttpClient> client;
};

// What a hostile answer may cost a request that carries no bound of its own: each is refused
// while it arrives (its body past the request's bound, a header line past the header bound, a
// bomb as it inflates), its reason names what it passed, and the process's peak of resident memory
// grows by less than the row states (in the sanitizer's build).
struct HostileAnswer {
    const char* name;
    // A function, so that a row's answer is built when its own test runs and not when the table is
    // set up.
    std::function<ScriptedResponse()> answer;
    std::uint64_t peakGrowthBound;
    // A line the log holds after the refusal.
    const char* reason;
};

class HostileAnswerTest : public AnswerBoundsFixture, public testing::WithParamInterface<HostileAnswer> {};

TEST_P(HostileAnswerTest, IsRefusedWhileItArrivesNamingItsBound)
{
    const HostileAnswer& row = GetParam();
    // Built before the peak is reset, so that the 512 MiB of zeros behind a bomb do not count as
    // growth.
    const ScriptedResponse answer = row.answer();
    standIn.on("/hostile", [&answer](const RecordedRequest&) { return answer; });
    const service_library::LogCapture capture;
    test_support::resetPeakResidentBytes();
    const std::uint64_t before = test_support::peakResidentBytes();
    const auto outcome = send(standInRequest(standIn, "hostile"));
    const std::uint64_t growth = test_support::peakResidentBytes() - before;
    // A refusal may come as an error or as a response marked too large; a response that comes with
    // either must have an empty body.
    const bool refused = outcome.error.has_value() || (outcome.response.hasValue() && outcome.response->bodyTooLarge);
    EXPECT_TRUE(refused) << "the answer was taken";
    if (outcome.response.hasValue()) {
        EXPECT_TRUE(outcome.response->content.isEmpty()) << "nothing of a refused answer is kept";
    }
    EXPECT_TRUE(capture.contains(row.reason)) << testing::PrintToString(capture.lines());
    EXPECT_LT(growth, row.peakGrowthBound) << "the peak of resident memory grew by " << growth << " bytes";
    // A refusal must not copy the answer into the log: the 96 KiB header line alone would break
    // this bound.
    for (const std::string& line : capture.lines()) {
        EXPECT_LT(line.size(), 4096U) << line.substr(0, 200);
    }
}

ScriptedResponse endlessAnswer()
{
    ScriptedResponse answer;
    answer.generatedBodySize = std::uint64_t{64} * 1024 * mebibyte;
    // A chunked body has no Content-Length, so its size shows only as its bytes are counted.
    answer.generatedChunked = true;
    return answer;
}

ScriptedResponse announcedAnswer()
{
    ScriptedResponse answer;
    answer.generatedBodySize = std::uint64_t{4} * 1024 * mebibyte;
    return answer;
}

ScriptedResponse bombOf(const char* encoding)
{
    // 512 MiB is 16 times the body bound of 32 MiB and twice the growth allowed to a bomb, so
    // inflating it whole would fail on memory alone.
    const std::string zeros(512 * mebibyte, '\0');
    ScriptedResponse answer = ScriptedResponse::text(
        200, std::string(encoding) == "gzip" ? test_support::gzipped(zeros) : compression::compress(zeros));
    answer.headers.emplace_back("Content-Encoding", encoding);
    return answer;
}

ScriptedResponse longHeaderLine()
{
    ScriptedResponse answer = ScriptedResponse::text(200, "{}");
    // The value's 98304 bytes and the name's 6 make the 98310 that the log is expected to state;
    // the body is tiny, so only this line can be refused.
    answer.headers.emplace_back("X-Long", std::string(96 * 1024, 'h'));
    return answer;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HostileAnswerTest,
    testing::Values(
        HostileAnswer{"endless", endlessAnswer, 512 * mebibyte, "its body is longer than its bound of 33554432 bytes"},
        HostileAnswer{"announced", announcedAnswer, 128 * mebibyte,
                      "its body is longer than its bound of 33554432 bytes"},
        HostileAnswer{"gzip_bomb", [] { return bombOf("gzip"); }, 256 * mebibyte, "its body did not decode"},
        HostileAnswer{"deflate_bomb", [] { return bombOf("deflate"); }, 256 * mebibyte, "its body did not decode"},
        HostileAnswer{"long_header_line", longHeaderLine, 64 * mebibyte,
                      "a header line of 98310 bytes passed the bound of 65536 bytes a header line may have"}),
    [](const testing::TestParamInfo<HostileAnswer>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvan::http::internals
