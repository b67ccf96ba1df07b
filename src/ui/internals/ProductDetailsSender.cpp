/*
 * Renders product details to text, compares the MD5 of that text with the digest kept for the
 * product id, and gathers the texts to send into one message for the page. The single-product
 * handler feeds a batch of one through the same path. The digest map is the only state that
 * outlives a call.
 */
#include "ui/internals/ProductDetailsSender.h"

#include "error_handling/TracedError.h"
#include "frontend_communication/MessageSender.h"
#include "hashing/Hashing.h"
#include "service_library/Logger.h"
#include "website_data_legacy/ProductDetailsUpdate.h"

#include <Poco/Exception.h>

#include <vector>

namespace tolvan::ui::internals {

ProductDetailsSender::ProductDetailsSender(frontend_communication::MessageSender& sender) : m_sender(sender) {}

ProductDetailsSender::~ProductDetailsSender() = default;

void ProductDetailsSender::handleProductDetailsAvailable(const website_data_legacy::ProductDetails& details, bool force)
{
    send({details}, force);
}

void ProductDetailsSender::send(const std::deque<website_data_legacy::ProductDetails>& details, bool force)
{
    std::vector<std::string> texts;
    for (const auto& description : details) {
        const std::string productId = description.productId.str();
        // The try sits inside the loop, so a product that cannot be rendered is logged and skipped
        // while the rest of the batch goes on. Rendering comes before the map is touched, so such
        // a failure leaves the product's earlier digest as it was.
        try {
            std::string text = website_data_legacy::internals::renderProductDetailsForPages(description);
            std::string digest = hashing::md5StringHasher(text);
            // A product id not met before gets an empty entry here, which differs from any MD5
            // digest, so its text goes out even without force.
            std::string& sent = m_sentDigests[productId];
            if (!force && sent == digest) {
                continue;
            }
            sent = std::move(digest);
            texts.push_back(std::move(text));
        } catch (const Poco::Exception& error) {
            service_library::Logger::Warning("Failed sending product details for {}; skipping: {}", productId,
                                             error.displayText());
        } catch (const error_handling::TracedError& error) {
            service_library::Logger::Warning("Failed sending product details for {}; skipping: {}", productId,
                                             error_handling::shortErrorMessage(error));
        }
    }
    // A batch in which nothing changed sends no message.
    if (!texts.empty()) {
        m_sender.publishToJs(website_data_legacy::buildProductDetailsUpdateFromStrings(texts));
    }
}

void ProductDetailsSender::clearSentHistory()
{
    m_sentDigests.clear();
}

}  // namespace tolvan::ui::internals
