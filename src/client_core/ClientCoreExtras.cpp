/*
 * Turns one page action into queued download jobs. The visit hands the work to the generic runner;
 * there the release key is translated into store products, the details of each are taken from the
 * cache or fetched from the store, and each goody is looked up in them and added to the job queue.
 * Failures have two weights: a product without details or a goody without a match is logged and
 * passed over, while an untranslatable key or a missing queue throws and ends the request in the
 * runner's error handler.
 */
#include "client_core/ClientCore.h"

#include "client_core/jobs/JobQueue.h"
#include "client_core/jobs/JobRecentProgressTracker.h"
#include "error_handling/TracedError.h"
#include "frontend_communication/DownloadGoodiesAction.h"
#include "fundamentals/PauseSignal.h"
#include "preferences/Preferences.h"
#include "service_library/Logger.h"
#include "user_library/ReleaseKeyTranslator.h"
#include "website_data_legacy/ProductDetails.h"
#include "website_data_legacy/ProductDetailsDownload.h"
#include "website_data_legacy/ProductDetailsStorage.h"
#include "website_data_legacy/ProductDetailsTraversal.h"
#include "json/Serializer.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <chrono>
#include <exception>
#include <string>
#include <vector>

// A page's request to download extras (goodies) of a game: one extras download job per goody,
// against the first of the game's store products whose details list it.
namespace TolvanClient {

namespace {

using tolvan::client_base::ExtrasId;
using tolvan::fundamentals::ProductId;
using tolvan::service_library::Logger;
using tolvan::website_data_legacy::ProductDetails;

// The details that list the product's goodies: the cached ones when they hold the extended part,
// else the store's expanded details. Empty, after an error line, when they cannot be had.
tolvan::fundamentals::Optional<ProductDetails> goodiesDetails(tolvan::http::AuthenticatedRequestSender& sender,
                                                              const tolvan::fundamentals::AbortSignal& abort,
                                                              const ProductId& productId,
                                                              const tolvan::fundamentals::language::Language& language)
{
    if (tolvan::website_data_legacy::hasProductDetails(productId, language)) {
        auto cached =
            tolvan::website_data_legacy::storedProductDetails(productId, language, "visit-DownloadGoodiesAction");
        // A cached entry alone is not enough: one without the extended properties falls through to
        // the download below instead of being returned.
        if (cached.hasExtendedProperties()) {
            return cached;
        }
        Logger::Info("The product details for '{}' does not contain the extended properties.", productId.str());
    }
    std::string text;
    try {
        // A failed download becomes an empty result, so the caller loses this one product and
        // still tries the game's others.
        text = tolvan::website_data_legacy::downloadProductDetails(sender, abort, productId, language, true);
    } catch (const std::exception&) {
        Logger::Error("Could not get product details for ID '{}'.", productId.str());
        return {};
    }
    Poco::JSON::Object::Ptr object;
    // The null check guards the dereference below, in case parsing reports success without
    // yielding an object.
    if (!tolvan::json::Serializer::DeserializeFromBuffer(object, text) || object.isNull()) {
        Logger::Error("Failed to deserialize product details for ID '{}'.", productId.str());
        return {};
    }
    return ProductDetails(*object, language, std::chrono::system_clock::now());
}

// The goodies as the error line lists them: "g1 (1)', 'g2 (2)".
std::string joinedGoodies(const std::vector<ExtrasId>& goodies)
{
    std::string joined;
    for (const auto& goody : goodies) {
        // The separator closes one quotation and opens the next, because the error line's format
        // already puts quotes around the whole list.
        if (!joined.empty()) {
            joined += "', '";
        }
        joined += fmt::format("{} ({})", goody.goodyId(), goody.productId().str());
    }
    return joined;
}

}  // namespace

tolvan::user_library::ReleaseKeyTranslator& ClientCore::releaseKeyTranslator()
{
    return *m_releaseKeyTranslator;
}

void ClientCore::visit(const tolvan::frontend_communication::DownloadGoodiesAction& action)
{
    // Copied because the lambdas below can run after this call has returned, when the caller's
    // action may be gone.
    const tolvan::frontend_communication::DownloadGoodiesAction copy(action);
    m_genericRunner.runProducer(
        "ClientCore::visit(DownloadGoodiesAction) GRK: " + fmt::format("{}", fmt::streamed(copy.key())),
        [this, copy](const tolvan::fundamentals::AbortSignal& abort) {
            scheduleGoodiesDownloads(copy, abort);
            // The value only fills the runner's producer and consumer shape; the result of the
            // work is the queued jobs, so the consumer ignores it.
            return true;
        },
        [](bool&&) {},
        [copy](const std::exception& error) {
            Logger::Error("Failure scheduling goodies job for the game '{}' with goodies '{}'. {}",
                          fmt::streamed(copy.key()), joinedGoodies(copy.goodies()),
                          tolvan::error_handling::shortErrorMessage(error));
        });
}

void ClientCore::scheduleGoodiesDownloads(const tolvan::frontend_communication::DownloadGoodiesAction& action,
                                          const tolvan::fundamentals::AbortSignal& abort)
{
    namespace traversal = tolvan::website_data_legacy::product_details_traversal;
    const auto keys =
        m_releaseKeyTranslator->translate(abort, tolvan::fundamentals::PauseSignal::nonPauseable_, action.key());
    // Without a store product there is nothing to search, so the whole request ends here rather
    // than logging an error for each goody.
    if (keys.empty()) {
        throw tolvan::error_handling::TracedError("No translation for non-QOV key.");
    }
    const auto language = tolvan::preferences::Preferences::Instance().language();
    std::vector<ProductDetails> collected;
    // Details are collected in the order of the keys, and that order decides which product wins
    // when several list the same goody.
    for (const auto& key : keys) {
        if (auto details = goodiesDetails(m_requestSender, abort, ProductId(key), language)) {
            collected.push_back(std::move(*details));
        }
    }
    for (const auto& goody : action.goodies()) {
        // Points into the collected details, which must not grow or be reordered while it is in
        // use.
        const ProductDetails* match = nullptr;
        for (const auto& details : collected) {
            if (traversal::baseProductContainsGoody(details, goody) || traversal::dlcsContainGoody(details, goody)) {
                match = &details;
                break;
            }
        }
        // One unknown goody does not hold back the others of the same request.
        if (match == nullptr) {
            Logger::Error("No matching base product for given goody {}", goody);
            continue;
        }
        const auto info = traversal::extractGoodyInfo(*match, goody);
        // A total size of zero gives the tracker no total to start from, so the default one is
        // used.
        const auto tracker = info.totalSize ? JobRecentProgressTracker(info.totalSize, tolvan::fundamentals::nullOpt,
                                                                       tolvan::fundamentals::nullOpt,
                                                                       tolvan::scheduling::PhaseProgress{})
                                            : JobRecentProgressTracker();
        auto* queue = m_jobQueue.get();
        // Checked per matched goody; throwing here also drops the goodies that follow.
        if (queue == nullptr) {
            throw tolvan::error_handling::TracedError("The job queue is not initialized.");
        }
        const auto& productId = match->productId;
        // The second id says whose goody it is. With a match of 10, a goody of its DLC 12 is
        // queued as (10, 12) and one of the base product as (10, 10).
        const auto result =
            queue->addExtrasDownloadJob(productId, info.dlcProductId.valueOr(productId), goody, info.name, info.fileIds,
                                        language, tracker, tolvan::fundamentals::GameReleaseKey(productId));
        // A result may carry no job id, so it is tested before being read; the result code is
        // logged and nothing is tried again.
        Logger::Debug("Scheduled goody download result {}-{}.",
                      result.jobId ? std::to_string(*result.jobId) : std::string("<NULL>"), fmt::streamed(result.code));
    }
    Logger::Info("All goodies scheduled for download.");
}

}  // namespace TolvanClient
