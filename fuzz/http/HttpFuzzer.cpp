// The readers of HTTP answers: the "Retry-After" and "ETag" headers, URLs, the token and
// user-details answers of sign-in, the API status document, the remote configuration with its
// experiments, and the bounded reader of every JSON answer.

#include "support/FuzzEnvironment.h"
#include "support/FuzzInput.h"
#include "support/MemorySender.h"

#include "authentication/SignInResult.h"
#include "authentication/TokenGrants.h"
#include "backend_apis/RemoteConfigApi.h"
#include "communication/Actions.h"
#include "connectivity/ApiStatusCheck.h"
#include "etags_caching/ETag.h"
#include "experiments/Experiment.h"
#include "experiments/UserExperiment.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/OperatingSystem.h"
#include "fundamentals/ProductId.h"
#include "http/AuthenticationTokens.h"
#include "http/HttpRequest.h"
#include "http/ResponseFetcher.h"
#include "http/ServiceEndpoint.h"
#include "http/SynchronousRequest.h"
#include "http/internals/RequestContext.h"
#include "http/internals/RequestThrottler.h"
#include "product_management/ProductConfiguration.h"
#include "test_support/ManualClock.h"
#include "json/JsonError.h"
#include "json/TextBounds.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan::fuzzing {
namespace {

// An answer from the payload: its first line is the status, then header lines up to an empty
// line, then the body.
MemoryAnswer httpFuzzAnswer(std::string_view payload)
{
    // The status stays 0 when the first line is empty or does not begin with a digit, so no
    // payload is rejected here.
    MemoryAnswer answer;
    std::size_t lineEnd = payload.find('\n');
    const std::string status(payload.substr(0, lineEnd));
    answer.status = 0;
    // Reads leading digits only: "404 Not Found" gives 404. The limit is tested before each
    // multiplication, so 999 still takes one more digit and 9999 is the largest result. A longer
    // run of digits can't overflow the integer.
    for (const char digit : status) {
        if (digit < '0' || digit > '9' || answer.status > 999) {
            break;
        }
        answer.status = answer.status * 10 + (digit - '0');
    }
    // Without a newline, lineEnd is npos and lineEnd + 1 would wrap to 0, which would leave the
    // status in place to be read again as a header. The whole payload is dropped instead, so
    // headers and body are empty.
    payload.remove_prefix(lineEnd == std::string_view::npos ? payload.size() : lineEnd + 1);
    while (!payload.empty()) {
        lineEnd = payload.find('\n');
        const std::string_view line = payload.substr(0, lineEnd);
        payload.remove_prefix(lineEnd == std::string_view::npos ? payload.size() : lineEnd + 1);
        // Only a wholly empty line ends the headers, and what follows it becomes the body with its
        // newlines untouched. A line holding just "\r" is not empty and is skipped for want of a
        // colon. If no empty line comes, the loop consumes everything and the body is empty.
        if (line.empty()) {
            break;
        }
        const auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            const std::string_view value = line.substr(colon + 1);
            answer.headers[std::string(line.substr(0, colon))] =
                std::string(value.substr(value.empty() || value.front() != ' ' ? 0 : 1));
        }
    }
    answer.body = std::string(payload);
    return answer;
}

// Builds an identical request on each call, so the request offered to the throttler after a failed
// answer has the same host, port and path as the one that was answered.
http::HttpRequest httpFuzzThrottledRequest()
{
    http::HttpRequest request(http::HttpRequest::AuthenticationMethod::NoAuthentication,
                              http::HttpRequest::Type::Normal, http::HttpRequest::Priority::Medium);
    request.method = http::HttpMethod::Get;
    request.endpoint = http::ServiceEndpoint{http::Scheme::Https, "api.fuzz.test", 443};
    request.path = QString::fromStdString("users/48127/games");
    return request;
}

