#pragma once

#include "fundamentals/Optional.h"
#include "http/TokenState.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace tolvan::http {

class HttpRequest;
class ResponseListener;

// A function that gives extra header names and values for every request a sender prepares. Never
// empty: constructing it from an empty function throws TracedError.
class ExtraHeadersProvider {
public:
    using Function = std::function<std::unordered_map<std::string, std::string>()>;

    ExtraHeadersProvider(Function function);  // NOLINT: implicit, like the function it wraps

    std::unordered_map<std::string, std::string> operator()() const { return m_function(); }

private:
    Function m_function;
};

// Sends requests and tells their listeners the outcome. Callable from any thread. The request is
// completed in place before the sender takes its own copy; the listener is kept alive until its
// outcome was reported.
class RequestSender {
public:
    virtual ~RequestSender();
    virtual void sendRequest(HttpRequest& request, std::shared_ptr<ResponseListener> listener) = 0;
    virtual void sendRequestAfter(const std::chrono::milliseconds& delay, HttpRequest& request,
                                  std::shared_ptr<ResponseListener> listener) = 0;
    virtual void sendRequestAt(const std::chrono::steady_clock::time_point& when, HttpRequest& request,
                               std::shared_ptr<ResponseListener> listener) = 0;
    virtual void abortAllRequests() = 0;
    virtual void addExtraHeadersProvider(ExtraHeadersProvider provider) = 0;
    // Whether abortAllRequests() was called: the sender takes no request any more, and what it
    // held ended as aborted. A caller whose work failed then knows the stop was the cause. Every
    // sender says it: one that passes requests on asks the sender it passes them to, or a stop
    // would read as the service's failure.
    virtual bool hasAbortedAllRequests() const = 0;
};

// The signed-in state as readers see it.
class AuthenticatedToken {
public:
    virtual ~AuthenticatedToken();
    virtual bool isSignedIn() const = 0;
    virtual bool isAccessTokenValid() const = 0;
    virtual std::string refreshToken() const = 0;
    virtual std::string accessToken() const = 0;
    virtual TokenState accessTokenState() const = 0;
    // True once the user signed out or the service refused the user's credentials in this run,
    // even when someone signed in again later; a sign-in that failed for a passing reason (no
    // connection, a reset, a server error) leaves it false.
    virtual bool hasSignInEnded() const { return false; }
};

// A sender whose requests may carry the signed-in user's token.
class AuthenticatedRequestSender : public RequestSender, public AuthenticatedToken {
public:
    virtual std::uint64_t userId() const = 0;
    virtual fundamentals::Optional<std::string> sessionId() const = 0;
};

}  // namespace tolvan::http
