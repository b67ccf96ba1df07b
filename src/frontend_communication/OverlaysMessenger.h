#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "process_launching/Pid.h"

#include <QObject>

#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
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
    // The game whose process an overlay is being attached to, empty when none is.
    fundamentals::Optional<fundamentals::ProductId> attachingProduct(process_launching::Pid pid) const;

public slots:
    // An overlay is about to be attached to the game running in the process; a process keeps the
    // first game it was named with.
    void onAboutToAttachOverlay(tolvan::process_launching::Pid pid, const tolvan::fundamentals::GameReleaseKey& key);
    void failedToAttachOverlay(tolvan::process_launching::Pid pid);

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
    std::unordered_map<process_launching::Pid, fundamentals::ProductId> m_attaching;
};

}  // namespace tolvan::frontend_communication
