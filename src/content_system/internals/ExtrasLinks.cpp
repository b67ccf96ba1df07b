/*
 * Talks to the extras service and interprets its two documents. A link document is fetched first
 * and yields the download link and the checksum link; the latter leads to an XML text that
 * convertToExtraFile turns into a file with chunks. The requests share one builder and run
 * synchronously, watching the abort and pause signals. Failures differ by importance: without a
 * link document there is nothing to download, so that fetch throws, while a checksum document that
 * cannot be fetched is answered with false and the caller goes on without it.
 */
#include "content_system/internals/ExtrasLinks.h"

#include "content_system/ServerProblemError.h"
#include "content_system_base/ProductContentFile.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/OptionalFormatter.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "http/HttpRequest.h"
#include "http/RequestSender.h"
#include "http/ServiceEndpoint.h"
#include "http/SynchronousRequest.h"
#include "service_library/Logger.h"
#include "json/Serializer.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NodeFilter.h>
#include <Poco/DOM/NodeIterator.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/NumberParser.h>
#include <Poco/SAX/XMLReader.h>
#include <fmt/format.h>

namespace tolvan::content_system::internals {

namespace {

// The extras documents are reported with this status whenever an answer arrived but was unusable.
constexpr int extrasDocumentProblemStatus = 200;

// Common settings of the GET and HEAD requests here. The URL is split into endpoint, path and
// query because the request stores them separately; a URL that cannot be split makes explodeUrl
// throw before anything is sent.
http::HttpRequest newExtrasRequest(const std::string& url, http::HttpMethod method, bool authenticated)
{
    http::HttpRequest request(authenticated, http::HttpRequest::Type::Normal, http::HttpRequest::Priority::High);
    const http::ExplodedUrl parts = http::explodeUrl(url);
    request.endpoint = parts.endpoint;
    request.path = parts.path;
    request.query = parts.query;
    request.method = method;
    request.version = http::HttpVersion::Http1_1;
    request.timeout = std::chrono::seconds(10);
    return request;
}

// An absent attribute reads as an empty string and counts as 0, so it cannot be told from an
// explicit "0". Commas are skipped as thousands separators: "1,048,576" gives 1048576. Other text
// throws a Poco exception, which convertToExtraFile translates.
std::uint64_t extrasXmlNumber(const Poco::XML::Element& element, const std::string& name)
{
    const std::string text = element.getAttribute(name);
    return text.empty() ? 0 : Poco::NumberParser::parseUnsigned64(text, ',');
}

}  // namespace

ExtrasDownlinkPair fetchExtrasDownloadsLinks(const std::string& linkUrl, http::AuthenticatedRequestSender& sender,
                                             const fundamentals::AbortSignal& abortSignal,
                                             const fundamentals::PauseSignal& pauseSignal)
{
    // The token is required here whatever the sign-in state, unlike in the other two requests,
    // which ask for it just when the sender is signed in.
    http::HttpRequest request = newExtrasRequest(linkUrl, http::HttpMethod::Get, true);
    http::HttpResponse response;
    const auto state = http::synchronous_request::makeRequest(sender, request, response,
                                                              http::synchronous_request::RetryPolicy::FewAttempts,
                                                              abortSignal, pauseSignal, fundamentals::stdChronoClock);
    if (state != http::synchronous_request::RequestState::Ready || !response.isSuccess()) {
        // Carries the real status when there was one, for example 404, and 0 when no status
        // arrived at all.
        throw ServerProblemError(fmt::format("Failed getting extras file info, error code '{}'.", response.statusCode),
                                 response.statusCode.hasValue() ? static_cast<int>(*response.statusCode) : 0);
    }
    Poco::JSON::Object::Ptr object;
    // A parse that succeeds but leaves no object is refused as well, since the pointer is
    // dereferenced next.
    if (!json::Serializer::DeserializeFromBuffer(object, response.content) || object.isNull()) {
        throw ServerProblemError("Failed to deserialize the extras file content.", extrasDocumentProblemStatus);
    }
    try {
        // Both keys must be present: getValue throws for a missing one, and the handler below
        // reports it. Their values are treated differently: an empty download link is refused,
        // while an empty checksum is passed on and makes fetchInformation skip the chunk list.
        std::string downlink = object->getValue<std::string>("downlink");
        std::string checksum = object->getValue<std::string>("checksum");
        if (downlink.empty()) {
            throw ServerProblemError("The download link is incorrect as it's empty.", extrasDocumentProblemStatus);
        }
        return {std::move(downlink), std::move(checksum)};
    } catch (const Poco::Exception& error) {
        throw ServerProblemError("Failure getting extras download link.", extrasDocumentProblemStatus, error);
    }
}

http::HttpRequest requestExtrasFileHeader(const std::string& url, bool authenticated)
{
    return newExtrasRequest(url, http::HttpMethod::Head, authenticated);
}

bool fetchExtrasFileXml(http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                        const std::string& url, std::string& xml, const fundamentals::PauseSignal& pauseSignal)
{
    http::HttpRequest request = newExtrasRequest(url, http::HttpMethod::Get, sender.isSignedIn());
    http::HttpResponse response;
    const auto state = http::synchronous_request::makeRequest(sender, request, response,
                                                              http::synchronous_request::RetryPolicy::FewAttempts,
                                                              abortSignal, pauseSignal, fundamentals::stdChronoClock);
    // Covers both a request that never completed and an answer with an error status. The caller
    // gets false rather than an exception because it can still describe the file by its size
    // alone.
    if (state != http::synchronous_request::RequestState::Ready || !response.isSuccess()) {
        service_library::Logger::Warning("Failed getting extras file XML from '{}', error code '{}'", url,
                                         response.statusCode);
        return false;
    }
    xml = response.content.toStdString();
    return true;
}

// Walks the XML elements in document order. A "file" element creates the result and notes the
// announced chunk count and total size, the "chunk" elements after it add to that result, and the
// totals are compared at the end, so a truncated or inconsistent list is refused as a whole
// instead of giving a partial file.
std::unique_ptr<content_system_base::ExtraFile> convertToExtraFile(const std::string& xml,
                                                                   const std::string& downloadUrl)
{
    std::unique_ptr<content_system_base::ExtraFile> file;
    std::uint64_t expectedChunks = 0;
    std::uint64_t expectedSize = 0;
    try {
        Poco::XML::DOMParser parser;
        // A checksum document is plain data: nothing it names is loaded.
        parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_GENERAL_ENTITIES, false);
        parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_PARAMETER_ENTITIES, false);
        // The parser hands over a reference the caller must release; AutoPtr does so on the
        // exception paths too.
        Poco::AutoPtr<Poco::XML::Document> document = parser.parseString(xml);
        // SHOW_ELEMENT makes the iterator return elements and nothing else, which is what the
        // static_cast in the loop depends on. Nesting does not matter: elements are recognised by
        // name at any depth.
        Poco::XML::NodeIterator nodes(document.get(), Poco::XML::NodeFilter::SHOW_ELEMENT);
        for (Poco::XML::Node* node = nodes.nextNode(); node != nullptr; node = nodes.nextNode()) {
            const auto& element = static_cast<const Poco::XML::Element&>(*node);
            if (element.nodeName() == "file") {
                const std::string md5 = element.getAttribute("md5");
                const std::string name = element.getAttribute("name");
                // A missing hash is tolerated with a warning and the file keeps an empty MD5. A
                // missing name, tested next, is fatal because the file could not be stored without
                // one.
                if (md5.empty()) {
                    service_library::Logger::Warning("File hash not found in XML for file {}", name);
                }
                if (name.empty()) {
                    throw ServerProblemError("The name of the file cannot be empty in the XML!",
                                             extrasDocumentProblemStatus);
                }
                expectedChunks = extrasXmlNumber(element, "chunks");
                expectedSize = extrasXmlNumber(element, "total_size");
                file = std::make_unique<content_system_base::ExtraFile>(name, md5, fundamentals::nullOpt);
            } else if (element.nodeName() == "chunk") {
                // Chunks are added to the file created earlier in the walk, so one that comes
                // first has no owner.
                if (!file) {
                    throw ServerProblemError("Malformed XML file, chunk appears before the file.",
                                             extrasDocumentProblemStatus);
                }
                const std::uint64_t from = extrasXmlNumber(element, "from");
                const std::uint64_t to = extrasXmlNumber(element, "to");
                if (to < from) {
                    // The size would wrap around to an enormous chunk.
                    throw ServerProblemError(
                        fmt::format("Malformed XML file, chunk ends at {} before it starts at {}.", to, from),
                        extrasDocumentProblemStatus);
                }
                // The hash of a chunk is the text inside its element, taken as it stands.
                const std::string md5 = element.innerText();
                // Both bounds are inclusive, hence the added 1: from 0 to 1023 is 1024 bytes, and
                // from 1024 to 1024 is a single byte.
                const std::uint64_t size = to - from + 1;
                // The one hash and the one size are passed for both hash and size pairs, and
                // "from" for both offsets. Every chunk shares the same URL and is told apart by
                // its range.
                file->addChunk(downloadUrl, md5, size, md5, size, from, from);
            }
        }
    } catch (const Poco::Exception& error) {
        // Reached for broken XML and for attributes that are not numbers. The message contains the
        // entire document.
        throw ServerProblemError("Could not deserialize XML manifest file for extras \n" + xml + "\n",
                                 extrasDocumentProblemStatus, error);
    }
    if (!file) {
        throw ServerProblemError("Malformed XML file, no data present.", extrasDocumentProblemStatus);
    }
    // With chunks="3" and two chunk elements the document is refused. An absent attribute was read
    // as 0, so a list that has chunks but does not announce them fails here too.
    if (file->chunks().size() != expectedChunks) {
        throw ServerProblemError("Did not read the same number of extra file chunks in the XML.",
                                 extrasDocumentProblemStatus);
    }
    // Catches gaps that the count cannot show, such as the right number of chunks with a wrong
    // range in one.
    if (file->fileSize() != expectedSize) {
        throw ServerProblemError("Did not read the same extra file size in the XML.", extrasDocumentProblemStatus);
    }
    return file;
}

}  // namespace tolvan::content_system::internals
