/*
 * Follows a builds list from the server's answer to the choice of a build: parsing, storing in the
 * main database, fetching with its failures and size bounds, fetching the selected manifest over
 * several CDNs, and selecting by branch, date, tag and id. The JSON helpers nest: CDN entries go
 * into a build, builds into an answer, and the answer is parsed with a fixed creation time. The
 * fetching tests share a fixture with a local server, a signed-in sender and an abort signal that
 * starts unraised.
 */
#include "content_system/BuildsList.h"
#include "compression/Compression.h"
#include "content_system/RawProductInformation.h"
#include "content_system/build_selection/BuildSelection.h"
#include "content_system/build_selection/BuildSelectionError.h"
#include "content_system/build_selection/ProductBuildSelector.h"
#include "content_system/internals/multi_cdn/CdnData.h"
#include "fundamentals/AbortSignal.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReport.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "test_support/HostileJson.h"
#include "test_support/LoggedLines.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/PeakMemory.h"
#include "test_support/PlainAuthenticatedSender.h"

#include "CdnTestSupport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

namespace tolvan::content_system {
namespace {

using build_selection::BuildSelectionError;
using build_selection::RemoteManifestStatus;
using fundamentals::Optional;
using fundamentals::ProductId;
using fundamentals::chrono_algorithms::EpochMicroseconds;

// The generations are pasted in as the inside of a JSON array, so "1, 2" gives [1, 2]. The name
// serves as endpoint name and as host.
std::string buildsCdnJson(const std::string& name, const std::string& generations)
{
    return fmt::format(R"({{"endpoint_name": "{}", "priority": 1, "url_format": "https://{}.cdn/manifests", )"
                       R"("parameters": {{}}, "max_fails": 3, "fallback_only": false, "supports_generation": [{}]}})",
                       name, name, generations);
}

// One build object; `fields` are further keys.
std::string buildJson(const std::string& fields, bool withUrls = true)
{
    // CDN "one" serves generations 1 and 2, CDN "two" just 2, so the number of URLs a build ends
    // up with depends on its generation. Without URLs a build cannot be added to a list.
    return "{\"product_id\": \"1207\", \"version_name\": \"v\", \"public\": true, " + fields +
           (withUrls ? ", \"urls\": [" + buildsCdnJson("one", "1, 2") + ", " + buildsCdnJson("two", "2") + "]" : "") +
           "}";
}

// A negative total means the number of builds given. Any other value is written as it is, even if
// it disagrees with the items: a total of 0 with one build makes a list that counts as empty.
std::string buildsAnswer(const std::vector<std::string>& builds, int total = -1)
{
    std::string items;
    for (const std::string& build : builds) {
        items += (items.empty() ? "" : ", ") + build;
    }
    return fmt::format(R"({{"total_count": {}, "has_private_branches": false, "items": [{}]}})",
                       total < 0 ? static_cast<int>(builds.size()) : total, items);
}

BuildsList parsedBuildsList(const std::string& text)
{
    auto object = json::Object::parse(text);
    // The list takes the parsed object and also the text it came from. The fixed time is
    // 1700000000 seconds after the epoch, 2023-11-14T22:13:20Z, which the text form below repeats.
    return BuildsList(ProductId("1207"), std::make_shared<const Poco::JSON::Object>(object->underlying()), text,
                      EpochMicroseconds(std::chrono::microseconds(1700000000000000)));
}

TEST(BuildsListParsingTest, BuildsAndTheirFields)
{
    service_library::LogCapture capture;
    // Four builds go in and three come out. The same pair of ids gives 7 for generation 1, which
    // takes the legacy id, and 9 for generation 2. The third has no build id and falls back to its
    // version, 11; the fourth has no URLs and is skipped.
    const BuildsList list = parsedBuildsList(buildsAnswer(
        {buildJson(R"("generation": 1, "legacy_build_id": 7, "build_id": 9, "tags": ["Propagated", "propagated"])"),
         buildJson(R"("generation": 2, "legacy_build_id": 7, "build_id": 9, "branch": "beta",
                      "date_published": "2026-05-01T10:00:00+00:00")"),
         buildJson(R"("version": 11, "public": false)"), buildJson(R"("build_id": 12)", false)}));
    ASSERT_EQ(list.allBuilds().size(), 3U);
    const Build& first = list.allBuilds()[0];
    EXPECT_EQ(first.generation, 1);
    EXPECT_EQ(first.buildId, 7U);
    // Tags are compared without regard to case, so "Propagated" and "propagated" become one tag.
    EXPECT_EQ(first.tags.size(), 1U);
    EXPECT_TRUE(first.hasTag("PROPAGATED"));
    ASSERT_EQ(first.urls.size(), 1U) << "the second CDN serves generation 2 only";
    EXPECT_EQ(first.urls[0]->endpointName, "one");
    const Build& second = list.allBuilds()[1];
    EXPECT_EQ(second.buildId, 9U);
    EXPECT_EQ(second.branch, Optional<std::string>("beta"));
    EXPECT_EQ(second.urls.size(), 2U);
    EXPECT_TRUE(second.datePublished.hasValue());
    EXPECT_EQ(list.allBuilds()[2].buildId, 11U);
    EXPECT_TRUE(capture.contains("Build for product 1207 failed to be added to BuildList, so it is skipped. Error: "
                                 "Manifest URL either empty or invalid for product 1207"));
    // The third build has "public": false and was still listed, which is what makes a private
    // build visible.
    EXPECT_TRUE(list.hasVisiblePrivateBuilds());
    // A build without a branch is on master, which is asked for without a value; an empty branch
    // name is a different branch and has no builds.
    EXPECT_TRUE(list.hasBuildsOnBranch(fundamentals::nullOpt));
    EXPECT_FALSE(list.hasBuildsOnBranch(std::string("")));
    EXPECT_EQ(list.firstBuild(std::uint64_t{9})->branch, Optional<std::string>("beta"));
    // No id matches no build; it does not mean the first or the newest one here.
    EXPECT_FALSE(list.firstBuild(Optional<std::uint64_t>()).hasValue());
    // The total comes from the answer and still counts the build that was skipped.
    EXPECT_EQ(list.totalBuildCount(), 4U);

    // Emptiness goes by the total: 3 without any items is not empty, and a missing total with null
    // items is.
    EXPECT_TRUE(parsedBuildsList(R"({"has_private_branches": true, "total_count": 3})").allBuilds().empty());
    EXPECT_FALSE(parsedBuildsList(R"({"has_private_branches": true, "total_count": 3})").isEmpty());
    EXPECT_TRUE(parsedBuildsList(R"({"has_private_branches": true, "items": null})").isEmpty());
    // A missing total was accepted just above, so it is the missing has_private_branches that
    // makes this throw.
    EXPECT_THROW(parsedBuildsList(R"({"items": []})"), error_handling::TracedError);
    // Unlike a build without URLs, which is skipped with a log line, a build without an id makes
    // the whole list fail; so does a date that cannot be read.
    EXPECT_THROW(parsedBuildsList(buildsAnswer({buildJson(R"("generation": 2)")})), json::JsonError)
        << "a build without any build id fails the list";
    EXPECT_THROW(parsedBuildsList(buildsAnswer({buildJson(R"("build_id": 1, "date_published": "May")")})),
                 error_handling::TracedError);
    EXPECT_EQ(toText(list).substr(0, 49), "productId=1207, createdAt=(2023-11-14T22:13:20Z),");
}

// An answer whose "items" is no array, or holds anything but build objects, is the JSON layer's
// error naming the value, as a build's keys of the wrong kind are.
TEST(BuildsListParsingTest, ItemsOfTheWrongKindAreTheJsonLayersError)
{
    // The first four values are no array at all, the next four are arrays with a wrong element.
    // The last puts false after a valid build: one bad element fails the list, and the good build
    // is not returned alone.
    for (const std::string& items : std::vector<std::string>{
             R"(5)", R"("builds")", R"({"product_id": "1207"})", R"(true)", R"([7])", R"(["build"])", R"([null])",
             R"([[]])", "[" + buildJson(R"("build_id": 1)") + R"(, false])"}) {
        SCOPED_TRACE(items);
        try {
            parsedBuildsList(R"({"has_private_branches": false, "total_count": 1, "items": )" + items + "}");
            ADD_FAILURE() << "no error";
        } catch (const json::JsonError& error) {
            // The message has to name the value, so that the error can be traced to the builds
            // list. An exception of another type is not caught here and fails the test.
            EXPECT_NE(error.message().find("Builds list"), std::string::npos) << error.message();
        }
    }
}

class BuildsListStoreTest : public test_support::MainDatabaseTest {};

TEST_F(BuildsListStoreTest, StoresWholeMinutesAndOnlyNonEmptyLists)
{
    const std::string text = buildsAnswer({buildJson(R"("build_id": 1)")});
    // 12:00:59.5 on a day.
    const EpochMicroseconds createdAt(std::chrono::microseconds(1700049659500000));
    const BuildsList list(ProductId("1207"),
                          std::make_shared<const Poco::JSON::Object>(json::Object::parse(text)->underlying()), text,
                          createdAt);
    // The time is cut to whole minutes: 1700049659.5 seconds divided by 60 is 28334160.99, stored
    // as 28334160. Multiplied back, that is 1700049600 seconds, 59.5 seconds before the time
    // given.
    EXPECT_EQ(storeLocked(list), sql_fundamentals::DatabaseOperationResult::Inserted);
    EXPECT_EQ(rows("SELECT productId, createdAt FROM Builds"), std::vector<std::string>{"1207|28334160"});
    // The product id has to be set before reading, because it is what the row is looked up by.
    BuildsList read(ProductId("1207"));
    session() >> read;
    EXPECT_EQ(read, list);
    EXPECT_EQ(read.createdAt(), EpochMicroseconds(std::chrono::microseconds(1700049600000000)));
    EXPECT_EQ(read.allBuilds().size(), 1U);

    // The same content three minutes later is reported as already up to date, yet the stored time
    // moves on to 28334163. The result speaks of the content, not of the time.
    const BuildsList later(ProductId("1207"), list.parsedObject(), text, createdAt + std::chrono::minutes(3));
    EXPECT_EQ(storeLocked(later), sql_fundamentals::DatabaseOperationResult::AlreadyUpToDate);
    EXPECT_EQ(rows("SELECT createdAt FROM Builds"), std::vector<std::string>{"28334163"});

    const std::string empty = R"({"total_count": 0, "has_private_branches": false})";
    const BuildsList none(ProductId("1300"),
                          std::make_shared<const Poco::JSON::Object>(json::Object::parse(empty)->underlying()), empty,
                          createdAt);
    // An empty list gets the same result as unchanged content but leaves no row, so this result
    // alone does not prove that a row exists.
    EXPECT_EQ(storeLocked(none), sql_fundamentals::DatabaseOperationResult::AlreadyUpToDate);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM Builds WHERE productId = 1300"), std::vector<std::string>{"0"});
    BuildsList missing(ProductId("1300"));
    EXPECT_EQ(missing.retrieve(session()).second, "Build list for product '1300' could not be found.");
    // Without a product id there is nothing to look up, which is reported as invalid data and not
    // as a list that was not found.
    BuildsList nameless;
    EXPECT_EQ(nameless.retrieve(session()).first, sql_fundamentals::DatabaseOperationResult::InvalidData);
}

class BuildsListFetchTest : public ::testing::Test {
protected:
    test_support::LocalCdn cdn;
    testing_support::SignedInCdnSender sender{cdn};
    fundamentals::AbortSignal abort;
    const std::string buildsPath = "/products/1207/os/osx/builds";
};

TEST_F(BuildsListFetchTest, SendsTheRequestAndReadsTheAnswer)
{
    const std::string answer = buildsAnswer({buildJson(R"("build_id": 5)")});
    cdn.contentService().on(buildsPath, [&](const test_support::RecordedRequest&) {
        return test_support::ScriptedResponse::json(200, answer);
    });
    // Starts as true so that the later check for false shows that the call itself set it.
    bool unknown = true;
    const auto list = fetchProductBuildsList(sender, abort, ProductId("1207"), std::string("p&ss wörd"), unknown);
    ASSERT_TRUE(list.hasValue());
    EXPECT_FALSE(unknown);
    // The text of the answer is kept as it was received, not written anew from the parsed object.
    EXPECT_EQ(list->asJson(), answer);
    EXPECT_EQ(list->allBuilds().at(0).buildId, 5U);
    const auto requests = cdn.contentService().requestsTo(buildsPath);
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "GET");
    // The password is percent-encoded as UTF-8: the ampersand becomes %26, the space %20 and the
    // letter ö, two bytes long, %C3%B6. An ampersand left as it is would end the parameter early.
    EXPECT_NE(requests[0].query.find("password=p%26ss%20w%C3%B6rd"), std::string::npos) << requests[0].query;
    EXPECT_NE(requests[0].query.find("generation=2"), std::string::npos);
    EXPECT_NE(requests[0].query.find("_version=2"), std::string::npos);
    EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + testing_support::cdnTestAccessToken);

