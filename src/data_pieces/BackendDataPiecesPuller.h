#pragma once

#include "authentication/UserOnlineState.h"
#include "data_pieces/DataPieceQuerySource.h"
#include "data_pieces/DataPiecesPuller.h"
#include "data_pieces/internals/CollectingListener.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/ConcurrentQueue.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "http/HttpRequest.h"
#include "http/RequestSender.h"
#include "http/ResponseListener.h"
#include "service_library/Logger.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <queue>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace tolvan::data_pieces {

// The base of the pullers that fill the pieces of a release from one backend request per release.
// It never waits for the network on its puller thread: requests go out through the environment's
// sender, at most five unanswered at a time so that a large library does not flood the service,
// and page requests are served before refresh and cache work. The HTTP threads hand the answers
// back through a queue that the puller drains on every turn of its thread, where it parses them and
// reports to the request's listener. While the client is offline every release is reported back
// unfilled at once instead of timing out one by one.
//
// Everything except the collecting listeners runs on the puller thread; the answer queue is the one
// thing shared with the HTTP threads.
template <typename RequestType, typename EnvironmentType>
class BackendDataPiecesPuller : public AsyncDataPiecesPuller<RequestType> {
public:
    using Request = RequestType;
    using Environment = EnvironmentType;
    using Collection = typename Request::Collection;
    using Listener = typename Request::Listener;

    // One answer of the backend with what is needed to report it.
    struct ResponseWithRequestDetails {
        ResponseWithRequestDetails(fundamentals::GameReleaseKey releaseKey, Collection releasePieces,
                                   Listener& requestListener, fundamentals::Optional<http::HttpResponse> httpResponse,
                                   bool fromCachedProvider = false)
            : key(std::move(releaseKey)), collection(std::move(releasePieces)), listener(requestListener),
              response(std::move(httpResponse)), isSynthesizedFromCache(fromCachedProvider)
        {
        }

        fundamentals::GameReleaseKey key;
        Collection collection;
        Listener& listener;
        // Empty when the request failed without a response.
        fundamentals::Optional<http::HttpResponse> response;
        // Set only on the answer a puller makes up from a cached provider's item; a 304 that came
        // over the network leaves it clear, so the two are never confused.
        bool isSynthesizedFromCache = false;
    };

    using AnswerQueue = fundamentals::ConcurrentQueue<ResponseWithRequestDetails>;

    // Ranks the waiting requests by the query source of their first piece: the lowest source number
    // first, a request without pieces before all others. Requests of equal rank come in no
    // guaranteed order (the waiting queue below serves them in the order they came).
    struct PullerRequestPrioritizer {
        static int rankOf(const Request& request)
        {
            const auto& groups = request.collection.groups();
            if (groups.empty() || groups.begin()->second.empty()) {
                return -1;
            }
            return static_cast<int>(groups.begin()->second.begin()->second->querySource());
        }

        // True when the left request is served after the right one.
        bool operator()(const std::unique_ptr<Request>& left, const std::unique_ptr<Request>& right) const
        {
            return rankOf(*left) > rankOf(*right);
        }
    };

    // A waiting request with the number of its arrival: of equal rank, the one that came first is
    // served first, so that what a page asked for first (its first screenful) is asked first.
    struct WaitingRequest {
        std::uint64_t arrival = 0;
        std::unique_ptr<Request> request;
    };
    struct WaitingRequestOrder {
        bool operator()(const WaitingRequest& left, const WaitingRequest& right) const
        {
            const int leftRank = PullerRequestPrioritizer::rankOf(*left.request);
            const int rightRank = PullerRequestPrioritizer::rankOf(*right.request);
            return leftRank != rightRank ? leftRank > rightRank : left.arrival > right.arrival;
        }
    };

    static constexpr std::uint8_t maximumPendingRequests = 5;

