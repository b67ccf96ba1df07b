/*
 * Checks how a list of CDNs is parsed, filtered and drawn from, and how failures of its members
 * are counted. Two helpers make the inputs: one parses JSON text for parseMultiCdnResponse, the
 * other builds a CdnData directly for the choice, list and stall tests. The stall tests replay
 * scripted sequences on CdnStalls: a number taken from nextRequest when a request is given is
 * handed back when it fails, and its place among the answers and failures decides the verdict.
 * Nothing here touches the network, and each test builds its own state.
 */
#include "content_system/ServerProblemError.h"
#include "content_system/internals/multi_cdn/CdnData.h"
#include "service_library/LogCapture.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <gmock/gmock.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::content_system::internals::multi_cdn {
namespace {

// Throws a Poco exception on malformed text, or in extract when the root is not an object. Callers
// dereference the result within the call expression, where the temporary pointer still keeps the
// object alive.
Poco::JSON::Object::Ptr multiCdnParsed(const std::string& text)
{
    return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
}

CdnDataPtr multiCdnMake(std::string name, std::uint32_t priority, bool fallbackOnly = false, std::uint32_t maxFails = 3)
{
    auto cdn = std::make_shared<CdnData>();
    cdn->endpointName = std::move(name);
    cdn->priority = priority;
    cdn->fallbackOnly = fallbackOnly;
    cdn->maxFails = maxFails;
    cdn->url = "https://" + cdn->endpointName + ".example/content";
    cdn->supportedGenerations = {2};
    return cdn;
}

TEST(MultiCdnParsing, DefaultsGenerationsAndTokens)
{
    struct Case {
        std::string element;
        // Passed as the last argument of parseMultiCdnResponse: true leaves tokens without a
        // parameter in the URL, false makes them an error.
        bool keepUnknown;
        std::string url;
        std::uint32_t maxFails;
        std::vector<std::uint8_t> generations;
        bool fallbackOnly;
        bool hasAlgorithm;
        std::string name;
    };
    // The limit of failures falls back to the caller's 10 both when max_fails is absent and when
    // it is no number ("many"); the third row's own 4 wins. Generation 2 is in every result though
    // no row asks for it. The second row names generation 1 twice, in the list and by the flag,
    // and the result {1, 1, 2} keeps both. In the third row {host} is replaced and {path}, which
    // has no parameter, stays.
    const std::vector<Case> cases = {
        {R"({"priority": 5, "url_format": "{base_url}/store", "parameters": {"base_url": "https://cdn.one"}})",
         false,
         "https://cdn.one/store",
         10,
         {2},
         false,
         false,
         ""},
        {R"({"endpoint_name": "a", "priority": 1, "url_format": "https://a", "supports_generation": [1],
             "supports_generation_one": true, "max_fails": "many", "fallback_only": true})",
         false,
         "https://a",
         10,
         {1, 1, 2},
         true,
         false,
         "a"},
        {R"({"endpoint_name": "b", "priority": 1, "url_format": "https://{host}/{path}", "max_fails": 4,
             "parameters": {"host": "b.cdn", "n": 7}, "algorithm": "alibaba_sha1"})",
         true,
         "https://b.cdn/{path}",
         4,
         {2},
         false,
         true,
         "b"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.element);
        CdnList cdns;
        // Each element is wrapped into an answer of its own, so one row's settings cannot affect
        // another. The 10 is the default for max_fails.
        EXPECT_TRUE(parseMultiCdnResponse(*multiCdnParsed(R"({"urls": [)" + entry.element + "]}"), cdns, 10,
                                          entry.keepUnknown));
        ASSERT_EQ(cdns.size(), 1U);
        EXPECT_EQ(cdns[0]->endpointName, entry.name);
        EXPECT_EQ(cdns[0]->url, entry.url);
        EXPECT_EQ(cdns[0]->maxFails, entry.maxFails);
        EXPECT_EQ(cdns[0]->supportedGenerations, entry.generations);
        EXPECT_EQ(cdns[0]->fallbackOnly, entry.fallbackOnly);
        EXPECT_EQ(cdns[0]->tokenAlgorithm.hasValue(), entry.hasAlgorithm);
        // Braces may be left in a URL only when the row asked to keep unknown tokens.
        EXPECT_FALSE(hasUnsubstitutedTokens(cdns[0]->url) && !entry.keepUnknown);
    }
    CdnList withNumber;
    parseMultiCdnResponse(*multiCdnParsed(R"({"urls": [)" + cases[2].element + "]}"), withNumber, 1, true);
    // The parameter is the number 7 in the JSON and is kept as text, ready to be put into a URL.
    EXPECT_EQ(withNumber[0]->parameters.at("n"), "7");
}

