#include "content_system/ManifestRequests.h"

#include "content_system/ServerProblemError.h"
#include "content_system/internals/multi_cdn/SecureLinkRequests.h"
#include "content_system_base/ContentSystemErrors.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/EscapedText.h"
#include "fundamentals/OptionalFormatter.h"
#include "fundamentals/StdChronoClock.h"
#include "http/HttpRequest.h"
#include "http/RequestSender.h"
#include "http/ServiceEndpoint.h"
#include "http/SynchronousRequest.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "json/Serializer.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <fmt/format.h>

#include <string_view>

namespace tolvan::content_system {

namespace {

// Every failure of this transport is reported with this status, whatever the server answered.
constexpr int manifestTransportProblemStatus = 200;

http::HttpRequest newManifestTransportRequest()
{
    http::HttpRequest request(http::HttpRequest::Priority::High,
                              http::HttpRequest::AuthenticationMethod::NoAuthentication,
                              http::HttpRequest::Type::Normal);
    request.method = http::HttpMethod::Get;
    request.version = http::HttpVersion::Http1_1;
    request.maximumBodyBytes = manifestAnswerBound;
    return request;
}

// The HTTP layer retries a request up to ten times; this transport never retries on its own.
http::synchronous_request::RequestState sendManifestTransportRequest(http::RequestSender& sender,
                                                                     const fundamentals::AbortSignal& abortSignal,
                                                                     const fundamentals::PauseSignal& pauseSignal,
                                                                     http::HttpRequest& request,
                                                                     http::HttpResponse& response)
{
    return http::synchronous_request::makeRequest(sender, request, response,
                                                  http::synchronous_request::RetryPolicy::ManyAttempts, abortSignal,
                                                  pauseSignal, fundamentals::stdChronoClock);
}

}  // namespace

Poco::SharedPtr<Poco::JSON::Object> parseManifestJson(const std::string& text, std::string_view answer,
                                                      const json::TextBounds& bounds,
                                                      const Poco::JSON::Handler::Ptr& handler)
{
    // Counted before parsing: the document of a text of a million entries would take gigabytes.
    try {
        const Poco::Dynamic::Var parsed = handler.isNull() ? json::parseBoundedText(text, bounds, answer)
                                                           : json::parseBoundedText(text, bounds, answer, handler);
        if (parsed.type() != typeid(Poco::JSON::Object::Ptr)) {
            return {};
        }
        const Poco::JSON::Object::Ptr object = parsed.extract<Poco::JSON::Object::Ptr>();
        return object.isNull() ? Poco::SharedPtr<Poco::JSON::Object>()
                               : Poco::SharedPtr<Poco::JSON::Object>(new Poco::JSON::Object(*object));
    } catch (const json::TextBoundError& error) {
        throw content_system_base::ManifestParsingError(error.message());
    } catch (const Poco::Exception&) {
        return {};
    }
}

void refuseDepotsPastBound(std::size_t depots, std::string_view answer)
{
    if (depots > repositoryDepotBound) {
        throw content_system_base::ManifestParsingError(
            fmt::format("{} lists {} depots, past the bound of {} depots any build may have; it is refused.", answer,
                        depots, repositoryDepotBound));
    }
}

void BuildContentTally::add(std::size_t chunks, std::string_view manifest)
{
    ++m_files;
    m_chunks += chunks;
    if (m_files > buildFileBound) {
        throw content_system_base::ManifestParsingError(
            fmt::format("The build passed the bound of {} files any build may have at the depot manifest '{}'; it "
                        "is refused.",
                        buildFileBound, manifest));
    }
    if (m_chunks > buildChunkBound) {
        throw content_system_base::ManifestParsingError(
            fmt::format("The build passed the bound of {} chunks any build may have at the depot manifest '{}'; it "
                        "is refused.",
                        buildChunkBound, manifest));
    }
}

void refuseAnswerBeyondBound(const http::HttpResponse& response, const std::string& path)
{
    if (response.bodyTooLarge) {
        throw content_system_base::ManifestParsingError(
            fmt::format("The answer for {} is longer than {} bytes, more than any manifest; it was refused while it "
                        "arrived.",
                        fundamentals::string_algorithms::quoteOutsideText(path), manifestAnswerBound));
    }
}

http::HttpRequest createManifestOrDepotFileRequest(const std::string& url)
{
    http::HttpRequest request = newManifestTransportRequest();
    if (!url.empty()) {
        const http::ExplodedUrl parts = http::explodeUrl(url);
        request.endpoint = parts.endpoint;
        request.path = parts.path;
        request.query = parts.query;
    }
    request.timeout = std::chrono::seconds(100);
    request.acceptEncodings = 0;
    return request;
}

http::HttpRequest createDependenciesMainManifestRequest(unsigned char generation, bool lastNotPublished)
{
    http::HttpRequest request = newManifestTransportRequest();
    if (generation == 1) {
        request.path = "redists/repository";
    } else {
        request.path = "dependencies/repository";
        request.query.addEncoded("_version", "2");
        request.query.addEncoded("generation", std::to_string(generation));
        if (lastNotPublished) {
            request.query.addEncoded("last_not_published", "");
        }
    }
    request.endpoint = internals::multi_cdn::contentSystemEndpoint();
    request.timeout = std::chrono::seconds(10);
    request.useETagCache = true;
    return request;
}

namespace internals::generation2 {

http::HttpRequest createDependencyManifestsDirectoryRequest()
{
    http::HttpRequest request = newManifestTransportRequest();
    request.endpoint = multi_cdn::contentSystemEndpoint();
    request.path = "open_link";
    request.query.addEncoded("generation", "2");
    request.query.addEncoded("path", "dependencies/meta/");
    request.timeout = std::chrono::seconds(10);
    request.acceptEncodings = 0;
    return request;
}

}  // namespace internals::generation2

std::string sendRequestAndObtainLink(http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                                     const fundamentals::PauseSignal& pauseSignal, const http::HttpRequest& request,
                                     const std::string& key)
{
    http::HttpRequest copy = request;
    http::HttpResponse response;
    const auto state = sendManifestTransportRequest(sender, abortSignal, pauseSignal, copy, response);
    if (abortSignal) {
        return {};
    }
    if (state != http::synchronous_request::RequestState::Ready) {
        throw content_system_base::ConnectionProblemError(fmt::format("Failed fetching manifest: {:uo}", copy));
    }
    refuseAnswerBeyondBound(response, copy.path.toStdString());
    if (!response.isSuccess() || response.content.isEmpty()) {
        throw ServerProblemError(fmt::format("Http error for url {:uo}, response code: {}", copy, response.statusCode),
                                 manifestTransportProblemStatus);
    }
    Poco::JSON::Object::Ptr object;
    if (!json::Serializer::DeserializeFromBuffer(object, response.content)) {
        throw content_system_base::ManifestDeserializationError("Problem deserializing response.");
    }
    try {
        if (object.isNull()) {
            throw Poco::NullPointerException();
        }
        return object->getValue<std::string>(key);
    } catch (const Poco::Exception& error) {
        throw content_system_base::ManifestDeserializationError(
            fmt::format("Problem deserializing response. Exception: {}", error.displayText()));
    }
}

std::string getDependenciesManifestUrl(http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                                       const fundamentals::PauseSignal& pauseSignal, const unsigned char& generation,
                                       bool lastNotPublished)
{
    return sendRequestAndObtainLink(sender, abortSignal, pauseSignal,
                                    createDependenciesMainManifestRequest(generation, lastNotPublished),
                                    "repository_manifest");
}

std::string downloadSingleRepositoryFromHttpRequest(http::RequestSender& sender,
                                                    const fundamentals::AbortSignal& abortSignal,
                                                    const fundamentals::PauseSignal& pauseSignal,
                                                    http::HttpRequest& request)
{
    http::HttpResponse response;
    const auto state = sendManifestTransportRequest(sender, abortSignal, pauseSignal, request, response);
    if (abortSignal) {
        return {};
    }
    const int status = response.statusCode ? static_cast<int>(*response.statusCode) : 0;
    const std::string path = request.path.toStdString();
    if (state != http::synchronous_request::RequestState::Ready) {
        throw content_system_base::ConnectionProblemError(
            fmt::format("Failed to download the file: {}. Response code '{}'", path, status));
    }
    refuseAnswerBeyondBound(response, path);
    if (status != 200 || response.content.isEmpty()) {
        problem_reporter::legacy::ProblemReporter::Instance().depotManifestUrlFetchFailed(path, status, false);
        throw ServerProblemError(
            fmt::format("Failed to download the file: {}. Server responded with code '{}'", path, status),
            manifestTransportProblemStatus);
    }
    return response.content.toStdString();
}

std::string downloadSingleRepository(http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                                     const fundamentals::PauseSignal& pauseSignal, const std::string& url)
{
    http::HttpRequest request = createManifestOrDepotFileRequest(url);
    return downloadSingleRepositoryFromHttpRequest(sender, abortSignal, pauseSignal, request);
}

Poco::JSON::Object fetchAndParseManifestFile(http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                                             const fundamentals::PauseSignal& pauseSignal, const std::string& url)
{
    const std::string bytes = downloadSingleRepository(sender, abortSignal, pauseSignal, url);
    if (abortSignal) {
        return Poco::JSON::Object();
    }
    const Poco::SharedPtr<Poco::JSON::Object> object = parseManifestJson(bytes);
    if (object.isNull()) {
        throw content_system_base::ManifestDeserializationError(
            "Failed to deserialize the depot JSON. Manifest: " +
            fundamentals::string_algorithms::quoteOutsideText(bytes));
    }
    return *object;
}

}  // namespace tolvan::content_system
