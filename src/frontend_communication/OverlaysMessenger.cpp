#include "frontend_communication/OverlaysMessenger.h"

#include "error_handling/TracedError.h"
#include "external_platform_actions/ChatAndAccountActions.h"
#include "external_platforms_fundamentals/RoomId.h"
#include "fundamentals/SupportedPlatform.h"
#include "service_library/Logger.h"
#include "service_message_interchange/CommServiceInterface.h"
#include "website_data_legacy/ProductDetails.h"
#include "website_data_legacy/ProductDetailsUpdate.h"
#include "json/FieldHelpers.h"
#include "json/TextBounds.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <tolvan_overlay_for_client.pb.h>

#include <exception>
#include <utility>
#include <vector>

namespace tolvan::frontend_communication {

namespace {

using service_library::Logger;

bool overlayMemberPresent(const Poco::JSON::Object& object, const std::string& name)
{
    return object.has(name) && !object.isNull(name);
}

}  // namespace

OverlaysMessenger::OverlaysMessenger(service_message_interchange::CommServiceInterface& commService)
    : m_commService(commService)
{
    using service_message_interchange::AbstractCommServiceInterface;
    connect(&commService, &AbstractCommServiceInterface::overlayFrontendInitDataRequestReceived, this,
            &OverlaysMessenger::handleOverlayFrontendInitDataRequest, Qt::DirectConnection);
    connect(&commService, &AbstractCommServiceInterface::overlayToClientRequestReceived, this,
            &OverlaysMessenger::handleOverlayToClientRequest, Qt::DirectConnection);
}

OverlaysMessenger::~OverlaysMessenger() = default;

void OverlaysMessenger::publishToJs(const std::string& text)
{
    passDataToOverlay(text);
}

void OverlaysMessenger::onAboutToAttachOverlay(process_launching::Pid pid, const fundamentals::GameReleaseKey& key)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_attachedProcesses.emplace(pid, fundamentals::ProductId(key));
}

void OverlaysMessenger::failedToAttachOverlay(process_launching::Pid pid)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_attachedProcesses.erase(pid);
}

void OverlaysMessenger::overlayClosed(const fundamentals::ProductId& productId)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::erase_if(m_attachedProcesses, [&productId](const auto& entry) { return entry.second == productId; });
    m_pendingInitRequests.erase(productId);
}

void OverlaysMessenger::handleOverlayFrontendInitDataRequest(
    unsigned int sequence, const protocols::overlay_for_client::OverlayFrontendInitDataRequest& request)
{
    const process_launching::Pid pid(static_cast<process_launching::Pid::ValueType>(request.pid()));
    fundamentals::ProductId product;
    bool found = false;
    bool firstPending = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto attached = m_attachedProcesses.find(pid);
        if (attached != m_attachedProcesses.end()) {
            found = true;
            product = attached->second;
            m_pendingInitRequests.emplace(product, sequence);
            firstPending = m_pendingInitRequests.count(product) == 1;
        }
    }
    if (!found) {
        Logger::Warning("Could not find product ID associated with PID {}. Sending error response.", pid.value());
        m_commService.initializeOverlayError(sequence, static_cast<qov::protocols::pb::Header_Code>(404),
                                             "Process ID has no product ID associated with it");
        return;
    }
    // Decided under the lock, emitted after it: the receiver may answer at once.
    if (firstPending) {
        emit fetchProductDetailsForOverlayInit(product);
    }
}

std::deque<unsigned int> OverlaysMessenger::takePendingRequests(const fundamentals::ProductId& productId)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::deque<unsigned int> sequences;
    const auto [first, last] = m_pendingInitRequests.equal_range(productId);
    for (auto entry = first; entry != last; ++entry) {
        sequences.push_back(entry->second);
    }
    m_pendingInitRequests.erase(first, last);
    return sequences;
}

void OverlaysMessenger::initializeOverlay(const fundamentals::ProductId& productId, const std::string& initData)
{
    for (const unsigned int sequence : takePendingRequests(productId)) {
        m_commService.initializeOverlay(sequence, initData);
    }
}

void OverlaysMessenger::initializeOverlayError(const fundamentals::ProductId& productId,
                                               qov::protocols::pb::Header_Code code, const std::string& message)
{
    for (const unsigned int sequence : takePendingRequests(productId)) {
        m_commService.initializeOverlayError(sequence, code, message);
    }
}

void OverlaysMessenger::passDataToOverlay(const std::string& text)
{
    std::vector<process_launching::Pid> pids;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& entry : m_attachedProcesses) {
            pids.push_back(entry.first);
        }
    }
    for (const auto pid : pids) {
        Logger::Info("Passing data to overlay (PID: {}): '{}'", pid.value(), text);
        m_commService.passDataToOverlay(pid, text);
    }
}

void OverlaysMessenger::passProductDetailsResponse(const std::deque<website_data_legacy::ProductDetails>& details,
                                                   unsigned int sequence)
{
    const std::string text = website_data_legacy::buildProductDetailsUpdate(details);
    Logger::Debug("Passing response to overlay [rseq: {}]: '{}'", sequence, text);
    m_commService.respondToOverlayRequest(sequence, text);
}