TEST(MultiCdnParsing, RefusalsAndOmissions)
{
    CdnList cdns;
    // A missing "urls" key is reported by the return value, without an exception. An empty list is
    // a valid answer that yields no CDN.
    EXPECT_FALSE(parseMultiCdnResponse(*multiCdnParsed(R"({"other": 1})"), cdns, 10, false));
    EXPECT_TRUE(parseMultiCdnResponse(*multiCdnParsed(R"({"urls": []})"), cdns, 10, false));
    EXPECT_TRUE(cdns.empty());

    // Pairs of an answer and the exact error it must cause. Generation 300 does not fit the 8-bit
    // element type, where a plain conversion would wrap it to 44, so it has to be refused. The two
    // rows with an unknown token differ in "parameters": without that object the general message
    // appears, with an empty one the message names the token.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {R"({"urls": [{"priority": "high", "url_format": "https://a"}]})",
         "Error occurred, while parsing response of fetching multiCDN data"},
        {R"({"urls": [{"url_format": "https://a"}]})",
         "Error occurred, while parsing response of fetching multiCDN data"},
        {R"({"urls": [{"priority": 1, "url_format": "https://{x}"}]})",
         "Error occurred, while parsing response of fetching multiCDN data"},
        {R"({"urls": [{"priority": 1, "url_format": "https://a", "supports_generation": [300]}]})",
         "Error occurred, while parsing response of fetching multiCDN data"},
        {R"({"urls": {"priority": 1}})", "Error occurred, while parsing response of fetching multiCDN data"},
        {R"({"urls": [{"priority": 1, "url_format": "https://{path}", "parameters": {}}]})", "Unknown token 'path'"},
    };
    for (const auto& [text, message] : refused) {
        SCOPED_TRACE(text);
        CdnList none;
        try {
            parseMultiCdnResponse(*multiCdnParsed(text), none, 10, false);
            ADD_FAILURE() << "accepted";
        } catch (const ServerProblemError& e) {
            EXPECT_EQ(e.message(), message);
            // The request itself succeeded and only its content was bad, so the error carries the
            // status 200.
            EXPECT_EQ(e.httpStatus(), 200);
        }
    }

    // Started before the parsing, so that the line about the discarded CDN is caught.
    service_library::LogCapture log;
    CdnList kept;
    // An algorithm that is not recognised costs only its own CDN, unlike the faults above, which
    // refuse the whole answer. The names are matched by case: "alibaba_sha1" is accepted in the
    // parsing test, the same name in capitals is not. The remaining two keep their order.
    EXPECT_TRUE(parseMultiCdnResponse(
        *multiCdnParsed(R"({"urls": [{"endpoint_name": "x", "priority": 1, "url_format": "https://x"},
                                     {"endpoint_name": "y", "priority": 1, "url_format": "https://y",
                                      "algorithm": "ALIBABA_SHA1"},
                                     {"endpoint_name": "z", "priority": 1, "url_format": "https://z"}]})"),
        kept, 10, false));
    ASSERT_EQ(kept.size(), 2U);
    EXPECT_EQ(kept[0]->endpointName, "x");
    EXPECT_EQ(kept[1]->endpointName, "z");
    EXPECT_TRUE(log.contains("Error while parsing CDN token algorithm 'ALIBABA_SHA1': 'Unrecognized "
                             "TokenGenerationAlgorithm value: ALIBABA_SHA1', discarding CDN 'y'."));
}

