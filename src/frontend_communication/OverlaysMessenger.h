#pragma once

#include "fundamentals/ProductId.h"

#include <QObject>

#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tolvan::service_message_interchange {
class CommServiceInterface;
}
namespace tolvan::website_data_legacy {
struct ProductDetails;
}

namespace tolvan::frontend_communication {

// Serves the in-game overlays through the communication service. No overlay runs with this client
// yet: the messages meant for them are recorded, each with what it would carry. The signals carry
// an overlay's requests of product details to whoever answers them.
class OverlaysMessenger : public QObject {
    Q_OBJECT

public:
    enum class Kind { Data, ProductDetailsResponse, Initialize, InitializeError, Closed };
    struct Message {
        Kind kind = Kind::Data;
        fundamentals::ProductId productId;
        // The overlay's request of a details answer; the header code of an error.
        unsigned int number = 0;
        // The JSON text, the start-up data or the error text; the product ids of a details answer,
        // one per line.
        std::string text;
    };

    explicit OverlaysMessenger(service_message_interchange::CommServiceInterface& commService);

    void passDataToOverlay(const std::string& json);
    void passProductDetailsResponse(const std::deque<website_data_legacy::ProductDetails>& details,
                                    unsigned int requestId);
    void initializeOverlay(const fundamentals::ProductId& productId, const std::string& initData);
    void initializeOverlayError(const fundamentals::ProductId& productId, unsigned int headerCode,
                                const std::string& text);

    // The overlay of the product's game closed with the game.
    void overlayClosed(const fundamentals::ProductId& productId);

    std::vector<Message> sentMessages() const;

signals:
    // An overlay started for the product's game and asks for its start-up details.
    void fetchProductDetailsForOverlayInit(const tolvan::fundamentals::ProductId& productId);
    // An overlay asks for the details of these products; its request id comes back with them.
    void fetchProductDetailsForFrontend(const std::set<tolvan::fundamentals::ProductId>& productIds,
                                        bool allowLimitedDetails, unsigned int requestId);

private:
    void record(Message message);

    service_message_interchange::CommServiceInterface& m_commService;
    mutable std::mutex m_mutex;
    std::vector<Message> m_sent;
};

}  // namespace tolvan::frontend_communication
