/*
 * Checks the way from the links of an extra to a ProductContents. A link document (JSON) gives a
 * download URL and a checksum URL, the checksum document (XML) gives the file's name and chunks,
 * and a HEAD request gives its size; ExtrasContentsRetrieval joins these steps. The parser is
 * tested on plain strings, the rest through a fixture whose local server gives a fixed answer for
 * each path. The last test runs the steps together and shows which failures end the retrieval and
 * which leave a file made of one chunk.
 */
#include "client_base/ExtrasId.h"
#include "content_system/ServerProblemError.h"
#include "content_system/internals/ExtrasContentsRetrieval.h"
#include "content_system/internals/ExtrasLinks.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/ProductContentFile.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "http/HttpRequest.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReport.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "service_library/LogCapture.h"
#include "test_support/PlainAuthenticatedSender.h"

#include "CdnTestSupport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <variant>

namespace tolvan::content_system::internals {
namespace {

using fundamentals::ProductId;
using test_support::RecordedRequest;
using test_support::ScriptedResponse;

// One document and its outcome; the alternative that `expected` holds decides whether the test
// wants a file or an error.
struct ExtrasXmlRow {
    std::string name;
    std::string xml;
    // The error text, or the sizes of the chunks read.
    std::variant<std::string, std::vector<std::uint64_t>> expected;
};

TEST(ExtrasChecksumDocumentTest, ReadsOneConsistentFile)
{
    // Ranges include both ends: 0 to 99 is 100 bytes and 100 to 299 is 200, which add up to the
    // total_size of 300.
    const std::string manual = R"(<file name="manual.pdf" md5="f00d" chunks="2" total_size="300">)"
                               R"(<chunk id="0" from="0" to="99">aa01</chunk>)"
                               R"(<chunk id="1" from="100" to="299">aa02</chunk></file>)";
    // Both counts are checked against the chunks read, but may be left out. A chunk belongs to the
    // last file seen before it, even from inside another element, and a new file drops the chunks
    // of the one before. A range from 5 to 3 needs its own error, as its length would wrap round
    // to a huge number in unsigned arithmetic. Broken XML and a count that is no number share one
    // message, which quotes the whole document.
    const std::vector<ExtrasXmlRow> rows = {
        {"two chunks", manual, std::vector<std::uint64_t>{100, 200}},
        {"thousands separator",
         R"(<file name="manual.pdf" md5="f00d" chunks="1" total_size="1,024"><chunk from="0" to="1,023">a</chunk></file>)",
         std::vector<std::uint64_t>{1024}},
        {"no chunks and no counts", R"(<file name="manual.pdf" md5="f00d"/>)", std::vector<std::uint64_t>{}},
        {"elements elsewhere and unknown ones ignored",
         R"(<list><x a="1"/><file name="manual.pdf" md5="f00d" chunks="1" total_size="5" extra="y"/>)"
         R"(<other><chunk from="0" to="4">a</chunk></other></list>)",
         std::vector<std::uint64_t>{5}},
        {"a second file replaces the first",
         R"(<l><file name="old" md5="1" chunks="1" total_size="9"><chunk from="0" to="8">a</chunk></file>)"
         R"(<file name="manual.pdf" md5="f00d" chunks="0" total_size="0"/></l>)",
         std::vector<std::uint64_t>{}},
        {"total size differs",
         R"(<file name="manual.pdf" md5="f00d" chunks="2" total_size="301">)"
         R"(<chunk from="0" to="99">a</chunk><chunk from="100" to="299">b</chunk></file>)",
         std::string("Did not read the same extra file size in the XML.")},
        {"chunk count differs",
         R"(<file name="manual.pdf" md5="f00d" chunks="3" total_size="300">)"
         R"(<chunk from="0" to="99">a</chunk><chunk from="100" to="299">b</chunk></file>)",
         std::string("Did not read the same number of extra file chunks in the XML.")},
        {"chunk before the file", R"(<l><chunk from="0" to="9">a</chunk><file name="manual.pdf" md5="1"/></l>)",
         std::string("Malformed XML file, chunk appears before the file.")},
        {"no file", R"(<l><x/></l>)", std::string("Malformed XML file, no data present.")},
        {"empty name", R"(<file name="" md5="1"/>)", std::string("The name of the file cannot be empty in the XML!")},
        {"range ending before it starts",
         R"(<file name="manual.pdf" md5="1" chunks="1" total_size="1"><chunk from="5" to="3">a</chunk></file>)",
         std::string("Malformed XML file, chunk ends at 3 before it starts at 5.")},
        {"not XML", "<file name=", std::string("Could not deserialize XML manifest file for extras \n<file name=\n")},
        {"not a number", R"(<file name="manual.pdf" md5="1" chunks="two"/>)",
         std::string("Could not deserialize XML manifest file for extras \n"
                     R"(<file name="manual.pdf" md5="1" chunks="two"/>)"
                     "\n")},
    };
    for (const ExtrasXmlRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Null when the row holds an error text, which leads to the other branch.
        if (const auto* sizes = std::get_if<std::vector<std::uint64_t>>(&row.expected)) {
            const auto file = convertToExtraFile(row.xml, "https://cdn/manual");
            EXPECT_EQ(file->installPathFileName(), "manual.pdf");
            EXPECT_EQ(file->md5(), "f00d");
            // The XML leaves this unset, unlike a file made without a checksum list, where it is
            // set to an empty string.
            EXPECT_FALSE(file->sha256().hasValue());
            std::vector<std::uint64_t> read;
            // Sum of the sizes so far, hence where the next chunk has to begin: 0 and then 100 for
            // the two chunks of `manual`.
            std::uint64_t offset = 0;
            for (const auto& chunk : file->chunks()) {
                read.push_back(chunk.size());
                // Extras are described as uncompressed: sizes, offsets and hashes are the same on
                // the download and install side, and all chunks share the one URL.
                EXPECT_EQ(chunk.compressedSize(), chunk.size());
                EXPECT_EQ(chunk.offsetInInstallLocation(), offset);
                EXPECT_EQ(chunk.offsetInDownloadLocation(), offset);
                EXPECT_EQ(chunk.downloadUrl(), "https://cdn/manual");
                EXPECT_EQ(chunk.hash(), chunk.compressedHash());
                offset += chunk.size();
            }
            EXPECT_EQ(read, *sizes);
        } else {
            try {
                (void)convertToExtraFile(row.xml, "https://cdn/manual");
                ADD_FAILURE() << "no error";
            } catch (const ServerProblemError& error) {
                EXPECT_EQ(error.message(), std::get<std::string>(row.expected));
                // The document itself arrived, so an error about its content carries the status
                // 200.
                EXPECT_EQ(error.httpStatus(), 200);
            }
        }
    }
    const auto first = convertToExtraFile(manual, "u");
    // The loop above only compares the two hashes of a chunk with each other; this ties them to
    // the text of the chunk element.
    EXPECT_EQ(first->chunks().at(1).hash(), "aa02");

    service_library::LogCapture capture;
    // Chunks 0 to 9 and 11 to 20 hold ten bytes each, so the count of 2 and the total of 20 both
    // agree. Only the hole at byte 10 is left to be refused.
    EXPECT_THROW(
        (void)convertToExtraFile(R"(<file name="gap" chunks="2" total_size="20">)"
                                 R"(<chunk from="0" to="9">a</chunk><chunk from="11" to="20">b</chunk></file>)",
                                 "u"),
        error_handling::TracedError)
        << "chunks must follow each other";
    // The file has no md5 either. That alone is just logged, and the parse goes on until the gap
    // ends it.
    EXPECT_TRUE(capture.contains("File hash not found in XML for file gap"));
}

// Sends the requests of the tests to one local endpoint, either signed in or signed out. The order
// of the members matters: each sender is built from the member declared before it.
class ExtrasRequestsTest : public ::testing::Test {
protected:
    void answer(const std::string& path, ScriptedResponse response)
    {
        // Captured by value, as the answer is given after this method has returned, and the same
        // one is given to every request for the path.
        extras().on(path, [response](const RecordedRequest&) { return response; });
    }
    // Passes the header names on as written, so that a test can choose their case.
    static ScriptedResponse headAnswer(int status, std::vector<std::pair<std::string, std::string>> headers)
    {
        ScriptedResponse response;
        response.status = status;
        response.headers = std::move(headers);
        return response;
    }
    test_support::HttpsStandIn& extras() { return cdn.endpoint(0); }
    std::string url(const std::string& pathAndQuery) { return extras().url(pathAndQuery); }

