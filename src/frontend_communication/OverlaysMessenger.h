#pragma once

#include "communication/ActionPublisher.h"
#include "frontend_communication/MessageSender.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/ProductId.h"
#include "process_launching/Pid.h"
#include "service_message_interchange/ProtocolDeclarations.h"

#include <Poco/SharedPtr.h>
#include <QObject>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

Q_MOC_INCLUDE(<tolvan_overlay_for_client.pb.h>)

namespace Poco::JSON {
class Object;
}
namespace tolvan::service_message_interchange {
class CommServiceInterface;
}
namespace tolvan::website_data_legacy {
struct ProductDetails;
}

namespace tolvan::frontend_communication {

// The client's end of the in-game overlays' conversation through the communication service: which
// game process each overlay belongs to, the overlays' requests for their start data (answered once
// the game's product details are known), their "FetchProductDetails" and
// "ExternalChatMessageRequest" commands, and texts pushed to every attached overlay.
//
// Called on the communication service's thread, the game tracker's thread and the main thread; the
// messenger itself lives on the main thread. One mutex guards the attached processes and the
// pending init requests; it is never held while the communication service is called or a signal is
// emitted, so a receiver that answers at once cannot deadlock and a slow send holds up no other
// thread.
class OverlaysMessenger : public QObject, public MessageSender, public communication::ActionPublisher {
    Q_OBJECT

public:
    static constexpr char commandFetchProductDetails[] = "FetchProductDetails";
    static constexpr char commandExternalChatMessageRequest[] = "ExternalChatMessageRequest";
    static constexpr char supportedFeatureKey[] = "supportedFeatures";

    explicit OverlaysMessenger(service_message_interchange::CommServiceInterface& commService);
    ~OverlaysMessenger() override;

    // Sends the text to every attached overlay, as passDataToOverlay.
    void publishToJs(const std::string& text) override;

    // An overlay asks for its start data; an unknown process is answered 404 at once.
    void
    handleOverlayFrontendInitDataRequest(unsigned int sequence,
                                         const protocols::overlay_for_client::OverlayFrontendInitDataRequest& request);
    // An overlay's JSON command; a malformed one is logged and not answered.
    void handleOverlayToClientRequest(unsigned int sequence,
                                      const protocols::overlay_for_client::OverlayToClientRequest& request);
    void handleFetchProductDetailsCommand(const Poco::SharedPtr<Poco::JSON::Object>& arguments, unsigned int sequence);
    void handleExternalChatMessageRequestCommand(const Poco::JSON::Object& arguments, unsigned int sequence);

    // Answers every pending init request of the product, in arrival order, then forgets them.
    void initializeOverlay(const fundamentals::ProductId& productId, const std::string& initData);
    void initializeOverlayError(const fundamentals::ProductId& productId, qov::protocols::pb::Header_Code code,
                                const std::string& message);
    // Answers a "FetchProductDetails" request with "ProductDetailsUpdate".
    void passProductDetailsResponse(const std::deque<website_data_legacy::ProductDetails>& details,
                                    unsigned int sequence);
    void passDataToOverlay(const std::string& text);
    // The product's game closed: its processes and unanswered init requests are forgotten.
    void overlayClosed(const fundamentals::ProductId& productId);

public slots:
    // A process keeps the first game it was named with.
    void onAboutToAttachOverlay(tolvan::process_launching::Pid pid, const tolvan::fundamentals::GameReleaseKey& key);
    void failedToAttachOverlay(tolvan::process_launching::Pid pid);

signals:
    // The first overlay of the product's game waits for its start data.
    void fetchProductDetailsForOverlayInit(const tolvan::fundamentals::ProductId& productId);
    // An overlay asks for the details of these products; its sequence number comes back with them.
    void fetchProductDetailsForFrontend(const std::set<tolvan::fundamentals::ProductId>& productIds,
                                        bool allowLimitedDetails, unsigned int sequence);

private:
    std::deque<unsigned int> takePendingRequests(const fundamentals::ProductId& productId);

    service_message_interchange::CommServiceInterface& m_commService;
    mutable std::mutex m_mutex;
    std::map<process_launching::Pid, fundamentals::ProductId> m_attachedProcesses;
    std::multimap<fundamentals::ProductId, unsigned int> m_pendingInitRequests;
};

}  // namespace tolvan::frontend_communication