    // Built without being sent, to check settings the server cannot see, such as the timeout, the
    // priority and the use of the ETag cache.
    const http::HttpRequest request = createBuildsListRequest(ProductId("1207"), fundamentals::nullOpt, false);
    EXPECT_EQ(request.timeout, std::chrono::seconds(20));
    EXPECT_EQ(request.priority, http::HttpRequest::Priority::High);
    EXPECT_EQ(request.authenticationMethod, http::HttpRequest::AuthenticationMethod::NoAuthentication);
    EXPECT_TRUE(request.useETagCache);
    EXPECT_EQ(request.endpoint.port, std::optional<std::uint16_t>(443)) << "the configured host has no port";
    EXPECT_EQ(request.path.toStdString(), "products/1207/os/osx/builds");
    // Without a password the parameter is left out entirely and not sent empty.
    EXPECT_FALSE(request.query.contains("password"));
}

TEST_F(BuildsListFetchTest, FailedAnswers)
{
    // The sender of problem reports is shared by the process, so the recording transport is put in
    // for this test and taken out again below.
    auto transport = std::make_shared<problem_reports::RecordingProblemReportTransport>();
    problem_reports::ProblemReportSender::instance().setTransportForTesting(transport);
    // An earlier test of this process may have sent the same report type within its cool-down.
    problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
    for (const auto& [status, body, unknownExpected] :
         // A server error holds back later requests to the same path, so it comes last.
         std::vector<std::tuple<int, std::string, bool>>{{404, "", true}, {200, "[]", false}, {500, "", false}}) {
        // The init-captures copy the values; before C++20 a structured binding cannot be captured
        // directly by a lambda.
        cdn.contentService().on(buildsPath, [status = status, body = body](const test_support::RecordedRequest&) {
            return test_support::ScriptedResponse::json(status, body);
        });
        service_library::LogCapture capture;
        // Starts as the opposite of what is expected, so that the check passes only if the call
        // writes the flag.
        bool unknown = !unknownExpected;
        EXPECT_FALSE(fetchProductBuildsList(sender, abort, ProductId("1207"), std::string("secret-pass"), unknown));
        EXPECT_EQ(unknown, unknownExpected) << status;
        // The three failures are told apart in the log: a body of the wrong shape, a product the
        // server has no list for, and a server error. Just the 404 sets the flag for an unknown
        // product.
        if (status == 200) {
            EXPECT_TRUE(capture.contains("Failed to de-serialize JSON response for product 1207 builds list."));
        } else if (status == 404) {
            // No builds of its own is an answer, not a fault.
            EXPECT_TRUE(test_support::loggedAt(
                capture, service_library::Logger::PriorityInformation,
                fmt::format(
                    "Product ID 1207 has no builds list at URL https://127.0.0.1:{}/products/1207/os/osx/builds?",
                    cdn.contentService().port())));
            EXPECT_FALSE(capture.contains("Unable to get manifest URL JSON"));
            EXPECT_TRUE(capture.contains("Response code 404 - "));
        } else {
            EXPECT_TRUE(capture.contains(fmt::format("Unable to get manifest URL JSON for Product ID 1207 from URL "
                                                     "https://127.0.0.1:{}/products/1207/os/osx/builds?",
                                                     cdn.contentService().port())))
                << status;
            EXPECT_TRUE(capture.contains(fmt::format("Response code {} - ", status)));
        }
        EXPECT_FALSE(capture.contains("secret-pass")) << "the password stays out of the log";
    }
    // Of the three failures only the body that could not be read as a list is worth a problem
    // report; the 404 and the 500 add none.
    ASSERT_EQ(transport->reports().size(), 1U);
    EXPECT_EQ(transport->reports()[0].type(), "Root-Manifest-Failed-Parsing");
    EXPECT_EQ(transport->reports()[0].properties().at("productId"), "1207");
    problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);

    // Product 1300 has a path of its own, which the 500 above does not hold back, so zero hits
    // here are due to the raised signal.
    abort.signal(fundamentals::AbortReason::ClientShutdown);
    bool unknown = false;
    EXPECT_FALSE(fetchProductBuildsList(sender, abort, ProductId("1300"), fundamentals::nullOpt, unknown));
    EXPECT_EQ(cdn.contentService().hits("/products/1300/os/osx/builds"), 0U);
}