// A "Retry-After" header of a 429 and of a 529 answer as the client's throttlers use it: the
// delay it gives, the requests it holds back, and those it lets go once the clocks passed it.
void readRetryAfter(std::string_view payload)
{
    static constexpr std::string_view reader = "retry-after";
    const std::string value(payload);
    // A fixed time instead of the real clock lets a payload give the same result on each run. The
    // system clock below is set to the same second.
    const http::internals::RetryAfterTime now(std::chrono::seconds(1900000000));
    OnlyErrors<>::run(reader, [&] {
        const auto parsed = http::internals::parseRetryAfter(value, now);
        // The property holds for plain seconds only. Other text, such as an HTTP date, may rightly
        // name a moment in the past, so it is parsed but not judged. A value of "0" gives exactly
        // now and passes, because the comparison is strict.
        const bool digitsOnly = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
        if (parsed && *parsed < now && digitsOnly) {
            failProperty("a delay lies ahead", "'" + value + "' gives a time before now");
        }
    });
    // Both clocks are declared before the throttler built with them, so they are destroyed after
    // it. They move only where this function sets or advances them.
    test_support::ManualSteadyClock steadyClock;
    test_support::ManualSystemClock systemClock;
    systemClock.set(std::chrono::system_clock::time_point(std::chrono::seconds(1900000000)));
    http::internals::AggregateRequestThrottler throttler;
    throttler.addRequestThrottler(std::make_unique<http::internals::ServiceOverloadRequestThrottler>(
        steadyClock, systemClock, [] { return std::chrono::seconds(45); }));
    throttler.addRequestThrottler(std::make_unique<http::internals::EndpointRequestThrottler>(
        steadyClock, systemClock, [] { return std::chrono::seconds(45); }));
    OnlyErrors<>::run(reader, [&] {
        // One throttler serves both rounds, so the 529 answer meets whatever state the 429 answer
        // left, with the clocks already an hour further on.
        for (const int status : {429, 529}) {
            auto answered = http::internals::RequestContext::create(httpFuzzThrottledRequest(), nullptr);
            answered.response.statusCode = http::toHttpStatusCode(status);
            answered.response.headers.replace("Retry-After", value);
            // The order matters: the answer is reported first, then a new request is offered, and
            // the ready requests are asked for both before and after time moves. Asking only
            // afterwards would leave the waiting state unexercised.
            throttler.onFinishedRequest(answered);
            (void)throttler.throttleRequest(
                http::internals::RequestContext::create(httpFuzzThrottledRequest(), nullptr));
            (void)throttler.throttledRequestsReadyToSend();
            // Both clocks advance by the same hour, so they keep agreeing on how much time went
            // by. An hour outlasts a delay of 120 seconds but not one of 7200, so long delays are
            // still running when the second round begins.
            steadyClock.advance(std::chrono::hours(1));
            systemClock.advance(std::chrono::hours(1));
            (void)throttler.throttledRequestsReadyToSend();
        }
    });
}

// An answer's "ETag" header as the cache keeps it.
void readETag(std::string_view payload)
{
    static constexpr std::string_view reader = "etag";
    const MemoryAnswer answer = httpFuzzAnswer(payload);
    http::HttpResponse response;
    for (const auto& [name, value] : answer.headers) {
        response.headers.replace(name, value);
    }
    // The size is passed explicitly so that zero bytes inside the body are kept. Without it,
    // QByteArray would stop at the first one.
    response.content = QByteArray(answer.body.data(), static_cast<qsizetype>(answer.body.size()));
    OnlyErrors<>::run(reader, [&] {
        const std::string eTag = response.eTag();
        (void)response.retryAfter();
        const etags_caching::ETag entry(etags_caching::tags::ShouldHashUrlTag{}, "https://api.fuzz.test/users/48127",
                                        eTag, response.content, etags_caching::ETag::TimePoint{});
        // The entry must return the tag byte for byte, including odd input such as an empty tag or
        // one with stray quotes. Any trimming or normalising on the way into the entry would show
        // up here.
        if (entry.eTag() != eTag) {
            failProperty("what the client writes reads back equal", "the ETag '" + eTag + "' is kept otherwise");
        }
    });
}