void OverlaysMessenger::handleOverlayToClientRequest(
    unsigned int sequence, const protocols::overlay_for_client::OverlayToClientRequest& request)
{
    try {
        const std::string& text = request.data();
        Poco::JSON::Object::Ptr message;
        try {
            // A game's process sends it: counted at a page's bounds before a document is built.
            const Poco::Dynamic::Var parsed =
                json::parseBoundedText(text, json::pageTextBounds, "The overlay's request");
            if (parsed.type() == typeid(Poco::JSON::Object::Ptr)) {
                message = parsed.extract<Poco::JSON::Object::Ptr>();
            }
        } catch (const std::exception&) {
            message = nullptr;
        }
        if (message.isNull()) {
            Logger::Error("Failed to deserialize JSON received from Overlay [oseq: {}].", sequence);
            return;
        }
        if (!overlayMemberPresent(*message, "Command")) {
            Logger::Error("Field 'Command' in JSON received from Overlay is missing or null [oseq: {}]: '{}'", sequence,
                          text);
            return;
        }
        const Poco::JSON::Object::Ptr arguments =
            overlayMemberPresent(*message, "Arguments") ? message->getObject("Arguments") : nullptr;
        if (arguments.isNull()) {
            Logger::Error(
                "Field 'Arguments' in JSON received from Overlay is missing, null, or not an object [oseq: {}]: '{}'",
                sequence, text);
            return;
        }
        std::string command;
        try {
            command = message->get("Command").convert<std::string>();
        } catch (const std::exception&) {
            command.clear();
        }
        if (command == commandFetchProductDetails) {
            if (!overlayMemberPresent(*arguments, "ProductIds") || arguments->getArray("ProductIds").isNull()) {
                Logger::Error(
                    "'ProductIds' field in JSON received from Overlay is missing or not an array [oseq: {}]: '{}'",
                    sequence, text);
                return;
            }
            if (!overlayMemberPresent(*arguments, "AllowLimitedDetails")) {
                Logger::Error("Missing 'AllowLimitedDetails' field in JSON received from Overlay [oseq: {}]: '{}'",
                              sequence, text);
                return;
            }
            handleFetchProductDetailsCommand(arguments, sequence);
        } else if (command == commandExternalChatMessageRequest) {
            for (const char* field : {"recipient_user_id", "platform", "content"}) {
                if (!overlayMemberPresent(*arguments, field)) {
                    Logger::Error("Missing '{}' field in JSON received from Overlay [oseq: {}]: '{}'", field, sequence,
                                  text);
                    return;
                }
            }
            handleExternalChatMessageRequestCommand(*arguments, sequence);
        } else {
            Logger::Error("Unrecognized command received from Overlay [oseq: {}]: '{}'", sequence, command);
        }
    } catch (const Poco::Exception& error) {
        Logger::ExceptionError(error, "Error while handling OverlayToClientRequest.");
    } catch (const std::exception& error) {
        Logger::Error("Error while handling OverlayToClientRequest: {}", error_handling::shortErrorMessage(error));
    }
}

void OverlaysMessenger::handleFetchProductDetailsCommand(const Poco::SharedPtr<Poco::JSON::Object>& arguments,
                                                         unsigned int sequence)
{
    const Poco::JSON::Array::Ptr ids = arguments->getArray("ProductIds");
    std::set<fundamentals::ProductId> productIds;
    if (!ids.isNull()) {
        for (const auto& id : *ids) {
            productIds.insert(fundamentals::ProductId(id.convert<std::string>()));
        }
    }
    if (productIds.empty()) {
        Logger::Warning("FetchProductDetails received from Overlay [oseq: {}] but no product IDs were specified!",
                        sequence);
        return;
    }
    const bool allowLimitedDetails = arguments->get("AllowLimitedDetails").convert<bool>();
    emit fetchProductDetailsForFrontend(productIds, allowLimitedDetails, sequence);
}

void OverlaysMessenger::handleExternalChatMessageRequestCommand(const Poco::JSON::Object& arguments,
                                                                unsigned int sequence)
{
    using Err = error_handling::TracedError;
    constexpr std::string_view context = "Overlay chat message data";
    const auto platformName = json::extractField<std::string, Err>(context, arguments, "platform");
    auto recipient = json::extractField<std::string, Err>(context, arguments, "recipient_user_id");
    auto content = json::extractField<std::string, Err>(context, arguments, "content");
    fundamentals::SupportedPlatform platform(platformName);
    external_platforms_fundamentals::RoomId room(std::move(platform), std::move(recipient));
    // The registry takes actions on the main thread only, where the messenger lives; the request
    // arrives on the communication service's thread.
    QMetaObject::invokeMethod(
        this,
        [this, room = std::move(room), content = std::move(content)]() mutable {
            publishAction<external_platforms_fundamentals::ExternalChatMessageRequestAction>(room, std::move(content));
        },
        Qt::QueuedConnection);
    Logger::Debug("Passing response to overlay [rseq: {}] for external chat.", sequence);
    m_commService.respondToOverlayRequest(sequence, "");
}

}  // namespace tolvan::frontend_communication