// A builds list whose request the client's stop refuses is no failure of the store's: an Info line
// says what is not fetched and no Error line is made.
TEST_F(BuildsListFetchTest, AListTheStopRefusesIsNotFetchedWithoutAnError)
{
    // A good answer is ready, so a missing list can come from the refusal alone; the zero hits at
    // the end confirm that nothing was sent.
    cdn.contentService().on(buildsPath, [](const test_support::RecordedRequest&) {
        return test_support::ScriptedResponse::json(200, buildsAnswer({buildJson(R"("build_id": 5)")}));
    });
    sender.abortAllRequests();
    service_library::LogCapture capture;
    bool unknown = true;
    EXPECT_FALSE(fetchProductBuildsList(sender, abort, ProductId("1207"), fundamentals::nullOpt, unknown));
    // A refused request says nothing about the product, so it must not be marked as unknown.
    EXPECT_FALSE(unknown);
    EXPECT_TRUE(test_support::loggedAt(capture, service_library::Logger::PriorityInformation,
                                       "The builds list of product 1207 is not fetched: the client stops ("));
    EXPECT_EQ(test_support::linesAt(capture, service_library::Logger::PriorityError), std::vector<std::string>{});
    EXPECT_EQ(cdn.contentService().hits(buildsPath), 0U);
}

