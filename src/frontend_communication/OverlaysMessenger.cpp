#include "frontend_communication/OverlaysMessenger.h"

#include "website_data_legacy/ProductDetails.h"

#include <utility>

namespace tolvan::frontend_communication {

OverlaysMessenger::OverlaysMessenger(service_message_interchange::CommServiceInterface& commService)
    : m_commService(commService)
{
}

void OverlaysMessenger::passDataToOverlay(const std::string& json)
{
    record({Kind::Data, {}, 0, json});
}

void OverlaysMessenger::passProductDetailsResponse(const std::deque<website_data_legacy::ProductDetails>& details,
                                                   unsigned int requestId)
{
    std::string ids;
    for (const auto& record : details) {
        ids += record.productId.str() + "\n";
    }
    record({Kind::ProductDetailsResponse, {}, requestId, ids});
}

void OverlaysMessenger::initializeOverlay(const fundamentals::ProductId& productId, const std::string& initData)
{
    record({Kind::Initialize, productId, 0, initData});
}

void OverlaysMessenger::initializeOverlayError(const fundamentals::ProductId& productId, unsigned int headerCode,
                                               const std::string& text)
{
    record({Kind::InitializeError, productId, headerCode, text});
}

std::vector<OverlaysMessenger::Message> OverlaysMessenger::sentMessages() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
}

void OverlaysMessenger::overlayClosed(const fundamentals::ProductId& productId)
{
    record({Kind::Closed, productId, 0, {}});
}

void OverlaysMessenger::onAboutToAttachOverlay(process_launching::Pid pid, const fundamentals::GameReleaseKey& key)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_attaching.emplace(pid, fundamentals::ProductId(key));
}

void OverlaysMessenger::failedToAttachOverlay(process_launching::Pid pid)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_attaching.erase(pid);
}

fundamentals::Optional<fundamentals::ProductId> OverlaysMessenger::attachingProduct(process_launching::Pid pid) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_attaching.find(pid);
    if (found == m_attaching.end()) {
        return fundamentals::nullOpt;
    }
    return found->second;
}

void OverlaysMessenger::record(Message message)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_sent.push_back(std::move(message));
}

}  // namespace tolvan::frontend_communication