    test_support::LocalCdn cdn;
    testing_support::SignedInCdnSender sender{cdn};
    test_support::PlainAuthenticatedSender signedOutSender{sender.cdnSender};
    fundamentals::AbortSignal abort;
    const fundamentals::PauseSignal& pause = fundamentals::PauseSignal::nonPauseable_;
    const client_base::ExtrasId extrasId{ProductId("1207"), "goody-5"};
};

TEST_F(ExtrasRequestsTest, LinkDocuments)
{
    // An empty checksum is accepted as "no checksum list", but the key has to be there: the
    // "/links/nochecksum" row below fails without it.
    answer("/links/ok", ScriptedResponse::json(200, R"({"downlink": "https://cdn/f", "checksum": ""})"));
    const ExtrasDownlinkPair pair = fetchExtrasDownloadsLinks(url("/links/ok"), sender, abort, pause);
    EXPECT_EQ(pair.downlink, "https://cdn/f");
    EXPECT_EQ(pair.checksum, "");
    const auto requests = extras().requestsTo("/links/ok");
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + testing_support::cdnTestAccessToken);

    answer("/links/number", ScriptedResponse::json(200, R"({"downlink": 17, "checksum": "https://cdn/x"})"));
    // A number is taken as its text, while null is refused in the table below.
    EXPECT_EQ(fetchExtrasDownloadsLinks(url("/links/number"), sender, abort, pause).downlink, "17");

    // The error carries the server's status when the request failed, and 200 when the answer came
    // but its content is of no use. An absent key and a null value give the same message; an empty
    // download link has its own.
    for (const auto& [path, response, message, status] :
         std::vector<std::tuple<std::string, ScriptedResponse, std::string, int>>{
             {"/links/missing", ScriptedResponse::json(404, "{}"),
              "Failed getting extras file info, error code '404 - Not Found'.", 404},
             {"/links/text", ScriptedResponse::text(200, "downlink"), "Failed to deserialize the extras file content.",
              200},
             {"/links/empty", ScriptedResponse::json(200, R"({"downlink": "", "checksum": "c"})"),
              "The download link is incorrect as it's empty.", 200},
             {"/links/nochecksum", ScriptedResponse::json(200, R"({"downlink": "https://cdn/f"})"),
              "Failure getting extras download link.", 200},
             {"/links/null", ScriptedResponse::json(200, R"({"downlink": null, "checksum": "c"})"),
              "Failure getting extras download link.", 200},
         }) {
        answer(path, response);
        try {
            (void)fetchExtrasDownloadsLinks(url(path), sender, abort, pause);
            ADD_FAILURE() << path;
        } catch (const ServerProblemError& error) {
            EXPECT_EQ(error.message(), message) << path;
            EXPECT_EQ(error.httpStatus(), status) << path;
        }
    }
}

TEST_F(ExtrasRequestsTest, ChecksumDocumentsAndHeaders)
{
    answer("/xml/ok", ScriptedResponse::text(200, "<file/>"));
    // Filled beforehand, so that a replaced value can be told from one that was left alone.
    std::string xml = "before";
    EXPECT_TRUE(fetchExtrasFileXml(signedOutSender, abort, url("/xml/ok"), xml, pause));
    EXPECT_EQ(xml, "<file/>");
    EXPECT_FALSE(extras().requestsTo("/xml/ok").at(0).header("Authorization").has_value()) << "nobody is signed in";
    // The same path again, now signed in: the server keeps both requests in order, so this one is
    // at index 1.
    EXPECT_TRUE(fetchExtrasFileXml(sender, abort, url("/xml/ok"), xml, pause));
    EXPECT_TRUE(extras().requestsTo("/xml/ok").at(1).header("Authorization").has_value());

    service_library::LogCapture capture;
    xml = "before";
    // No answer is set up for this path, which makes it a 404. The function reports that by
    // returning false and writing a log line instead of throwing, and leaves the caller's string
    // as it was.
    EXPECT_FALSE(fetchExtrasFileXml(sender, abort, url("/xml/gone"), xml, pause));
    EXPECT_EQ(xml, "before");
    EXPECT_TRUE(capture.contains(
        fmt::format("Failed getting extras file XML from '{}', error code '404 - Not Found'", url("/xml/gone"))));

    // The flag decides whether the request is to carry the authorization. The URL is taken apart
    // on the way: "cdn.example" becomes the host, "f/a.zip" the path without its leading slash,
    // and "token=1" an entry of the query.
    const http::HttpRequest head = requestExtrasFileHeader("https://cdn.example/f/a.zip?token=1", false);
    EXPECT_EQ(head.method, http::HttpMethod::Head);
    EXPECT_EQ(head.authenticationMethod, http::HttpRequest::AuthenticationMethod::NoAuthentication);
    EXPECT_EQ(head.priority, http::HttpRequest::Priority::High);
    EXPECT_EQ(head.type(), http::HttpRequest::Type::Normal);
    EXPECT_EQ(head.timeout, std::chrono::seconds(10));
    EXPECT_EQ(head.endpoint.host, "cdn.example");
    EXPECT_EQ(head.path.toStdString(), "f/a.zip");
    EXPECT_EQ(head.query.find("token")->second, "1");
    EXPECT_EQ(requestExtrasFileHeader("https://cdn.example/f", true).authenticationMethod,
              http::HttpRequest::AuthenticationMethod::AuthorizationHeader);
}

TEST_F(ExtrasRequestsTest, FileSizeFromTheHeaderAnswer)
{
    const ExtrasContentsRetrieval retrieval(abort, pause, sender);
    // A thousands separator is accepted in the header, as in the XML: "1,024" is read as 1024.
    answer("/size/ok", headAnswer(200, {{"Content-Length", "1,024"}}));
    EXPECT_EQ(retrieval.fetchExtraFileSize(url("/size/ok"), ProductId("1207")), 1024U);
    EXPECT_EQ(extras().requestsTo("/size/ok").at(0).method, "HEAD");

    // The messages keep a {url} placeholder because the server's port is known only at run time. A
    // 204 is refused like a 404, although it is a success code.
    for (const auto& [path, response, message] : std::vector<std::tuple<std::string, ScriptedResponse, std::string>>{
             {"/size/zero", headAnswer(200, {{"Content-Length", "0"}}),
              "The size of the extra download is zero, URL: ({url})."},
             {"/size/words", headAnswer(200, {{"Content-Length", "many"}}), "Failed to parse file size (URL: {url})."},
             {"/size/none", ScriptedResponse::text(204, ""),
              "Could not query extras file size (URL: {url}) for game Id '1207'. Response code: 204 - No Content."},
             {"/size/gone", ScriptedResponse::text(404, ""),
              "Could not query extras file size (URL: {url}) for game Id '1207'. Response code: 404 - Not Found."},
         }) {
        answer(path, response);
        try {
            (void)retrieval.fetchExtraFileSize(url(path), ProductId("1207"));
            ADD_FAILURE() << path;
        } catch (const ServerProblemError& error) {
            // fmt checks format strings at compile time; one that comes from a table has to be
            // marked as a run-time string.
            EXPECT_EQ(error.message(), fmt::format(fmt::runtime(message), fmt::arg("url", url(path))));
            // This error carries 200 in each row, also for the 204 and 404 answers, whose codes
            // appear in the message alone.
            EXPECT_EQ(error.httpStatus(), 200);
        }
    }
    // Without any answer the error is of another type, so a caller can tell a lost connection from
    // a server that gave a bad answer.
    try {
        (void)retrieval.fetchExtraFileSize("https://127.0.0.1:1/closed", ProductId("1207"));
        ADD_FAILURE() << "nothing listens there";
    } catch (const content_system_base::ConnectionProblemError& error) {
        EXPECT_EQ(error.message(), "Could not query extras file size (URL: https://127.0.0.1:1/closed) for product "
                                   "'1207'. There was a connection issue.");
    }
}

TEST_F(ExtrasRequestsTest, ContentsOfTheLinks)
{
    auto transport = std::make_shared<problem_reports::RecordingProblemReportTransport>();
    // The report sender is one object for the whole process, so the transport set here is taken
    // out again once the reports have been checked.
    problem_reports::ProblemReportSender::instance().setTransportForTesting(transport);
    // Reports of one type are held back for a while; this test starts without any held back.
    problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
    answer("/files/a", headAnswer(200, {{"Content-Length", "300"}}));
    // The lower-case header name shows that the size is found whatever the case, as HTTP asks for.
    answer("/files/b", headAnswer(200, {{"content-length", "1,024"}}));
    answer("/files/c", headAnswer(200, {{"Content-Length", "300"}}));
    answer("/sums/a", ScriptedResponse::text(200, R"(<file name="artbook.pdf" md5="f00d" chunks="2" total_size="300">)"
                                                  R"(<chunk from="0" to="99">a1</chunk>)"
                                                  R"(<chunk from="100" to="299">a2</chunk></file>)"));
    // The range 0 to 299 holds 300 bytes, one less than the total_size of 301, so this list is
    // refused.
    answer("/sums/c", ScriptedResponse::text(200, R"(<file name="soundtrack.zip" md5="1" chunks="1" total_size="301">)"
                                                  R"(<chunk from="0" to="299">a1</chunk></file>)"));
    // The doubled braces are how fmt writes a single one; only the inner {} is filled in.
    answer("/link/b", ScriptedResponse::json(
                          200, fmt::format(R"({{"downlink": "{}", "checksum": ""}})",
                                           url("/files/b?path=%2Fgoodies%2F1207%2FThe%20Manual%20%C3%A9.pdf"))));
    const ExtrasContentsRetrieval retrieval(abort, pause, sender);
    service_library::LogCapture capture;
    // Three cases at once: a good checksum list, one that contradicts itself, and one that the
    // server does not have.
    const ProductContents contents =
        retrieval.fetchInformation(ProductId("1207"), extrasId,
                                   std::vector<ExtrasDownlinkPair>{{url("/files/a"), url("/sums/a")},
                                                                   {url("/files/c"), url("/sums/c")},
                                                                   {url("/files/a"), url("/sums/missing")}});
    EXPECT_EQ(contents.productId(), ProductId("1207"));
    EXPECT_EQ(contents.generation(), 1);
    EXPECT_EQ(contents.buildId(), 0U);
    EXPECT_EQ(contents.language(), fundamentals::language::Language::NeutralLanguage);
    EXPECT_TRUE(contents.dlcs().empty());
    EXPECT_TRUE(contents.dependencies().empty());
    ASSERT_EQ(contents.base().size(), 3U);
    std::vector<std::pair<std::string, std::size_t>> files;
    for (const auto& file : contents.base()) {
        // The cast to a reference throws if an entry is of another type, which fails the test.
        const auto& physical = dynamic_cast<const content_system_base::ExtraFile&>(*file);
        files.emplace_back(physical.installPathFileName(), physical.chunks().size());
    }
    // The first file has its name and two chunks from the XML. The other two fall back to the last
    // part of their download URL, "c" and "a", and to one chunk. The order of the links is kept.
    EXPECT_EQ(files, (std::vector<std::pair<std::string, std::size_t>>{{"artbook.pdf", 2}, {"c", 1}, {"a", 1}}));

    // The unreadable list: one warning, one report, and the file is still made of one chunk.
    EXPECT_EQ(capture.count("Could not parse hash list for extras 'goody-5' (gameId: '1207'), downloaded from URL: " +
                            url("/sums/c") + ". Did not read the same extra file size in the XML."),
              1U);
    // Two lists could not be used, but only the contradictory one is reported; the one answered
    // with 404 causes no report.
    ASSERT_EQ(transport->reports().size(), 1U);
    EXPECT_EQ(transport->reports()[0].type(), "Extras-Download-Corrupt-XML");
    EXPECT_EQ(transport->reports()[0].properties().at("goodyId"), "goody-5");
    EXPECT_EQ(transport->reports()[0].properties().at("url"), url("/sums/c"));
    problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);

    // This overload takes the addresses of link documents and fetches the pair of URLs from each
    // before it goes on as above.
    const ProductContents resolved =
        retrieval.fetchInformation(ProductId("1207"), extrasId, std::vector<std::string>{url("/link/b")});
    ASSERT_EQ(resolved.base().size(), 1U);
    const auto& whole = dynamic_cast<const content_system_base::ExtraFile&>(**resolved.base().begin());
    // The name comes from the last part of the `path` parameter, not from the "b" that ends the
    // URL's own path. It is decoded: %20 becomes a space, and %C3%A9 the two UTF-8 bytes of an e
    // with an acute accent.
    EXPECT_EQ(whole.installPathFileName(), "The Manual \xC3\xA9.pdf");
    EXPECT_EQ(whole.md5(), "");
    EXPECT_EQ(whole.sha256(), fundamentals::Optional<std::string>(std::string()));
    // Without a checksum list one chunk covers the whole file: its size is the 1024 from the HEAD
    // answer, and its hash stays empty.
    ASSERT_EQ(whole.chunks().size(), 1U);
    EXPECT_EQ(whole.chunks()[0].size(), 1024U);
    EXPECT_EQ(whole.chunks()[0].compressedSize(), 1024U);
    EXPECT_EQ(whole.chunks()[0].hash(), "");
    // The download URL keeps its escapes as received; only the file name is decoded.
    EXPECT_EQ(whole.chunks()[0].downloadUrl(), url("/files/b?path=%2Fgoodies%2F1207%2FThe%20Manual%20%C3%A9.pdf"));

    // Drops the requests of the calls above, so that the check below sees only what the empty list
    // causes.
    extras().clearRequests();
    EXPECT_TRUE(retrieval.fetchInformation(ProductId("1207"), extrasId, std::vector<std::string>{}).base().empty());
    EXPECT_TRUE(extras().requests().empty());

    answer("/files/zero", headAnswer(200, {{"Content-Length", "0"}}));
    // The first file is good and still nothing is returned: a size of zero throws out of the whole
    // call, whereas an unusable checksum list only costs its file the separate chunks.
    EXPECT_THROW((void)retrieval.fetchInformation(
                     ProductId("1207"), extrasId,
                     std::vector<ExtrasDownlinkPair>{{url("/files/a"), ""}, {url("/files/zero"), ""}}),
                 ServerProblemError)
        << "a zero size ends the whole retrieval";
}

}  // namespace
}  // namespace tolvan::content_system::internals
