#include "content_system/internals/downloader/RequestFlowControl.h"

#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "http/RequestSender.h"
#include "http/ResponseListener.h"
#include "service_library/Logger.h"

#include <Poco/NotificationQueue.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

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
    // The new order is worked out on indices and then applied to the queue in place: a build of
    // many small files keeps one request of each in the queue, and neither a list per file nor a
    // second queue is made beside it.
    const std::size_t count = m_requestQueue.size();
    std::vector<std::uint32_t> fileOf(count);
    std::vector<std::uint32_t> fileSizes;
    {
        // The files in the order of their first request; the texts are those of the queue's requests.
        std::map<std::pair<std::string_view, std::string_view>, std::uint32_t> fileIndex;
        for (std::size_t index = 0; index < count; ++index) {
            const RequestData& data = m_requestQueue[index];
            const auto [found, added] =
                fileIndex.try_emplace(std::make_pair(std::string_view(data.productId.str()),
                                                     std::string_view(data.physicalDownloadId.filePath)),
                                      static_cast<std::uint32_t>(fileSizes.size()));
            if (added) {
                fileSizes.push_back(0);
            }
            fileOf[index] = found->second;
            ++fileSizes[found->second];
        }
    }
    // Each file's requests in their order: its part of `requests` starts at `firsts[file]`.
    std::vector<std::uint32_t> firsts(fileSizes.size() + 1, 0);
    for (std::size_t file = 0; file < fileSizes.size(); ++file) {
        firsts[file + 1] = firsts[file] + fileSizes[file];
    }
    std::vector<std::uint32_t> requests(count);
    {
        std::vector<std::uint32_t> filled(firsts.begin(), firsts.end() - 1);
        for (std::size_t index = 0; index < count; ++index) {
            requests[filled[fileOf[index]]++] = static_cast<std::uint32_t>(index);
        }
    }
    fileOf.clear();
    fileOf.shrink_to_fit();
    // The lanes take turns; a file whose requests are all placed gives its lane to the next file.
    std::vector<std::uint32_t> order;
    order.reserve(count);
    std::vector<std::uint32_t> next(firsts.begin(), firsts.end() - 1);
    std::vector<std::size_t> active;
    std::size_t nextFile = 0;
    while (active.size() < lanes && nextFile < fileSizes.size()) {
        active.push_back(nextFile++);
    }
    while (!active.empty()) {
        for (std::size_t lane = 0; lane < active.size();) {
            const std::size_t file = active[lane];
            order.push_back(requests[next[file]++]);
            if (next[file] < firsts[file + 1]) {
                ++lane;
            } else if (nextFile < fileSizes.size()) {
                active[lane++] = nextFile++;
            } else {
                active.erase(active.begin() + static_cast<std::ptrdiff_t>(lane));
            }
        }
    }
    // Position `place` takes the request at `order[place]`: each cycle of the permutation is
    // followed once, one request held aside at a time.
    std::vector<bool> placed(count, false);
    for (std::size_t start = 0; start < count; ++start) {
        if (placed[start] || order[start] == start) {
            placed[start] = true;
            continue;
        }
        RequestData held = std::move(m_requestQueue[start]);
        std::size_t place = start;
        while (order[place] != start) {
            m_requestQueue[place] = std::move(m_requestQueue[order[place]]);
            placed[place] = true;
            place = order[place];
        }
        m_requestQueue[place] = std::move(held);
        placed[place] = true;
    }
}

bool RequestFlowControl::promote(const fundamentals::AbortSignal& abort, const fundamentals::PauseSignal& pause,
                                 const RequestFactory& makeRequest, const ListenerFactory& makeListener)
{
    if (!canPromote(abort, pause)) {
        return false;
    }
    RequestData data = std::move(m_requestQueue.front());
    m_requestQueue.pop_front();
    // What the factory gives decides:
    //   a request                        -> sent, outstanding
    //   none (what it names is gone)     -> the download fails: the queue and the work in progress
    //                                       disagree, and no one is left to ask for the bytes the
    //                                       request stood for, so the file may be short of them
    //   anything it throws               -> goes to the caller, the request out of the queue
    // Never a request dropped quietly: a download would then end "done" without those bytes.
    std::optional<http::HttpRequest> request = makeRequest(data);
    if (!request) {
        Logger::Error("The queued request {} of '{}' names nothing in progress; the download stops.",
                      data.downloadInProgressId, data.physicalDownloadId.filePath);
        throw error_handling::TracedError(
            fmt::format("The queued request {} of the file '{}' names a sub-chunk that is no longer in progress: "
                        "the file could not be told whole, so the download stops.",
                        data.downloadInProgressId, data.physicalDownloadId.filePath));
    }
    auto listener = makeListener(data, m_stopFlag, m_callbackQueue);
    const auto before = m_outstandingRequests.size();
    m_sender.sendRequest(*request, std::move(listener));
    m_outstandingRequests.push_back(std::move(*request));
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
    // Their order means nothing (a pause or an abort reaches them all): the last takes the place of
    // the answered one, so an answer costs one move of a request, not one for each sent after it.
    if (found != std::prev(m_outstandingRequests.end())) {
        *found = std::move(m_outstandingRequests.back());
    }
    m_outstandingRequests.pop_back();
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