// A builds list past a bound (an answer that never ends, one that announces gigabytes, a text of
// millions of values) is refused naming the list and the bound, within a bounded peak of resident
// memory, and an install's information says so instead of blaming the network.
TEST_F(BuildsListFetchTest, AnAnswerPastItsBoundIsRefusedNamingTheListAndTheBound)
{
    const std::string answer = "The builds list of product 1207 from 127.0.0.1";
    const struct {
        const char* name;
        // A callable, so that a response is made when its row runs; the text with millions of
        // values does not take up memory while the other rows are measured.
        std::function<test_support::ScriptedResponse()> response;
        std::string reason;
    } rows[] = {
        {"endless",
         [] {
             test_support::ScriptedResponse response;
             // 64 GiB sent in chunks carry no length up front, so the bound can take effect only
             // while bytes arrive. It is 33554432 bytes, which is 32 MiB.
             response.generatedBodySize = std::uint64_t{64} * 1024 * 1024 * 1024;
             response.generatedChunked = true;
             return response;
         },
         answer + " was refused while it arrived: its body is longer than its bound of 33554432 bytes."},
        {"announced",
         [] {
             // Not chunked, so the 8 GiB are announced before the body; the refusal reads the same
             // as for the endless answer.
             test_support::ScriptedResponse response;
             response.generatedBodySize = std::uint64_t{8} * 1024 * 1024 * 1024;
             return response;
         },
         answer + " was refused while it arrived: its body is longer than its bound of 33554432 bytes."},
        {"millions of values",
         [] { return test_support::ScriptedResponse::json(200, test_support::depotShapedList(3'000'000, "0")); },
         answer + " passed the bound of 2000000 values; it was refused before it was read."},
    };
    for (const auto& row : rows) {
        // Made before the peak is reset, so that the memory of the response is not counted as
        // growth. The handler refers to it, and the fetch ends within the same round of the loop.
        const test_support::ScriptedResponse response = row.response();
        cdn.contentService().on(buildsPath, [&response](const test_support::RecordedRequest&) { return response; });
        // The reset has to come before the reading: a higher peak from earlier work would hide the
        // growth of this fetch.
        test_support::resetPeakResidentBytes();
        const std::uint64_t before = test_support::peakResidentBytes();
        bool unknown = true;
        std::string refusal;
        EXPECT_FALSE(fetchProductBuildsList(sender, abort, ProductId("1207"), fundamentals::nullOpt, unknown, &refusal))
            << row.name;
        const std::uint64_t growth = test_support::peakResidentGrowthSince(before);
        // A refusal is no word on whether the product exists, so the flag goes back to false and
        // the reason is given in the extra text argument.
        EXPECT_FALSE(unknown) << row.name;
        EXPECT_EQ(refusal, row.reason) << row.name;
        // The limit of 512 MiB is far above the 32 MiB bound but far below the 8 and 64 GiB
        // offered, so reading a whole body would show.
        EXPECT_LT(growth, std::uint64_t{512} * 1024 * 1024) << row.name << " grew the peak by " << growth;
    }
}

