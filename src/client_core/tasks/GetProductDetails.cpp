#include "client_core/tasks/GetProductDetails.h"

#include "service_library/Logger.h"
#include "website_data_legacy/ProductDetailsDownload.h"
#include "json/Serializer.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>

#include <chrono>
#include <exception>
#include <string>

namespace TolvanClient::ContentSystem::Tasks {

using tolvan::service_library::Logger;

tolvan::fundamentals::Optional<tolvan::website_data_legacy::ProductDetails>
GetProductDetails(tolvan::http::AuthenticatedRequestSender& sender,
                  const tolvan::fundamentals::AbortSignal& abortSignal,
                  const tolvan::fundamentals::ProductId& productId,
                  const tolvan::fundamentals::language::Language& language, bool expanded)
{
    std::string text;
    try {
        text = tolvan::website_data_legacy::downloadProductDetails(sender, abortSignal, productId, language, expanded);
    } catch (const std::exception&) {
        Logger::Error("Could not get product details. GetProductDetails for {} failed.", productId);
        return {};
    }
    Logger::ChannelDebug("JsDebug", "Product Details JSON response: {}", text);
    try {
        Poco::JSON::Object::Ptr object;
        if (!tolvan::json::Serializer::DeserializeFromBuffer(object, text) || object.isNull()) {
            Logger::Error("Failed to de-serialize product details response. GetProductDetails task for {} aborted.",
                          productId);
            return {};
        }
        tolvan::website_data_legacy::ProductDetails details(*object, language, std::chrono::system_clock::now());
        if (details.productId.str() != productId.str()) {
            Logger::Warning("Received {} in product details, but expected {}", details.productId, productId);
            return {};
        }
        return details;
    } catch (const Poco::Exception& error) {
        Logger::Error("GetProductDetails failed for {}", error.displayText());
    } catch (const std::exception& error) {
        Logger::Error("GetProductDetails task failed for {}: {}", productId, error.what());
    }
    return {};
}

}  // namespace TolvanClient::ContentSystem::Tasks
