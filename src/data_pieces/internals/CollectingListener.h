#pragma once

#include "fundamentals/ConcurrentQueue.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "http/HttpRequest.h"
#include "http/ResponseListener.h"

#include <memory>
#include <string>
#include <utility>

namespace tolvan::data_pieces {
template <typename RequestType, typename EnvironmentType>
class BackendDataPiecesPuller;
}

namespace tolvan::data_pieces::internals {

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
                       Listener& listener, std::shared_ptr<AnswerQueue> answers)
        : m_key(std::move(key)), m_pullerName(std::move(pullerName)), m_collection(std::move(collection)),
          m_listener(listener), m_answers(std::move(answers))
    {
    }

    void onResponse(const http::HttpRequest& /*request*/, const http::HttpResponse& response) override
    {
        m_answers->emplace(m_key, std::move(m_collection), m_listener,
                           fundamentals::Optional<http::HttpResponse>(response));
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
            return;
        }
        m_answers->emplace(m_key, std::move(m_collection), m_listener, response);
    }

    // The answer a puller makes up from an item its cached provider holds, instead of a request:
    // a 304 without body, flagged so that it is never taken for one that came over the network.
    void onAnsweredFromCache()
    {
        http::HttpResponse response;
        response.statusCode = http::HttpStatusCode::NotModified;
        m_answers->emplace(m_key, std::move(m_collection), m_listener,
                           fundamentals::Optional<http::HttpResponse>(std::move(response)), true);
    }

    const std::string& pullerName() const { return m_pullerName; }

private:
    fundamentals::GameReleaseKey m_key;
    std::string m_pullerName;
    Collection m_collection;
    Listener& m_listener;
    std::shared_ptr<AnswerQueue> m_answers;
};

}  // namespace tolvan::data_pieces::internals