// The CDN list of a build: first an address where nothing listens, then the local CDN's second
// endpoint.
std::vector<internals::multi_cdn::CdnDataPtr> selectedManifestCdns(test_support::LocalCdn& cdn)
{
    // Both entries have the same priority and allow one failure, so they are tried in list order
    // and the first is given up quickly. Endpoint index 1 is the local CDN's second one.
    const std::string answer =
        fmt::format(R"({{"urls": [{{"endpoint_name": "closed", "priority": 1, "url_format": "https://127.0.0.1:1/m", )"
                    R"("max_fails": 1, "supports_generation": [2]}}, {{"endpoint_name": "open", "priority": 1, )"
                    R"("url_format": "{}/manifests/abc", "max_fails": 1, "supports_generation": [2]}}]}})",
                    cdn.baseUrl(1));
    std::vector<internals::multi_cdn::CdnDataPtr> cdns;
    const auto object = json::Object::parse(answer);
    internals::multi_cdn::parseMultiCdnResponse(object->underlying(), cdns, 10, false);
    return cdns;
}

TEST_F(BuildsListFetchTest, FetchesTheSelectedManifestOverItsCdns)
{
    // The object is stored compressed and is expected back as plain text, so the fetch also has to
    // decompress it.
    cdn.putObject("/manifests/abc", compression::compress(std::string(R"({"version": 2})")));
    const build_selection::ProductBuildSelector selector(sender, abort);
    const auto cdns = selectedManifestCdns(cdn);
    ASSERT_EQ(cdns.size(), 2U);
    // The closed address comes first, so a result proves that the fetch moved on to the second
    // CDN, which served the object once.
    EXPECT_EQ(selector.fetchSelectedManifest(ProductId("1207"), 2, cdns), R"({"version": 2})");
    EXPECT_EQ(cdn.served(1, "/manifests/abc", ""), 1);

    // A closed port answers nothing: the fetch waits for the network, here shortly, and fails.
    const build_selection::ProductBuildSelector waiting(
        sender, abort, {std::chrono::milliseconds(50), std::chrono::milliseconds(100), std::chrono::milliseconds(300)});
    try {
        (void)waiting.fetchSelectedManifest(ProductId("1207"), 2, {cdns[0]});
        ADD_FAILURE() << "a manifest came from a closed port";
    } catch (const BuildSelectionError& error) {
        EXPECT_EQ(error.message(), "Failed to select build for product 1207");
        EXPECT_EQ(error.status(), RemoteManifestStatus::FetchFailed);
    }

    // With the signal raised beforehand the fetch returns an empty text and does not throw, so a
    // caller has to tell an empty result from a manifest. The count of served objects stays at 1.
    fundamentals::AbortSignal raised;
    raised.signal(fundamentals::AbortReason::ClientShutdown);
    const build_selection::ProductBuildSelector aborted(sender, raised);
    EXPECT_EQ(aborted.fetchSelectedManifest(ProductId("1207"), 2, cdns), "");
    EXPECT_EQ(cdn.served(1, "/manifests/abc", ""), 1) << "nothing was sent";
}

