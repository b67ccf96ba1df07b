#pragma once

#include "fundamentals/ConcurrentQueue.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "http/HttpRequest.h"
#include "http/ResponseListener.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace tolvan::data_pieces {
template <typename RequestType, typename EnvironmentType>
class BackendDataPiecesPuller;
}

namespace tolvan::data_pieces::internals {

// Calls a backend puller's thread away from its wait for requests when an answer has come, so that
// the answer is parsed and the next request sent at once, not at the thread's next time-out. The
// puller and its listeners in flight share it; the puller disconnects it when it goes, so that an
// answer that arrives later calls nobody.
class AnswerArrivalCall {
public:
    void connect(std::function<void()> call)
    {
        const std::lock_guard lock(m_mutex);
        m_call = std::move(call);
    }

    // Returns once no call is under way.
    void disconnect()
    {
        const std::lock_guard lock(m_mutex);
        m_call = nullptr;
    }

    void operator()()
    {
        const std::lock_guard lock(m_mutex);
        if (m_call) {
            m_call();
        }
    }

private:
    std::mutex m_mutex;
    std::function<void()> m_call;
};

// The listener of one backend request of a puller: it holds the pieces of the release while the
// request is out and, on an HTTP thread, hands them back with the outcome through the puller's
// answer queue, which is all it touches there.
template <typename Request, typename Environment>
class CollectingListener : public http::ResponseListener {
public:
    using Answer = typename BackendDataPiecesPuller<Request, Environment>::ResponseWithRequestDetails;
    using Collection = typename Request::Collection;
    using Listener = typename Request::Listener;
    using AnswerQueue = fundamentals::ConcurrentQueue<Answer>;

    CollectingListener(fundamentals::GameReleaseKey key, std::string pullerName, Collection collection,
                       Listener& listener, std::shared_ptr<AnswerQueue> answers,
                       std::shared_ptr<AnswerArrivalCall> arrival = nullptr)
        : m_key(std::move(key)), m_pullerName(std::move(pullerName)), m_collection(std::move(collection)),
          m_listener(listener), m_answers(std::move(answers)), m_arrival(std::move(arrival))
    {
    }

    void onResponse(const http::HttpRequest& /*request*/, const http::HttpResponse& response) override
    {
        m_answers->emplace(m_key, std::move(m_collection), m_listener,
                           fundamentals::Optional<http::HttpResponse>(response));
        announceArrival();
    }

    // An error that came with a response is parsed like any response; one without leaves the
    // pieces unfilled. The HTTP layer hands its empty response along with failures that never got
    // an answer (refused, reset, timed out): without a status it is no response.
    void onError(const http::HttpRequest& /*request*/, const ErrorType& /*error*/,
                 const fundamentals::Optional<http::HttpResponse>& response) override
    {
        if (response.hasValue() && !response->statusCode.hasValue()) {
            m_answers->emplace(m_key, std::move(m_collection), m_listener,
                               fundamentals::Optional<http::HttpResponse>());
        } else {
            m_answers->emplace(m_key, std::move(m_collection), m_listener, response);
        }
        announceArrival();
    }

    // The answer a puller makes up from an item its cached provider holds, instead of a request:
    // a 304 without body, flagged so that it is never taken for one that came over the network.
    void onAnsweredFromCache()
    {
        http::HttpResponse response;
        response.statusCode = http::HttpStatusCode::NotModified;
        m_answers->emplace(m_key, std::move(m_collection), m_listener,
                           fundamentals::Optional<http::HttpResponse>(std::move(response)), true);
        announceArrival();
    }

    const std::string& pullerName() const { return m_pullerName; }

private:
    void announceArrival()
    {
        if (m_arrival) {
            (*m_arrival)();
        }
    }

    fundamentals::GameReleaseKey m_key;
    std::string m_pullerName;
    Collection m_collection;
    Listener& m_listener;
    std::shared_ptr<AnswerQueue> m_answers;
    std::shared_ptr<AnswerArrivalCall> m_arrival;
};

}  // namespace tolvan::data_pieces::internals
