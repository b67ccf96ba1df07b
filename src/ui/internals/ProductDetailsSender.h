#pragma once

#include "ui/ProductDetailsMonitor.h"

#include <deque>
#include <map>
#include <string>

namespace tolvan::frontend_communication {
class MessageSender;
}

namespace tolvan::ui::internals {

// Hands the store's product descriptions to the client page, each product only when its
// description changed since it was last sent: the MD5 of the description's JSON text per product is
// the change test, and all changed products of one batch travel in one "ProductDetailsUpdate"
// message. Main thread only; owned by the client pages controller.
class ProductDetailsSender : public ProductDetailsMonitor {
public:
    explicit ProductDetailsSender(frontend_communication::MessageSender& sender);
    ~ProductDetailsSender() override;

    void handleProductDetailsAvailable(const website_data_legacy::ProductDetails& details, bool force) override;
    // `force` sends every description, changed or not.
    void send(const std::deque<website_data_legacy::ProductDetails>& details, bool force);
    // Every product is sent again on its next arrival (the page was initialised anew).
    void clearSentHistory();

private:
    frontend_communication::MessageSender& m_sender;
    std::map<std::string, std::string> m_sentDigests;
};

}  // namespace tolvan::ui::internals