// A URL as the client splits it into the parts of a request, and the parts as logs show them.
void readUrl(std::string_view payload)
{
    static constexpr std::string_view reader = "url";
    http::ExplodedUrl exploded;
    // A UriError is an accepted outcome for text that is no URL. The reader then stops, because
    // exploded was never assigned. It is declared outside the lambda so that the formatting step
    // can use it.
    if (!OnlyErrors<http::UriError>::run(reader, [&] { exploded = http::explodeUrl(std::string(payload)); })) {
        return;
    }
    // No error type is listed here: once a URL has been split, formatting its parts has no
    // expected failure.
    OnlyErrors<>::run(reader, [&] {
        (void)http::formatText(exploded, "o");
        (void)http::formatText(exploded, "");
    });
}

// The token service's answer to a refresh-token grant (status line, headers, body).
void readTokenAnswer(std::string_view payload)
{
    static constexpr std::string_view reader = "token-answer";
    const MemoryAnswer answer = httpFuzzAnswer(payload);
    // The same answer is returned to every request, so a caller that asks more than once sees no
    // change. The lambda holds a reference, so answer has to be declared before the sender and
    // outlive it.
    MemorySender sender([&answer](const http::HttpRequest&) { return answer; });
    // Every failure is a status, but for the JSON layer's errors and a user id that is no number.
    OnlyErrors<json::JsonError, Poco::Exception, std::invalid_argument>::run(reader, [&] {
        const http::AuthenticationTokens tokens = authentication::refreshAccessToken(
            sender, "fuzz-refresh-token", "46899977096215655",
            "9d85c43b1482497dbbce61f6e4aa173a433796eeae2ca8c5f6129f2dc4de46d9", fundamentals::nullOpt);
        // Both tokens are required only when the result claims success. A failed status may leave
        // either one empty.
        if (tokens.isSuccess() && (tokens.accessToken().empty() || tokens.refreshToken().empty())) {
            failProperty("a success carries every field", "a refresh succeeded without both tokens");
        }
    });
}

// The users service's answer with the signed-in user's details.
void readUserDetails(std::string_view payload)
{
    static constexpr std::string_view reader = "user-details";
    const MemoryAnswer answer = httpFuzzAnswer(payload);
    MemorySender sender([&answer](const http::HttpRequest&) { return answer; });
    // Every failure is a state, but for the JSON layer's errors.
    OnlyErrors<json::JsonError, Poco::Exception>::run(reader, [&] {
        authentication::SignInResult result;
        // The state starts as Success, so a different state after the call was set while the
        // details were resolved. Returning true together with such a state is the contradiction
        // tested for. When the call returns false, the state is not examined.
        result.state = authentication::SignInResult::State::Success;
        result.userId = 48127;
        result.accessToken = "fuzz-access-token";
        if (authentication::internals::resolveHttpUserData(sender, result, fundamentals::AbortSignal::nonAbortable_) &&
            result.state != authentication::SignInResult::State::Success) {
            failProperty("a success carries every field",
                         "user details were taken with state " + fmt::format("{}", result.state));
        }
    });
}

// The service status document, which also becomes the process's remote configuration.
void readApiStatus(std::string_view payload)
{
    static constexpr std::string_view reader = "api-status";
    const MemoryAnswer answer = httpFuzzAnswer(payload);
    MemorySender sender([&answer](const http::HttpRequest&) { return answer; });
    // Fetching the document directly may fail with either of these two errors, for instance on an
    // unexpected status. Retries are limited to one attempt, since the sender would only repeat
    // the same answer.
    OnlyErrors<http::ResponseFetcherError, http::synchronous_request::UnexpectedHttpStatus>::run(reader, [&] {
        (void)connectivity::resolveHttpApiStatus(sender, fundamentals::AbortSignal::nonAbortable_,
                                                 http::synchronous_request::RetryPolicy::OnlyOnce,
                                                 std::chrono::seconds(5));
    });
    // The same answer goes through the higher-level check, where no error is expected: a document
    // that made the direct fetch throw must be absorbed here.
    OnlyErrors<>::run(reader, [&] {
        (void)connectivity::checkApiStatus(fundamentals::AbortSignal::nonAbortable_, sender, true,
                                           std::chrono::seconds(5));
    });
}

