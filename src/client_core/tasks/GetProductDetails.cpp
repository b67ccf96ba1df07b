#include "client_core/tasks/GetProductDetails.h"

#include "http/FailureAtStop.h"
#include "http/HttpStatusCode.h"
#include "http/RequestSender.h"
#include "http/SynchronousRequest.h"
#include "service_library/Logger.h"
#include "website_data_legacy/ProductDetailsDownload.h"
#include "json/Serializer.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>

#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <string>
#include <utility>

namespace TolvanClient::ContentSystem::Tasks {

using tolvan::service_library::Logger;

namespace {

// The gap a failed request leaves, by the answer's status:
//
// | status                                        | gap      |
// | none (no answer, a time-out, a cut connection) | NoAnswer |
// | 5xx, 408, 429                                 | NoAnswer |
// | anything else (404, 403, 401...)              | Refused  |
ProductDetailsGap gapOfStatus(const tolvan::fundamentals::Optional<tolvan::http::HttpStatusCode>& status)
{
    if (!status) {
        return ProductDetailsGap::NoAnswer;
    }
    const int code = tolvan::http::toInt(*status);
    if (code >= 500 || code == 408 || code == 429) {
        return ProductDetailsGap::NoAnswer;
    }
    return ProductDetailsGap::Refused;
}

}  // namespace

FetchedProductDetails FetchProductDetails(tolvan::http::AuthenticatedRequestSender& sender,
                                          const tolvan::fundamentals::AbortSignal& abortSignal,
                                          const tolvan::fundamentals::ProductId& productId,
                                          const tolvan::fundamentals::language::Language& language, bool expanded)
{
    std::string text;
    // A request the client's stop refused or cut is no failure of the store's.
    const auto logFailure = [&sender, &productId](const std::exception& error) {
        tolvan::http::logFailureUnlessTheStop(
            sender, error, fmt::format("Could not get product details. GetProductDetails for {} failed", productId),
            fmt::format("The product details of {} are not fetched", productId));
    };
    try {
        text = tolvan::website_data_legacy::downloadProductDetails(sender, abortSignal, productId, language, expanded);
    } catch (const tolvan::http::synchronous_request::UnexpectedHttpStatus& error) {
        logFailure(error);
        return {{}, gapOfStatus(error.status())};
    } catch (const std::exception& error) {
        // Not even a status: the request did not come to an answer.
        logFailure(error);
        return {{}, ProductDetailsGap::NoAnswer};
    }
    Logger::ChannelDebug("JsDebug", "Product Details JSON response: {}", text);
    try {
        Poco::JSON::Object::Ptr object;
        if (!tolvan::json::Serializer::DeserializeFromBuffer(object, text) || object.isNull()) {
            Logger::Error("Failed to de-serialize product details response. GetProductDetails task for {} aborted.",
                          productId);
            return {{}, ProductDetailsGap::Unusable};
        }
        tolvan::website_data_legacy::ProductDetails details(*object, language, std::chrono::system_clock::now());
        if (details.productId.str() != productId.str()) {
            Logger::Warning("Received {} in product details, but expected {}", details.productId, productId);
            return {{}, ProductDetailsGap::Unusable};
        }
        return {std::move(details), ProductDetailsGap::None};
    } catch (const Poco::Exception& error) {
        Logger::Error("GetProductDetails failed for {}", error.displayText());
    } catch (const std::exception& error) {
        Logger::Error("GetProductDetails task failed for {}: {}", productId, error.what());
    }
    return {{}, ProductDetailsGap::Unusable};
}

tolvan::fundamentals::Optional<tolvan::website_data_legacy::ProductDetails>
GetProductDetails(tolvan::http::AuthenticatedRequestSender& sender,
                  const tolvan::fundamentals::AbortSignal& abortSignal,
                  const tolvan::fundamentals::ProductId& productId,
                  const tolvan::fundamentals::language::Language& language, bool expanded)
{
    return FetchProductDetails(sender, abortSignal, productId, language, expanded).details;
}

}  // namespace TolvanClient::ContentSystem::Tasks