TEST(MultiCdnChoice, WeightedDrawsFollowPriorities)
{
    // The priorities add up to 10, so they translate directly into the shares 0.1, 0.3 and 0.6
    // expected below.
    const CdnList cdns = {multiCdnMake("a", 1), multiCdnMake("b", 3), multiCdnMake("c", 6)};
    std::map<std::string, int> counts;
    // Large enough for the tolerance of 5 percent to be meaningful. The rarest, "a", is expected
    // 4000 times with 200 either way, while independent draws have a standard deviation of 60; the
    // other two have relatively more room.
    constexpr int draws = 40000;
    for (int index = 0; index < draws; ++index) {
        ++counts[chooseCdn(cdns)->endpointName];
    }
    const std::map<std::string, double> expected = {{"a", 0.1}, {"b", 0.3}, {"c", 0.6}};
    for (const auto& [name, share] : expected) {
        EXPECT_NEAR(counts[name], share * draws, 0.05 * share * draws) << name;
    }
}

TEST(MultiCdnChoice, FallbackRulesAndEmptyResults)
{
    const CdnDataPtr primary = multiCdnMake("primary", 2);
    const CdnDataPtr fallback = multiCdnMake("fallback", 9, true);
    // The fallback has the higher priority, 9 against 2. If it took part in the draw it would win
    // about nine times in eleven, so 200 draws without it show that it is left out while a primary
    // is there.
    for (int index = 0; index < 200; ++index) {
        EXPECT_EQ(chooseCdn({primary, fallback}).get(), primary.get());
    }
    EXPECT_EQ(chooseCdn({fallback}).get(), fallback.get());
    // A primary of priority 0 cannot be drawn, but its presence still keeps the fallback out, so
    // the result is null. Callers have to expect null from a list that is not empty.
    EXPECT_EQ(chooseCdn({multiCdnMake("zero", 0), fallback}), nullptr);
    EXPECT_EQ(chooseCdn({}), nullptr);
    // A null entry is an error of the caller and throws, even though a usable primary stands
    // before it.
    EXPECT_THROW(chooseCdn({primary, nullptr}), std::logic_error);
}