TEST(BuildSelectionTest, ByBranchDateTagAndId)
{
    // An empty date leaves the key out altogether, which gives an undated build. The extra text
    // has to bring its own leading comma.
    const auto dated = [](const std::string& id, const std::string& date, const std::string& extra = "") {
        return buildJson("\"build_id\": " + id + (date.empty() ? "" : ", \"date_published\": \"" + date + "\"") +
                         extra);
    };
    // The list is not sorted by date, and id 2 is in it twice, at index 1 and at index 5, so that
    // order, ties and repeated ids all make a difference.
    const BuildsList list = parsedBuildsList(buildsAnswer({
        dated("1", "2026-05-01T00:00:00Z", R"(, "tags": ["propagated"])"),
        dated("2", "2026-05-03T00:00:00Z"),
        dated("3", "2026-05-02T00:00:00Z", R"(, "tags": ["Propagated"])"),
        dated("4", "2026-05-03T00:00:00Z"),
        dated("5", "2026-05-09T00:00:00Z", R"(, "branch": "beta")"),
        dated("2", "2026-04-01T00:00:00Z"),
    }));
    using build_selection::selectBuildForInstallation;
    using build_selection::selectBuildForUpdate;
    const Optional<std::string> master;
    // Builds 2 and 4 share the newest date on master, 3 May, and 2 stands first. Build 5 is newer
    // still but is on beta.
    EXPECT_EQ(selectBuildForUpdate(list, master, fundamentals::nullOpt).buildId, 2U) << "newest, earlier on a tie";
    // An installation prefers builds tagged as propagated, in any case: of build 1 (1 May) and
    // build 3 (2 May) it takes 3, although 2 and 4 are newer.
    EXPECT_EQ(selectBuildForInstallation(list, master, fundamentals::nullOpt).buildId, 3U) << "newest propagated";
    EXPECT_EQ(selectBuildForUpdate(list, std::string("beta"), fundamentals::nullOpt).buildId, 5U);
    // With an id given, the tag is not needed: neither build 2 has it.
    const Build specific = selectBuildForInstallation(list, master, std::uint64_t{2});
    EXPECT_EQ(specific.buildId, 2U);
    EXPECT_TRUE(specific.datePublished.hasValue());
    EXPECT_EQ(*specific.datePublished, *list.allBuilds()[5].datePublished) << "the last match in list order";

    // Turns the outcome into a pair of message and status. A selection that does not throw gives
    // "no error", which no check expects, so it fails with a readable difference.
    const auto failure = [](const auto& select) -> std::pair<std::string, RemoteManifestStatus> {
        try {
            select();
        } catch (const BuildSelectionError& error) {
            return {error.message(), error.status()};
        }
        return {"no error", RemoteManifestStatus::UnknownManifest};
    };
    service_library::LogCapture capture;
    // Build 5 exists, but on beta; an id is looked for within the asked branch and not in the
    // others.
    EXPECT_EQ(failure([&] { selectBuildForUpdate(list, master, std::uint64_t{5}); }),
              std::make_pair(std::string("Could not find any build to select. Update of product 1207 to build 5 in "
                                         "branch 'master'"),
                             RemoteManifestStatus::NoMatchingBuild));
    EXPECT_TRUE(capture.contains("Failed to select builds from:\n"));
    EXPECT_EQ(failure([&] { selectBuildForInstallation(list, std::string("gamma"), fundamentals::nullOpt); }).first,
              "Could not find any build to select. Installation of product 1207 with newest build in branch 'gamma'");
    // The stated total of 0 decides: the list is refused as empty although it has one build, with
    // a status different from that of a build not found.
    const BuildsList zero = parsedBuildsList(buildsAnswer({dated("1", "")}, 0));
    EXPECT_EQ(failure([&] { selectBuildForInstallation(zero, master, fundamentals::nullOpt); }),
              std::make_pair(std::string("Empty builds list. Installation of product 1207 with newest build in "
                                         "branch 'master'"),
                             RemoteManifestStatus::Invalid));

    // An undated build of the branch counts as the newest.
    const BuildsList undated = parsedBuildsList(
        buildsAnswer({dated("1", "2026-05-01T00:00:00Z"), dated("2", ""), dated("3", "2026-05-03T00:00:00Z")}));
    // Build 2 has no date and wins over build 3 of 3 May, the newest dated one.
    EXPECT_EQ(selectBuildForUpdate(undated, master, fundamentals::nullOpt).buildId, 2U);

    // A freshly made value has to start at zero and without depots, so that nothing undefined is
    // read before it is filled.
    RawProductInformation empty;
    EXPECT_EQ(empty.generation, 0);
    EXPECT_EQ(empty.buildId, 0U);
    EXPECT_TRUE(empty.depots.empty());
}

}  // namespace
}  // namespace tolvan::content_system
