#include "content_system/internals/downloader/RequestFlowControl.h"

#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "http/RequestSender.h"
#include "http/ResponseListener.h"
#include "service_library/Logger.h"

#include <Poco/NotificationQueue.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <utility>

namespace tolvan::content_system::internals {

namespace {

using service_library::Logger;
constexpr std::string_view flowControlChannel = "ProductFilesDownloader";
}  // namespace

RequestFlowControl::RequestFlowControl(http::RequestSender& sender, std::uint32_t limit)
    : m_callbackQueue(std::make_shared<Poco::NotificationQueue>()), m_sender(sender),
      m_stopFlag(std::make_shared<std::atomic<bool>>(false)), m_limit(std::clamp<std::uint32_t>(limit, 1, maximumLimit))
{
    m_outstandingRequests.reserve(m_limit);
}

RequestFlowControl::~RequestFlowControl()
{
    stop();
}

void RequestFlowControl::stop()
{
    m_stopFlag->exchange(true);
}

void RequestFlowControl::enqueue(RequestData data)
{
    m_requestQueue.push_back(std::move(data));
}

void RequestFlowControl::interleaveFiles(std::size_t lanes)
{
    if (lanes < 2 || m_requestQueue.size() < 2) {
        return;
    }
    // The files in the order of their first request, each with its requests in their order.
    std::vector<std::deque<RequestData>> files;
    std::map<std::pair<std::string, std::string>, std::size_t> fileIndex;
    for (RequestData& data : m_requestQueue) {
        const auto key = std::make_pair(data.productId.str(), data.physicalDownloadId.filePath);
        const auto [found, added] = fileIndex.try_emplace(key, files.size());
        if (added) {
            files.emplace_back();
        }
        files[found->second].push_back(std::move(data));
    }
    m_requestQueue.clear();
    std::vector<std::size_t> active;
    std::size_t nextFile = 0;
    while (active.size() < lanes && nextFile < files.size()) {
        active.push_back(nextFile++);
    }
    while (!active.empty()) {
        for (std::size_t lane = 0; lane < active.size();) {
            std::deque<RequestData>& file = files[active[lane]];
            m_requestQueue.push_back(std::move(file.front()));
            file.pop_front();
            if (!file.empty()) {
                ++lane;
            } else if (nextFile < files.size()) {
                active[lane++] = nextFile++;
            } else {
                active.erase(active.begin() + static_cast<std::ptrdiff_t>(lane));
            }
        }
    }
}

bool RequestFlowControl::promote(const fundamentals::AbortSignal& abort, const fundamentals::PauseSignal& pause,
                                 const ListenerFactory& makeListener)
{
    if (!canPromote(abort, pause)) {
        return false;
    }
    RequestData data = std::move(m_requestQueue.front());
    m_requestQueue.pop_front();
    auto listener = makeListener(data, m_stopFlag, m_callbackQueue);
    const auto before = m_outstandingRequests.size();
    m_sender.sendRequest(data.request, std::move(listener));
    m_outstandingRequests.push_back(data.request);
    Logger::ChannelDebug(flowControlChannel,
                         "Added an outstanding request ({} -> {}), {} more left in the request queue.", before,
                         m_outstandingRequests.size(), m_requestQueue.size());
    return true;
}

bool RequestFlowControl::canPromote(const fundamentals::AbortSignal& abort,
                                    const fundamentals::PauseSignal& pause) const
{
    return !m_requestQueue.empty() && m_outstandingRequests.size() < m_limit && !abort && !pause;
}

void RequestFlowControl::removeAnswered(const http::HttpRequest& request)
{
    const auto found = std::find(m_outstandingRequests.begin(), m_outstandingRequests.end(), request);
    if (found == m_outstandingRequests.end()) {
        Logger::Warning("An answered request ({}) is not among the {} outstanding requests; nothing removed.",
                        request.requestId(), m_outstandingRequests.size());
        return;
    }
    m_outstandingRequests.erase(found);
}

void RequestFlowControl::onRetry()
{
    m_limit = m_limit >= 3 ? m_limit - 1 : 1;
}

void RequestFlowControl::onWholeSubChunk()
{
    m_limit = std::min(m_limit + 1, maximumLimit);
}

}  // namespace tolvan::content_system::internals