TEST(MultiCdnChoice, ConcurrentDrawsStayInTheList)
{
    const CdnList cdns = {multiCdnMake("a", 1), multiCdnMake("b", 1)};
    std::vector<std::thread> threads;
    // Threads only count misses and the assertion follows after the join. The counter is atomic
    // because eight threads may raise it at once.
    std::atomic<int> misses{0};
    for (int thread = 0; thread < 8; ++thread) {
        // Everything is captured by reference, which holds because all threads are joined before
        // the locals go out of scope. Each makes 2000 draws, 16000 in total, from one shared list.
        threads.emplace_back([&] {
            for (int index = 0; index < 2000; ++index) {
                const CdnDataPtr chosen = chooseCdn(cdns);
                // A null result counts as a miss as well, since neither entry is null.
                if (chosen != cdns[0] && chosen != cdns[1]) {
                    ++misses;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        // Needed before the count is read, and also because destroying a thread that is still
        // joinable ends the process.
        thread.join();
    }
    EXPECT_EQ(misses.load(), 0);
}

TEST(MultiCdnList, FilterRemoveCompareAndCount)
{
    CdnList cdns = {multiCdnMake("two", 1), multiCdnMake("onetwo", 1), multiCdnMake("twoone", 1)};
    // Generation 1 stands first in one list and last in the other, so the filter must look through
    // the whole list. "two" supports only generation 2 and is dropped; the others stay in order.
    cdns[1]->supportedGenerations = {1, 2};
    cdns[2]->supportedGenerations = {2, 1};
    filterSupportedGenerations(cdns, 1);
    ASSERT_EQ(cdns.size(), 2U);
    EXPECT_EQ(cdns[0]->endpointName, "onetwo");
    EXPECT_EQ(cdns[1]->endpointName, "twoone");

    // A second object with the same data. Raising its maxFails to 99 leaves it equal to the
    // original, so equality goes neither by address nor by that limit.
    const CdnDataPtr copy = std::make_shared<CdnData>(*cdns[0]);
    copy->maxFails = 99;
    EXPECT_TRUE(copy == cdns[0]);
    // A null pointer is not less than another null and comes before any CDN, which keeps the
    // ordering strict and usable for sorting.
    EXPECT_FALSE(CdnDataPtr() < CdnDataPtr());
    EXPECT_TRUE(CdnDataPtr() < copy);
    EXPECT_TRUE(CdnDataPtr() != copy);
    cdns.push_back(copy);
    // The list now holds "onetwo", "twoone" and the copy of "onetwo". Removal takes out every
    // equal entry, so one is left, and a second call finds nothing and returns false.
    EXPECT_TRUE(cdnRemoveFromList(copy, cdns));
    ASSERT_EQ(cdns.size(), 1U);
    EXPECT_FALSE(cdnRemoveFromList(copy, cdns));

    MultiCdnRetryCounter counter;
    const CdnDataPtr never = multiCdnMake("never", 1, false, 0);
    // With a limit of 0 the first failure is already one too many, yet a CDN that has not failed
    // is not reported by check.
    EXPECT_FALSE(counter.check(*never));
    EXPECT_TRUE(counter.increaseAndCheck(*never));
    // The two methods turn at different points. With a limit of 3, increaseAndCheck returns false
    // for failures one to three and true for the fourth, while check returns true as soon as the
    // third has been counted.
    const CdnDataPtr three = multiCdnMake("three", 1, false, 3);
    EXPECT_FALSE(counter.increaseAndCheck(*three));
    EXPECT_FALSE(counter.increaseAndCheck(*three));
    EXPECT_FALSE(counter.check(*three));
    EXPECT_FALSE(counter.increaseAndCheck(*three));
    EXPECT_TRUE(counter.check(*three));
    EXPECT_TRUE(counter.increaseAndCheck(*three));
}

// One step of a run of requests at two CDNs: a request given to one, or one of them failing
// without an answer or answering.
struct StallStep {
    // Give takes a request number, FailWithoutAnswer hands one back, and Answer concerns a CDN and
    // at most an object, so its request name stays empty.
    enum class Kind { Give, FailWithoutAnswer, Answer } kind;
    const char* cdn;
    // Give: the name the request is known by below. Fail: the request that failed.
    const char* request;
    // Fail: whether the failure counts against the CDN; every step: whether the CDN is down after it.
    bool counts = false;
    bool down = false;
    // Fail: whether every CDN of the pool is down by it, which begins the wait for the network.
    bool everyDown = false;
    // Give and Answer: the object (sub-chunk) asked or answered; none: the request's own.
    const char* object = nullptr;
    // Fail: the object's own failures so far when the failure is one of them, else 0.
    std::uint32_t tries = 0;
};

// What a failure without an answer says of its CDN, each row a line of the decision's table: a
// request sent before its CDN's latest answer says nothing (nor marks it down), a stall counts once
// however many requests were in flight in it, a new stall after the CDN answered again counts
// again, and while no CDN answers, or every CDN is down, nothing counts.
TEST(MultiCdnStalls, AStallCountsOnceAndOnlyWhileTheNetworkWorks)
{
    using Kind = StallStep::Kind;
    struct Row {
        const char* name;
        std::vector<StallStep> steps;
    };
    // The values of a step follow the order of StallStep's fields, so the first two flags of a
    // failure are counts and down. In the row of three requests in flight, a1, a2 and a3 are all
    // given before b answers; a1's failure is counted and marks the CDN down, and a3 and a2 then
    // belong to the same stall and add nothing. A request given after that failure, with an answer
    // from b in between, counts again.
    const std::vector<Row> rows{
        {"one request of a CDN stalls while another CDN answers",
         {{Kind::Give, "a", "a1"},
          {Kind::Give, "b", "b1"},
          {Kind::Answer, "b", "", false, false},
          {Kind::FailWithoutAnswer, "a", "a1", true, true}}},
        {"requests in flight together fail together: one stall",
         {{Kind::Give, "a", "a1"},
          {Kind::Give, "a", "a2"},
          {Kind::Give, "a", "a3"},
          {Kind::Give, "b", "b1"},
          {Kind::Answer, "b", "", false, false},
          {Kind::FailWithoutAnswer, "a", "a1", true, true},
          {Kind::FailWithoutAnswer, "a", "a3", false, true},
          {Kind::FailWithoutAnswer, "a", "a2", false, true}}},
        {"a request given after the stall began is a new stall when the network works",
         {{Kind::Give, "a", "a1"},
          {Kind::Give, "b", "b1"},
          {Kind::Answer, "b", "", false, false},
          {Kind::FailWithoutAnswer, "a", "a1", true, true},
          {Kind::Give, "a", "a2"},
          {Kind::Give, "b", "b2"},
          {Kind::Answer, "b", "", false, false},
          {Kind::FailWithoutAnswer, "a", "a2", true, true}}},
        {"a request sent before its CDN's latest answer says nothing of it, whoever answered",
         {{Kind::Give, "a", "a1"},
          {Kind::Give, "b", "b1"},
          {Kind::Give, "a", "a2"},
          {Kind::Give, "b", "b2"},
          {Kind::Answer, "a", "", false, false},
          {Kind::Answer, "b", "", false, false},
          {Kind::FailWithoutAnswer, "a", "a1", false, false},
          {Kind::FailWithoutAnswer, "b", "b1", false, false},
          {Kind::FailWithoutAnswer, "a", "a2", false, false},
          {Kind::FailWithoutAnswer, "b", "b2", false, false}}},
        {"old connections lost while newer ones answer: nothing counts and the pool is never all down",
         {{Kind::Give, "a", "a1"},
          {Kind::Give, "b", "b1"},
          {Kind::Give, "a", "a2"},
          {Kind::Answer, "a", "", false, false},
          {Kind::Give, "b", "b2"},
          {Kind::Answer, "b", "", false, false},
          {Kind::FailWithoutAnswer, "a", "a1", false, false},
          {Kind::FailWithoutAnswer, "b", "b1", false, false},
          {Kind::Give, "a", "a3"},
          {Kind::Answer, "a", "", false, false},
          {Kind::FailWithoutAnswer, "a", "a2", false, false}}},
        {"after the CDN answered again, a new stall counts again",
         {{Kind::Give, "a", "a1"},
          {Kind::Give, "b", "b1"},
          {Kind::Answer, "b", "", false, false},
          {Kind::FailWithoutAnswer, "a", "a1", true, true},
          {Kind::Give, "a", "a2"},
          {Kind::Answer, "a", "", false, false},
          {Kind::Give, "a", "a3"},
          {Kind::Give, "b", "b2"},
          {Kind::Answer, "b", "", false, false},
          {Kind::FailWithoutAnswer, "a", "a3", true, true}}},
        {"no CDN answered since the request was given: the network's stall, not counted",
         {{Kind::Give, "a", "a1"},
          {Kind::Answer, "a", "", false, false},
          {Kind::Give, "a", "a2"},
          {Kind::Give, "b", "b1"},
          {Kind::FailWithoutAnswer, "a", "a2", false, true},
          {Kind::FailWithoutAnswer, "b", "b1", false, true, true}}},
        {"a CDN that answered since, before the network went, is down only by a later request",
         {{Kind::Give, "a", "a1"},
          {Kind::Give, "b", "b1"},
          {Kind::Answer, "b", "", false, false},
          {Kind::Give, "b", "b2"},
          {Kind::FailWithoutAnswer, "a", "a1", true, true},
          {Kind::FailWithoutAnswer, "b", "b1", false, false},
          {Kind::FailWithoutAnswer, "b", "b2", false, true, true}}},
        {"an object that times out again while others are answered: its own tries, no CDN counted nor down",
         {{Kind::Give, "a", "x1", false, false, false, "x"},
          {Kind::Give, "a", "y1", false, false, false, "y"},
          {Kind::Answer, "a", "", false, false, false, "y"},
          {Kind::FailWithoutAnswer, "a", "x1", false, false},
          {Kind::Give, "b", "x2", false, false, false, "x"},
          {Kind::Give, "a", "z1", false, false, false, "z"},
          {Kind::Answer, "a", "", false, false, false, "z"},
          {Kind::FailWithoutAnswer, "b", "x2", false, false, false, nullptr, 1},
          {Kind::Give, "a", "x3", false, false, false, "x"},
          {Kind::Give, "b", "w1", false, false, false, "w"},
          {Kind::Answer, "b", "", false, false, false, "w"},
          {Kind::FailWithoutAnswer, "a", "x3", false, false, false, nullptr, 2},
          // Nothing answered and nothing else failed since its last failure (the last object left):
          // still its own tries, and its CDNs down as by any stall, so that its tries wait their
          // back-off.
          {Kind::Give, "a", "x4", false, false, false, "x"},
          {Kind::FailWithoutAnswer, "a", "x4", false, true, false, nullptr, 3},
          {Kind::Give, "b", "x5", false, false, false, "x"},
          {Kind::FailWithoutAnswer, "b", "x5", false, true, true, nullptr, 4},
          // An answer for the object forgets it.
          {Kind::Give, "a", "x6", false, false, false, "x"},
          {Kind::Answer, "a", "", false, false, false, "x"},
          {Kind::Give, "a", "x7", false, false, false, "x"},
          {Kind::Give, "b", "v1", false, false, false, "v"},
          {Kind::Answer, "b", "", false, false, false, "v"},
          {Kind::FailWithoutAnswer, "a", "x7", true, true}}},
        {"an object that failed while others were answered fails beside others that fail: the stall rows decide",
         {{Kind::Give, "a", "x1", false, false, false, "x"},
          {Kind::Give, "b", "y1", false, false, false, "y"},
          {Kind::Answer, "b", "", false, false, false, "y"},
          {Kind::FailWithoutAnswer, "a", "x1", true, true},
          {Kind::Give, "b", "x2", false, false, false, "x"},
          {Kind::Give, "a", "z1", false, false, false, "z"},
          {Kind::FailWithoutAnswer, "a", "z1", false, true},
          {Kind::FailWithoutAnswer, "b", "x2", false, true, true}}},
        {"one CDN that answers others while one object times out: never counted, the object's tries",
         {{Kind::Give, "a", "x1", false, false, false, "x"},
          {Kind::Give, "a", "y1", false, false, false, "y"},
          {Kind::Answer, "a", "", false, false, false, "y"},
          {Kind::FailWithoutAnswer, "a", "x1", false, false},
          {Kind::Give, "a", "x2", false, false, false, "x"},
          {Kind::Give, "a", "z1", false, false, false, "z"},
          {Kind::Answer, "a", "", false, false, false, "z"},
          {Kind::FailWithoutAnswer, "a", "x2", false, false, false, nullptr, 1}}},
        {"the probes of a wait for the network are not counted",
         {{Kind::Give, "a", "a1"},
          {Kind::Give, "b", "b1"},
          {Kind::Answer, "b", "", false, false},
          {Kind::FailWithoutAnswer, "a", "a1", true, true},
          {Kind::Give, "b", "b2"},
          {Kind::FailWithoutAnswer, "b", "b2", false, true, true},
          {Kind::Give, "a", "a2"},
          {Kind::FailWithoutAnswer, "a", "a2", false, true, true},
          {Kind::Give, "b", "b3"},
          {Kind::FailWithoutAnswer, "b", "b3", false, true, true},
          {Kind::Answer, "a", "", false, false}}},
    };
    // Whether every CDN is down is judged against this list, so it must contain each name the rows
    // use.
    const CdnList pool{multiCdnMake("a", 1), multiCdnMake("b", 1)};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh for each row, because request numbers, stalls and the tries of objects all build
        // up in it.
        CdnStalls stalls;
        std::map<std::string, std::uint64_t> requests;
        // A request without a named object gets its own label as one. No two requests then share
        // an object, and a row about stalls alone never runs into an object's tries.
        std::map<std::string, std::string> objects;
        for (std::size_t index = 0; index < row.steps.size(); ++index) {
            const StallStep& step = row.steps[index];
            SCOPED_TRACE(index);
            switch (step.kind) {
            case Kind::Give:
                // The number fixes the request's place in the sequence. Whether an answer came
                // before or after it is what later decides if its failure says anything about the
                // CDN.
                requests[step.request] = stalls.nextRequest();
                objects[step.request] = step.object != nullptr ? step.object : step.request;
                // Skips the check of the CDN's state at the end of the loop. Giving a request does
                // not bring a CDN back up, and the Give steps leave their down flag at false even
                // where the CDN is down at that point.
                continue;
            case Kind::FailWithoutAnswer: {
                const CdnStallVerdict verdict =
                    stalls.failedWithoutAnswer(step.cdn, requests.at(step.request), pool, objects.at(step.request));
                EXPECT_EQ(verdict.counted, step.counts);
                EXPECT_EQ(verdict.everyCdnDown, step.everyDown);
                EXPECT_EQ(verdict.objectTries, step.tries);
                // The longest run of tries in the table is 4, which the default bound still
                // allows. Reaching a bound is tested separately below.
                EXPECT_FALSE(verdict.objectGivenUp);
                break;
            }
            case Kind::Answer:
                // The last argument tells that the answer delivered the object, which forgets its
                // tries; an error status passes false. An empty name stands for an answer tied to
                // no object of the row.
                stalls.answered(step.cdn, step.object != nullptr ? step.object : "", true);
                break;
            }
            EXPECT_EQ(stalls.down(step.cdn), step.down);
        }
    }
    // A CDN without any history counts as up.
    EXPECT_FALSE(CdnStalls().down("never seen"));
}

// An object that no CDN answers while they answer others, then alone: given up at its bound of
// tries, however its failures came; an answer for it before then forgets its tries.
TEST(MultiCdnStalls, AnObjectThatFailsAsItsOwnIsGivenUpAtItsBound)
{
    const CdnList pool{multiCdnMake("a", 1), multiCdnMake("b", 1)};
    for (const bool answeredBetween : {true, false}) {
        SCOPED_TRACE(answeredBetween ? "others answered between its failures" : "alone");
        // The bound of tries is given here, so the third failure of the object's own is the one
        // that gives it up.
        CdnStalls stalls(3);
        const std::uint64_t first = stalls.nextRequest();
        // Stands for the request of "y" that the next line answers; its number is not needed
        // again.
        stalls.nextRequest();
        stalls.answered("a", "y", true);
        // This failure comes while the same CDN answers another object. It is not yet a try, but
        // it marks "x" as failing by itself, and from here on each further failure is counted as
        // one.
        ASSERT_FALSE(stalls.failedWithoutAnswer("a", first, pool, "x").objectGivenUp);
        for (std::uint32_t tryNumber = 1; tryNumber <= 3; ++tryNumber) {
            const std::uint64_t request = stalls.nextRequest();
            if (answeredBetween) {
                stalls.nextRequest();
                stalls.answered("b", "z" + std::to_string(tryNumber), true);
            }
            // The failures alternate between the CDNs, b, a and then b, so the tries must follow
            // the object and not the CDN.
            const CdnStallVerdict verdict =
                stalls.failedWithoutAnswer(tryNumber % 2 == 0 ? "a" : "b", request, pool, "x");
            EXPECT_EQ(verdict.objectTries, tryNumber);
            EXPECT_EQ(verdict.objectGivenUp, tryNumber == 3);
            // Alone, no CDN answered during its tries: the reason must be able to say so.
            EXPECT_EQ(verdict.objectTriesAlone, answeredBetween ? 0U : tryNumber);
            // Failures that belong to the object are never held against the CDN that was asked.
            EXPECT_FALSE(verdict.counted);
        }
    }
    CdnStalls stalls(2);
    const std::uint64_t first = stalls.nextRequest();
    stalls.answered("a", "y", true);
    stalls.failedWithoutAnswer("a", first, pool, "x");
    // The second failure of "x" and its first try, with the bound of 2 not reached.
    EXPECT_EQ(stalls.failedWithoutAnswer("b", stalls.nextRequest(), pool, "x").objectTries, 1U);
    stalls.answered("a", "x", true);
    const std::uint64_t again = stalls.nextRequest();
    stalls.answered("b", "w", true);
    // The answer for "x" wiped its history, so this failure is judged like a first one, and 0
    // tries are reported although it failed twice before.
    EXPECT_EQ(stalls.failedWithoutAnswer("a", again, pool, "x").objectTries, 0U) << "an answer forgot it";
    // An error status for it (a 404 of a CDN that lacks it) is an answer, not the object: its tries
    // stay, and the CDN's answer shows the network works, so the next failure is its own.
    CdnStalls kept(3);
    const std::uint64_t keptFirst = kept.nextRequest();
    kept.answered("a", "y", true);
    kept.failedWithoutAnswer("a", keptFirst, pool, "x");
    // Takes the number of the request that the 404 below answers.
    kept.nextRequest();
    kept.answered("b", "x", false);
    EXPECT_EQ(kept.failedWithoutAnswer("a", kept.nextRequest(), pool, "x").objectTries, 1U);
    kept.answered("b", "x", false);
    // Had the error status wiped the history, this would start over; instead the count goes on
    // from 1 to 2.
    EXPECT_EQ(kept.failedWithoutAnswer("a", kept.nextRequest(), pool, "x").objectTries, 2U) << "a 404 kept them";
}

TEST(MultiCdnTokens, ReplacementEverywhereAndMalformedTemplates)
{
    std::string text = "https://{h}/{h}/{rest}";
    // The text is changed in place. Both occurrences of {h} are replaced, and {rest}, which has no
    // value, stays because the last argument allows unknown tokens.
    replaceCdnTokens({{"h", "x"}}, text, true);
    EXPECT_EQ(text, "https://x/x/{rest}");
    EXPECT_TRUE(hasUnsubstitutedTokens(text));
    std::string plain = "https://plain";
    // Even in the strict mode a text without tokens passes unchanged, with no parameters at all.
    replaceCdnTokens({}, plain, false);
    EXPECT_EQ(plain, "https://plain");
    std::string open = "https://{never";
    // A brace that is never closed is a malformed template and not an unknown token, so it throws
    // although unknown tokens are allowed here.
    EXPECT_THROW(replaceCdnTokens({}, open, true), ServerProblemError);
}

}  // namespace
}  // namespace tolvan::content_system::internals::multi_cdn