// The client's remote configuration and its experiments; every experiment gives each user a
// variant it has.
void readRemoteConfig(std::string_view payload)
{
    static constexpr std::string_view reader = "remote-config";
    const MemoryAnswer answer = httpFuzzAnswer(payload);
    MemorySender sender([&answer](const http::HttpRequest&) { return answer; });
    fundamentals::Optional<communication::ClientRemoteConfiguration> configuration;
    // Stops both when fetching ended in the accepted error and when it finished without a
    // configuration. Only after this test may the optional be dereferenced below.
    if (!OnlyErrors<http::ResponseFetcherError>::run(reader,
                                                     [&] {
                                                         backend_apis::RemoteConfigApi api(
                                                             fundamentals::AbortSignal::nonAbortable_, sender);
                                                         configuration = api.fetchClientRemoteConfig();
                                                     }) ||
        !configuration) {
        return;
    }
    for (const experiments::Experiment& experiment : configuration->experiments) {
        // The ids cover a small value, an ordinary one and the largest 64-bit value, where
        // arithmetic on the id is most likely to wrap.
        for (const std::uint64_t userId : {std::uint64_t{1}, std::uint64_t{48127}, ~std::uint64_t{0}}) {
            const std::uint64_t variant = experiments::userExperimentAssignment(userId, experiment);
            // Variants are numbered from zero, so an experiment with 3 variants may assign 0, 1 or
            // 2, and 3 already fails. With a count of zero, any assignment fails.
            if (variant >= experiment.variantCount()) {
                failProperty("an assigned variant exists", experiment.text() + " assigns " + std::to_string(variant));
            }
            (void)experiments::UserExperiment::autoAssigned(userId, experiment);
        }
    }
}

// A product's configuration on the remote configuration service.
void readProductConfig(std::string_view payload)
{
    static constexpr std::string_view reader = "product-config";
    const MemoryAnswer answer = httpFuzzAnswer(payload);
    MemorySender sender([&answer](const http::HttpRequest&) { return answer; });
    // A document without one of the platforms is a logic error of the reader, as its format has it.
    OnlyErrors<error_handling::TracedError, std::logic_error>::run(reader, [&] {
        // The API object is created inside the guarded lambda, so an error from its constructor is
        // judged by the same list as one from the request.
        backend_apis::RemoteConfigApi api(fundamentals::AbortSignal::nonAbortable_, sender);
        (void)api.fetchConfiguration(fundamentals::ProductId("1207662033"), "58429112746931253", "fuzz-secret");
    });
}

// Values and objects are totals over the whole document, while depth and longestString are the
// largest seen at any one place.
struct BoundedJsonCounts {
    std::size_t values = 0;
    std::size_t objects = 0;
    std::size_t depth = 0;
    std::size_t longestString = 0;
};