    BackendDataPiecesPuller(std::string name, const fundamentals::AbortSignal& abortSignal, Environment& environment)
        : m_abortSignal(abortSignal), m_name(std::move(name)), m_answers(std::make_shared<AnswerQueue>()),
          m_arrival(std::make_shared<internals::AnswerArrivalCall>()), m_environment(environment)
    {
    }
    // Answers that come after the puller went call its thread no more.
    ~BackendDataPiecesPuller() override { m_arrival->disconnect(); }

    // Every answer that arrives ends the thread's wait for requests: the puller parses it and sends
    // the next request at once, so that the five requests out are always five while work waits,
    // not five per time-out of the thread.
    void setWakeUpCall(std::function<void()> wakeUp) override { m_arrival->connect(std::move(wakeUp)); }

    // Only queues the request; processData() sends it.
    void pull(Request& request) override
    {
        if (request.collection.empty()) {
            service_library::Logger::Warning("PiecesToFill is empty.");
            return;
        }
        queueWaiting(std::make_unique<Request>(request.listener, std::move(request.collection)));
    }

    void processData() override
    {
        processResponses();
        if (m_pending >= maximumPendingRequests) {
            return;
        }
        while (!m_waiting.empty()) {
            // The queue's top is constant: the request is taken out by a cast of the pointer, which
            // is popped at once.
            WaitingRequest top = std::move(const_cast<WaitingRequest&>(m_waiting.top()));
            m_waiting.pop();
            std::unique_ptr<Request> request = std::move(top.request);
            while (true) {
                if (m_pending >= maximumPendingRequests) {
                    if (!request->collection.empty()) {
                        // Its place in the order stays: the rest of it is still served first.
                        m_waiting.push(WaitingRequest{top.arrival, std::move(request)});
                    }
                    return;
                }
                if (request->collection.empty()) {
                    break;
                }
                sendFirstRelease(*request);
            }
        }
    }

    // Requests never come here: pull() queues them.
    void getDataFor(Collection& /*collection*/, Listener& /*listener*/) override {}

    bool anythingToProcess() const override { return !m_waiting.empty() || m_answers->size() != 0 || m_pending != 0; }

    // The type under which every result of this puller is reported.
    virtual std::type_index respondingPuller() const { return std::type_index(typeid(*this)); }

    // Sends one request for the pieces of one release, or reports them back unfilled while offline.
    void sendRequest(const fundamentals::GameReleaseKey& key, Collection&& collection, Listener& listener)
    {
        if (m_environment.onlineState().isOffline()) {
            if (!m_offlineReported) {
                m_offlineReported = true;
                service_library::Logger::Info("Backend puller '{}' considers itself offline. Will not download any "
                                              "game pieces until connection is restored.",
                                              m_name);
            } else {
                service_library::Logger::Debug("Backend puller '{}' considers itself offline. Will not download any "
                                               "game pieces until connection is restored.",
                                               m_name);
            }
            listener.onProcessingDone(collection, respondingPuller());
            return;
        }
        if (m_offlineReported) {
            m_offlineReported = false;
            service_library::Logger::Info(
                "Backend puller '{}' consider itself online again. Resuming pieces downloads.", m_name);
        }
        if (m_abortSignal) {
            service_library::Logger::Debug("Pulling has been aborted. {} won't be trying to download pieces for {}.",
                                           m_name, key.str());
            return;
        }
        const DataPieceQuerySource source = firstPieceSource(collection);
        http::HttpRequest request = createRequest(collection);
        auto collectingListener = std::make_shared<internals::CollectingListener<Request, Environment>>(
            key, m_name, std::move(collection), listener, m_answers, m_arrival);
        ++m_pending;
        service_library::Logger::Debug("Pulling data from {} for game {}", m_name, key.str());
        sendRequestImpl(request, std::move(collectingListener), key, source);
    }

    const std::string& name() const { return m_name; }
    std::uint8_t pendingRequests() const { return m_pending; }

protected:
    virtual void sendRequestImpl(http::HttpRequest& request, std::shared_ptr<http::ResponseListener> listener,
                                 const fundamentals::GameReleaseKey& /*key*/, DataPieceQuerySource /*source*/)
    {
        m_environment.sender().sendRequest(request, std::move(listener));
    }

