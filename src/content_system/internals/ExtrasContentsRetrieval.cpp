/*
 * Builds the downloadable contents of one extras item from its links. The link overload resolves
 * the links to pairs and hands them to the pair overload, which asks the server for the file size,
 * then tries the published chunk list and falls back to a single chunk when there is none to use.
 * Nothing is cached between calls: the object holds just references to the two signals and the
 * sender, which must outlive it. A failed size query ends the whole call with an exception,
 * whereas a failed chunk list costs no more than the finer description.
 */
#include "content_system/internals/ExtrasContentsRetrieval.h"

#include "client_base/ExtrasId.h"
#include "content_system/ServerProblemError.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/ProductContentFile.h"
#include "error_handling/TracedError.h"
#include "file_system/PathFunctions.h"
#include "fundamentals/OptionalFormatter.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "fundamentals/Waiting.h"
#include "http/HttpRequest.h"
#include "http/RequestSender.h"
#include "http/ServiceEndpoint.h"
#include "http/SynchronousRequest.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "service_library/Logger.h"

#include <Poco/Exception.h>
#include <Poco/NumberParser.h>
#include <Poco/URI.h>
#include <fmt/format.h>

namespace tolvan::content_system::internals {

namespace {

// Every failure of an answer that arrived is reported with this status.
constexpr int extrasContentsProblemStatus = 200;

// The last component of the link's "path" query value, or else of its path, percent-decoded.
std::string extrasFileNameFromLink(const std::string& downloadLink)
{
    // The "path" query value wins over the URL path. Decoding comes before the split, so an
    // encoded slash counts as a separator: "/extras/disc%2Fmanual%20v2.zip" becomes
    // "/extras/disc/manual v2.zip" and yields "manual v2.zip". A malformed percent sequence makes
    // Poco throw, which wholeExtraFile turns into a ServerProblemError.
    const http::ExplodedUrl parts = http::explodeUrl(downloadLink);
    const auto pathParameter = parts.query.find("path");
    const std::string encoded = pathParameter != parts.query.end() ? pathParameter->second : parts.path.toStdString();
    std::string decoded;
    Poco::URI::decode(encoded, decoded);
    return file_system::filenameFromPath(decoded);
}

// One chunk over the whole file, without hashes: the downloader then checks nothing but the size.
std::unique_ptr<content_system_base::ExtraFile> wholeExtraFile(const std::string& downloadLink, std::uint64_t size)
{
    try {
        auto file =
            std::make_unique<content_system_base::ExtraFile>(extrasFileNameFromLink(downloadLink), "", std::string());
        // Same argument order as in convertToExtraFile: the two hashes are empty, the two sizes
        // equal the size the server gave, and the chunk starts at offset 0.
        file->addChunk(downloadLink, "", size, "", size, 0, 0);
        return file;
    } catch (const Poco::Exception& error) {
        throw ServerProblemError("Failed to parse file name (URL: " + downloadLink + ").", extrasContentsProblemStatus,
                                 error);
    } catch (const http::UriError& error) {
        throw ServerProblemError("Failed to parse file name (URL: " + downloadLink + ").", extrasContentsProblemStatus,
                                 error);
    }
}

}  // namespace

// Resolves the complete list before any size is queried, so one link that cannot be resolved fails
// the call before the pair overload starts. The pairs keep the order of the links.
ProductContents ExtrasContentsRetrieval::fetchInformation(const fundamentals::ProductId& productId,
                                                          const client_base::ExtrasId& extrasId,
                                                          const std::vector<std::string>& links) const
{
    std::vector<ExtrasDownlinkPair> pairs;
    pairs.reserve(links.size());
    for (const std::string& link : links) {
        fundamentals::waitWhenPaused(m_pauseSignal, m_abortSignal);
        pairs.push_back(fetchExtrasDownloadsLinks(link, m_sender, m_abortSignal, m_pauseSignal));
    }
    return fetchInformation(productId, extrasId, pairs);
}

ProductContents ExtrasContentsRetrieval::fetchInformation(const fundamentals::ProductId& productId,
                                                          const client_base::ExtrasId& extrasId,
                                                          const std::vector<ExtrasDownlinkPair>& linkPairs) const
{
    ProductContents contents(productId, 1, fundamentals::nullOpt, fundamentals::language::Language::NeutralLanguage,
                             "");
    for (const ExtrasDownlinkPair& pair : linkPairs) {
        fundamentals::waitWhenPaused(m_pauseSignal, m_abortSignal);
        // Queried before the chunk list is known, and needed for the fallback below. It also acts
        // as a check on the download link: an extra whose link gives no size fails here even if
        // its chunk list would have been readable.
        const std::uint64_t size = fetchExtraFileSize(pair.downlink, productId);
        // Stays null until a chunk list was read in full; the test after the block relies on that
        // to choose the fallback.
        std::unique_ptr<content_system_base::ExtraFile> file;
        std::string xml;
        // An empty checksum link short-circuits, so no request is sent for an extra without a
        // chunk list.
        if (!pair.checksum.empty() && fetchExtrasFileXml(m_sender, m_abortSignal, pair.checksum, xml, m_pauseSignal)) {
            try {
                file = convertToExtraFile(xml, pair.downlink);
            } catch (const std::exception& error) {
                // The chunk list is optional, so a parse failure is logged and reported but not
                // passed on. A list that could not be fetched does not get here;
                // fetchExtrasFileXml logs that case itself.
                service_library::Logger::Warning(
                    "Could not parse hash list for extras '{}' (gameId: '{}'), downloaded from URL: {}. {}",
                    extrasId.goodyId(), productId.str(), pair.checksum, error_handling::shortErrorMessage(error));
                problem_reporter::legacy::ProblemReporter::Instance().extrasDownloadCorruptXml(
                    productId.str(), extrasId.goodyId(), pair.checksum);
            }
        }
        if (!file) {
            file = wholeExtraFile(pair.downlink, size);
        }
        contents.addBaseContent(std::move(file));
    }
    return contents;
}

std::uint64_t ExtrasContentsRetrieval::fetchExtraFileSize(const std::string& url,
                                                          const fundamentals::ProductId& productId) const
{
    // A HEAD request: the size is read from the headers without transferring the file.
    http::HttpRequest request = requestExtrasFileHeader(url, m_sender.isSignedIn());
    http::HttpResponse response;
    const auto state = http::synchronous_request::makeRequest(
        m_sender, request, response, http::synchronous_request::RetryPolicy::OnlyOnce, m_abortSignal, m_pauseSignal,
        fundamentals::stdChronoClock);
    if (state != http::synchronous_request::RequestState::Ready) {
        throw content_system_base::ConnectionProblemError(
            fmt::format("Could not query extras file size (URL: {}) for product '{}'. There was a connection issue.",
                        url, productId.str()));
    }
    // Stricter than a general success test: 204 or 206 is refused too, since the length must be
    // that of the full file. The presence test has to come first because the status is
    // dereferenced after it.
    if (!response.statusCode.hasValue() || static_cast<int>(*response.statusCode) != 200) {
        throw ServerProblemError(fmt::format("Could not query extras file size (URL: {}) for game Id '{}'. Response "
                                             "code: {}.",
                                             url, productId.str(), response.statusCode),
                                 extrasContentsProblemStatus);
    }
    const auto length = response.headers.firstValue("Content-Length");
    if (!length) {
        throw ServerProblemError("Extras file size query failed (URL: " + url + ") for game Id '" + productId.str() +
                                     "', as 'Content-Length' header field was not found.",
                                 extrasContentsProblemStatus);
    }
    std::uint64_t size = 0;
    try {
        // The comma is accepted as a thousands separator, so "1,024" and "1024" both give 1024.
        // Text that is not a number throws and is reported as a server problem.
        size = Poco::NumberParser::parseUnsigned64(*length, ',');
    } catch (const Poco::Exception& error) {
        throw ServerProblemError("Failed to parse file size (URL: " + url + ").", extrasContentsProblemStatus, error);
    }
    // A zero would otherwise reach wholeExtraFile and describe a file with one empty chunk.
    if (size == 0) {
        throw ServerProblemError("The size of the extra download is zero, URL: (" + url + ").",
                                 extrasContentsProblemStatus);
    }
    return size;
}

}  // namespace tolvan::content_system::internals
