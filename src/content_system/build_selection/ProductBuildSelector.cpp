/*
 * Downloads the manifest of an already chosen build through the multi-CDN handler and turns the
 * body into text according to the build's generation. An abort gives an empty text and no
 * exception, so callers have to tell it apart from a manifest. Failures of the exchange are
 * translated into BuildSelectionError, while a body that cannot be inflated leaves as
 * ManifestParsingError. The object keeps references to the sender and the abort signal, which must
 * both outlive it.
 */
#include "content_system/build_selection/ProductBuildSelector.h"

#include "compression/Compression.h"
#include "compression/FailedDecompressionError.h"
#include "content_system/BuildsList.h"
#include "content_system/ManifestRequests.h"
#include "content_system/ServerProblemError.h"
#include "content_system/build_selection/BuildSelectionError.h"
#include "content_system/internals/multi_cdn/GenericMultiCdnHandler.h"
#include "content_system_base/ContentSystemErrors.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "http/HttpRequest.h"
#include "http/RequestSender.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

namespace tolvan::content_system::build_selection {

namespace {

constexpr std::uint8_t selectedManifestLinkAttempts = 10;
constexpr std::uint32_t selectedManifestDefaultMaxFails = 10;

}  // namespace

ProductBuildSelector::ProductBuildSelector(http::AuthenticatedRequestSender& sender,
                                           const fundamentals::AbortSignal& abortSignal,
                                           internals::downloader::NetworkWait::Policy networkWait)
    : m_sender(sender), m_abortSignal(abortSignal), m_networkWait(networkWait)
{
}

std::string ProductBuildSelector::fetchSelectedManifest(const Build& build,
                                                        const fundamentals::ProductId& productId) const
{
    // Only the generation and the CDN list of the build matter here; branch, date and tags play no
    // part in the fetch.
    return fetchSelectedManifest(productId, build.generation, build.urls);
}

std::string ProductBuildSelector::fetchSelectedManifest(
    const fundamentals::ProductId& productId, std::uint8_t generation,
    const std::vector<std::shared_ptr<internals::multi_cdn::CdnData>>& cdns) const
{
    // Checked before the handler exists, so an aborted retrieval sends no request.
    if (m_abortSignal) {
        service_library::Logger::Info("Skip fetch selected manifest for product '{}' due to abort signal.",
                                      productId.str());
        return {};
    }
    try {
        // The fetch can be aborted but not paused: it gets the signal that never pauses.
        internals::multi_cdn::GenericMultiCdnHandler handler(
            m_sender, m_abortSignal, fundamentals::PauseSignal::nonPauseable_, selectedManifestLinkAttempts,
            selectedManifestDefaultMaxFails, m_networkWait);
        http::HttpRequest request = createManifestOrDepotFileRequest(std::string());
        request.useETagCache = true;
        const QByteArray body =
            handler.makeRequest(request, cdns, "Fetch selected manifest for product " + productId.str());
        // The signal may have been raised during the request. Without this second check, whatever
        // body came back would be read as a manifest, and for generation 2 could fail as a parsing
        // error.
        if (m_abortSignal) {
            return {};
        }
        if (generation == 1) {
            return body.toStdString();
        }
        if (generation == 2) {
            try {
                // The bound applies to the inflated size, so a small body that expands past it is
                // refused instead of filling memory.
                return compression::decompressBounded(body, manifestInflatedBound).toStdString();
            } catch (const compression::FailedDecompressionError& error) {
                throw content_system_base::ManifestParsingError(
                    fmt::format("The selected manifest of product {} did not inflate within {} bytes: {}",
                                productId.str(), manifestInflatedBound, error.message()));
            }
        }
        // Reached by a generation other than 1 or 2, after the download has succeeded.
        throw BuildSelectionError("Unable to determine build generation", RemoteManifestStatus::Invalid);
    } catch (const ServerProblemError& error) {
        // The HTTP status survives only in the attached cause; callers see FetchFailed and treat
        // it like a connection problem.
        throw BuildSelectionError("Failed to select build for product " + productId.str(), error,
                                  RemoteManifestStatus::FetchFailed);
    }
}

}  // namespace tolvan::content_system::build_selection
