/*
 * Builds the HTTP requests for parts of a chunk and chooses their URL late. The plain factory
 * function sets the byte range and a placeholder host; the longer overload adds a filler that
 * holds a shared DownloadRequestFactory. When the filler runs, the factory reads the range back
 * from the request, asks the secure URL provider for a link and copies its parts into the request.
 * The host callback then hears the resulting host, whether or not the fill worked.
 */
#include "content_system/internals/downloader/DownloadRequests.h"

#include "content_system/ServerProblemError.h"
#include "content_system/internals/DownloadTracker.h"
#include "content_system/internals/SecureUrlProvider.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/FileChunk.h"
#include "content_system_base/ProductContentFile.h"
#include "error_handling/TracedError.h"
#include "http/ServiceEndpoint.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/Logger.h"

namespace tolvan::content_system::internals::downloader {
namespace {

using service_library::Logger;

}  // namespace

DownloadRequestFactory::DownloadRequestFactory(std::weak_ptr<SecureUrlProvider> provider,
                                               fundamentals::ProductId productId, std::uint8_t generation,
                                               const content_system_base::ProductContentFile& file,
                                               const content_system_base::FileChunk& chunk, std::uint64_t buildId,
                                               PermanentDownloadFailureType failure)
    : m_provider(std::move(provider)), m_productId(std::move(productId)), m_generation(generation), m_file(file),
      m_chunk(chunk), m_buildId(buildId), m_failure(failure)
{
}

// Standard exceptions from the look-up come back as a FillResult instead of leaving this method.
// An aborted request and a vanished provider both give Success with the request untouched, so
// Success alone does not prove that a URL was set.
http::HttpRequest::FillResult DownloadRequestFactory::fillRequest(http::HttpRequest& request,
                                                                  SubChunkDownloadContext& context,
                                                                  CdnMetrics& metrics) const
{
    using FillResult = http::HttpRequest::FillResult;
    if (request.currentState()->isAborted()) {
        Logger::Info("Request {} was aborted, it will not be filled.", request.requestId());
        return FillResult::Success;
    }
    try {
        // The pointer form of dynamic_cast yields null for other kinds of file instead of
        // throwing.
        const bool isDependency = dynamic_cast<const content_system_base::DependencyFile*>(&m_file) != nullptr;
        const std::string range = requestRange(request);
        Logger::ChannelInfo("InstallProductDebug",
                            "Choosing URL for productId: '{}', file: '{}', hash: '{}', range: '{}'", m_productId.str(),
                            m_file.installPathFileName(), m_chunk.compressedHash(), range);
        // The weak handle does not keep the provider alive between fills; the locked one keeps it
        // alive until this look-up is over.
        const std::shared_ptr<SecureUrlProvider> provider = m_provider.lock();
        if (!provider) {
            Logger::Info("Request {} will not continue because its secure URL provider no longer exists.",
                         request.requestId());
            return FillResult::Success;
        }
        // The failure is fixed at construction, so each fill by this factory takes the same
        // branch: None means a first look-up, any other value a retry.
        const std::string url = m_failure == PermanentDownloadFailureType::None
                                    ? provider->lookUpUrl(m_productId, isDependency, m_buildId, m_file, m_chunk,
                                                          m_generation, range, context, metrics)
                                    : provider->retryLookUpUrl(m_productId, isDependency, m_buildId, m_file, m_chunk,
                                                               m_generation, range, context, metrics);
        // The URL is taken apart before any field is assigned, so a look-up or parse that throws
        // leaves the request's former endpoint, path and query in place.
        const http::ExplodedUrl exploded = http::explodeUrl(url);
        request.query = exploded.query;
        request.path = exploded.path;
        request.endpoint.scheme = exploded.endpoint.scheme;
        request.endpoint.host = exploded.endpoint.host;
        request.endpoint.port = exploded.endpoint.port;
        return FillResult::Success;
    } catch (const content_system_base::RetriesCountReached& e) {
        Logger::Error("Filling HttpRequest URL Failed. Error: {}", e.what());
        return FillResult::RetriesCountReached;
    } catch (const ServerProblemError& e) {
        Logger::Error("Filling HttpRequest URL Failed. Error: {}", e.what());
        return FillResult::ServerProblemError;
    } catch (const content_system_base::NotAuthorizedError& e) {
        Logger::Error("Filling HttpRequest URL Failed. Error: {}", e.what());
        return FillResult::NotAuthorizedError;
    } catch (const content_system_base::ConnectionProblemError& e) {
        Logger::Error("Filling HttpRequest URL Failed. Error: {}", e.what());
        return FillResult::ConnectionProblemError;
    } catch (const std::exception& e) {
        // Handlers are tried from top to bottom, so this general one must stay last. Errors
        // without a result of their own are reported as ServerProblemError.
        Logger::Error("Filling HttpRequest URL Failed. Error: {}", e.what());
        return FillResult::ServerProblemError;
    }
}

std::string requestRange(const http::HttpRequest& request)
{
    return request.headers.firstValue("Range").value_or(std::string());
}

// HTTP ranges include their last byte, hence the minus one: offset 100 and size 50 give
// "bytes=100-149".
std::string rangeHeaderValue(std::uint64_t offset, std::uint64_t size)
{
    if (offset == 0 && size == 0) {
        return std::string();
    }
    return "bytes=" + std::to_string(offset) + "-" + std::to_string(offset + size - 1);
}

http::HttpRequest createEmptyFetchFilePartRequest(std::uint64_t offset, std::uint64_t size)
{
    http::HttpRequest request(http::HttpRequest::AuthenticationMethod::NoAuthentication,
                              http::HttpRequest::Type::GameDownload, http::HttpRequest::Priority::Medium);
    request.timeout = preferences::ConfigurationProvider::instance().downloadReceiveTimeoutValue();
    // The endpoint is only a placeholder until a filler replaces its scheme, host and port.
    request.endpoint = http::ServiceEndpoint{http::Scheme::Http, DownloadTrackingInfo::hostNotSet_, std::nullopt};
    request.method = http::HttpMethod::Get;
    request.version = http::HttpVersion::Http1_1;
    request.acceptEncodings = 0;  // identity only: the ranges are of the stored bytes
    request.useETagCache = false;
    // A redirect means the signed link expired; the downloader must see it to fetch a new one.
    request.followRedirects = false;
    // The same test as in rangeHeaderValue, so an empty Range header is never sent: a request for
    // the whole object has no such header.
    if (offset != 0 || size != 0) {
        request.headers.replace("Range", rangeHeaderValue(offset, size));
    }
    if (size != 0) {
        // A range answer is its range: anything longer is no answer to it.
        request.maximumBodyBytes = size;
    }
    return request;
}

http::HttpRequest createEmptyFetchFilePartRequest(std::weak_ptr<SecureUrlProvider> provider,
                                                  const fundamentals::ProductId& productId, std::uint8_t generation,
                                                  const content_system_base::ProductContentFile& file,
                                                  const content_system_base::FileChunk& chunk, std::uint64_t buildId,
                                                  PermanentDownloadFailureType failure, std::uint64_t offset,
                                                  std::uint64_t size, const SubChunkDownloadContext& context,
                                                  ChosenHostCallback hostCallback, CdnMetrics& metrics)
{
    // Checked here because calling an empty std::function would throw only later, inside the
    // filler.
    if (!hostCallback) {
        throw error_handling::TracedError("A sub-chunk request needs a host callback.");
    }
    http::HttpRequest request = createEmptyFetchFilePartRequest(offset, size);
    // Copies of the filler share this one factory, which holds references to the file and chunk,
    // not copies.
    const auto factory = std::make_shared<DownloadRequestFactory>(std::move(provider), productId, generation, file,
                                                                  chunk, buildId, failure);
    // The context is the filler's own copy, and the lambda is mutable because fillRequest may
    // change it; such changes carry over to the next run of the same filler. The metrics are held
    // by reference and must outlive the request.
    request.setRequestFiller([factory, hostCallback = std::move(hostCallback),
                              context = SubChunkDownloadContext(context), &metrics](http::HttpRequest& filled) mutable {
        const http::HttpRequest::FillResult result = factory->fillRequest(filled, context, metrics);
        hostCallback(filled.endpoint.host);
        return result;
    });
    return request;
}

}  // namespace tolvan::content_system::internals::downloader