// Walks the parsed document recursively, with level as the number of containers around the value.
// For {"a":[1,"xyz"]} it counts 4 values (object, array, number, string), 1 object, depth 2 and a
// longest string of 3. Member names are not counted as values.
void countBoundedJson(const Poco::Dynamic::Var& value, std::size_t level, BoundedJsonCounts& counts)
{
    ++counts.values;
    if (value.type() == typeid(Poco::JSON::Object::Ptr)) {
        ++counts.objects;
        // A container counts as a level even when it is empty, so a bare {} has depth 1, while a
        // lone number or string leaves the depth at 0.
        counts.depth = std::max(counts.depth, level + 1);
        const Poco::JSON::Object::Ptr object = value.extract<Poco::JSON::Object::Ptr>();
        for (const auto& [name, member] : *object) {
            // Names compete with string values for the longest string. Sizes are in bytes of the
            // parsed text, so "é" in UTF-8 counts as 2.
            counts.longestString = std::max(counts.longestString, name.size());
            countBoundedJson(member, level + 1, counts);
        }
    } else if (value.type() == typeid(Poco::JSON::Array::Ptr)) {
        counts.depth = std::max(counts.depth, level + 1);
        for (const Poco::Dynamic::Var& element : *value.extract<Poco::JSON::Array::Ptr>()) {
            countBoundedJson(element, level + 1, counts);
        }
    } else if (value.isString()) {
        counts.longestString = std::max(counts.longestString, value.extract<std::string>().size());
    }
}

// The bounded reader of JSON answers, with small bounds: a text the scan lets through never builds
// a document past them (the scan never counts less than the document holds), and a text it refuses
// names a bound.
void readBoundedJson(std::string_view payload)
{
    static constexpr std::string_view reader = "bounded-json";
    const json::TextBounds bounds{4096, 64, 8, 32, 16};
    const std::string text(payload);
    // The scan runs on its own first, so its verdict can be compared with what the parser does
    // with the same text and bounds.
    const auto passed = json::firstBoundPassed(text, bounds);
    OnlyErrors<json::TextBoundError, Poco::Exception>::run(reader, [&] {
        const Poco::Dynamic::Var document = json::parseBoundedText(text, bounds, "The fuzzed answer");
        // Reached only if parsing returned normally. A refused text should have left the lambda
        // through one of the listed errors, so a verdict present here means that scan and parser
        // disagree.
        if (passed) {
            failProperty("a text past a bound is refused", "a text past " + json::describeBound(*passed) + " parsed");
        }
        BoundedJsonCounts counts;
        countBoundedJson(document, 0, counts);
        // A count equal to its bound is allowed, and only exceeding it fails. The counts come from
        // the built document, independently of the scan.
        if (counts.values > bounds.values || counts.objects > bounds.objects || counts.depth > bounds.depth ||
            counts.longestString > bounds.stringBytes) {
            failProperty("the scan counts what the document holds",
                         fmt::format("{} values, {} objects, {} levels, a string of {} bytes passed the scan",
                                     counts.values, counts.objects, counts.depth, counts.longestString));
        }
    });
}

const std::vector<FuzzReader>& httpReaders()
{
    // Built once, on the first call, and kept for the life of the process, so the returned
    // reference stays valid. Each name equals the reader constant inside its function, and a new
    // reader needs an entry here to be run.
    static const std::vector<FuzzReader> readers = {
        {"retry-after", readRetryAfter},
        {"etag", readETag},
        {"url", readUrl},
        {"token-answer", readTokenAnswer},
        {"user-details", readUserDetails},
        {"api-status", readApiStatus},
        {"remote-config", readRemoteConfig},
        {"product-config", readProductConfig},
        {"bounded-json", readBoundedJson},
    };
    return readers;
}

}  // namespace
}  // namespace tolvan::fuzzing

// libFuzzer calls this once before the first input, so the environment is prepared before any
// reader runs. C linkage gives it the unmangled name that libFuzzer looks for.
extern "C" int LLVMFuzzerInitialize(int*, char*** argv)
{
    tolvan::fuzzing::enterIsolatedEnvironment(*argv);
    return 0;
}

// Called for each input, possibly with size 0. The bytes belong to libFuzzer and are valid only
// during the call, so nothing may keep a pointer to them. Returning 0 lets the input be considered
// for the corpus.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tolvan::fuzzing::runNamedReader(tolvan::fuzzing::httpReaders(), data, size);
    return 0;
}