    virtual bool shouldSynthesizeDataPieces() const = 0;
    // Fills what can be derived locally, before the request is sent.
    virtual void synthesizeDataPieces(Collection& collection) = 0;
    // The request that fetches the data of the pieces of one release.
    virtual http::HttpRequest createRequest(Collection& collection) = 0;
    // Fills the pieces of the answer; false asks for them again later.
    virtual bool parseResponse(ResponseWithRequestDetails& answer) = 0;
    virtual void onResponseError(const fundamentals::GameReleaseKey& /*key*/, const Collection& /*collection*/) {}
    // False for releases the service cannot know: their pieces go back without a request.
    virtual bool hasDataFor(const fundamentals::GameReleaseKey& /*key*/) const { return true; }

    Environment& environment() { return m_environment; }
    const fundamentals::AbortSignal& abortSignal() const { return m_abortSignal; }

    // Parses what has arrived, without waiting; stops as soon as the puller is aborted.
    void processResponses()
    {
        auto answer = m_answers->tryPop();
        while (answer.hasValue() && !m_abortSignal) {
            --m_pending;
            ResponseWithRequestDetails& details = *answer;
            bool askAgain = false;
            try {
                if (details.response.hasValue()) {
                    askAgain = !parseResponse(details);
                } else {
                    onResponseError(details.key, details.collection);
                }
            } catch (const error_handling::TracedError& error) {
                service_library::Logger::Warning("Backend puller '{}' thrown while parsing data for key {}. Error: {}",
                                                 m_name, details.key.str(), error.message());
            } catch (const std::exception& error) {
                service_library::Logger::Error(
                    "Unexpected std::exception '{}' thrown while parsing data for key {}. Error: {}", m_name,
                    details.key.str(), error.what());
            }
            if (m_abortSignal) {
                return;
            }
            if (askAgain) {
                queueWaiting(std::make_unique<Request>(details.listener, std::move(details.collection)));
            } else {
                details.listener.onProcessingDone(details.collection, respondingPuller());
            }
            answer = m_answers->tryPop();
        }
    }

    // The source of the collection's first piece (first type, its first key); Unknown when empty.
    static DataPieceQuerySource firstPieceSource(const Collection& collection) { return collection.firstPieceSource(); }

private:
    void queueWaiting(std::unique_ptr<Request> request)
    {
        m_waiting.push(WaitingRequest{m_arrivals++, std::move(request)});
    }

    // Moves the pieces of the release of the request's first piece out and sends or reports them.
    void sendFirstRelease(Request& request)
    {
        using Key = typename Collection::Key;
        if constexpr (!std::is_same_v<Key, fundamentals::GameReleaseKey>) {
            throw std::bad_cast();
        } else {
            const Key key = request.collection.groups().begin()->second.begin()->first;
            typename Collection::DataPiecesOfKeyProcessor ofKey(key, request.collection);
            Collection release = ofKey.extract();
            if (shouldSynthesizeDataPieces()) {
                synthesizeDataPieces(release);
            }
            if (hasDataFor(key)) {
                // The offline state is read when the request would go out, where the puller also
                // remembers whether it has said so already.
                sendRequest(key, std::move(release), request.listener);
                return;
            }
            service_library::Logger::Debug("Skipping pulling data from {} for game {}. Offline: {}", m_name, key.str(),
                                           m_environment.onlineState().isOffline());
            request.listener.onProcessingDone(release, respondingPuller());
        }
    }

    const fundamentals::AbortSignal& m_abortSignal;
    bool m_offlineReported = false;
    std::string m_name;
    std::uint8_t m_pending = 0;
    std::priority_queue<WaitingRequest, std::vector<WaitingRequest>, WaitingRequestOrder> m_waiting;
    std::uint64_t m_arrivals = 0;
    std::shared_ptr<AnswerQueue> m_answers;
    std::shared_ptr<internals::AnswerArrivalCall> m_arrival;
    Environment& m_environment;
};

}  // namespace tolvan::data_pieces
