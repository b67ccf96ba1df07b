#pragma once

#include "fundamentals/SimpleClock.h"
#include "plugin_platform/PluginTransportInterface.h"

#include <Poco/JSON/Object.h>
#include <Poco/SharedPtr.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::plugin_platform {

// The log channel of the plug-in protocol's traffic.
inline constexpr std::string_view pluginRpcChannel = "PluginRpc";

}  // namespace tolvan::plugin_platform

namespace tolvan::plugin_platform::internals {

// A text of an error answer with a type of its own, so that the two cannot be swapped.
template <typename Tag>
class JsonRpcErrorText {
public:
    JsonRpcErrorText() = default;
    explicit JsonRpcErrorText(std::string text) : m_text(std::move(text)) {}
    const std::string& str() const { return m_text; }
    friend bool operator==(const JsonRpcErrorText&, const JsonRpcErrorText&) = default;

private:
    std::string m_text;
};

// The plug-in's own classification of an error ("internal_type"), empty when it gave none.
using JsonRpcErrorInternalType = JsonRpcErrorText<struct JsonRpcErrorInternalTypeTag>;
// The message of an error answer.
using JsonRpcErrorMessage = JsonRpcErrorText<struct JsonRpcErrorMessageTag>;

// The outcome of one call: exactly one of the two, from a later processing step of the dispatcher.
class JsonRpcResponseListener {
public:
    virtual ~JsonRpcResponseListener() = default;
    virtual void responseSuccess(Poco::SharedPtr<Poco::JSON::Object> result) = 0;
    virtual void responseError(long long code, const JsonRpcErrorInternalType& internalType,
                               const JsonRpcErrorMessage& message, Poco::SharedPtr<Poco::JSON::Object> data) = 0;
};

// The client's end of JSON-RPC 2.0 with one plug-in over its transport: the client's requests with
// their time-outs and the limit of requests in flight, its notifications, the plug-in's requests
// and notifications handed to their handlers, and the standard errors for malformed input. Every
// message is logged on the channel "PluginRpc", the values of sensitive methods masked. Owned by a
// shared pointer; one thread, which drives processData() and on which every handler and listener
// runs. A handler or listener must not destroy the dispatcher.
class JsonRpcDispatcher : public std::enable_shared_from_this<JsonRpcDispatcher> {
public:
    using Clock = fundamentals::SimpleClock<std::chrono::steady_clock>;
    using Params = Poco::SharedPtr<Poco::JSON::Object>;
    using MethodCallCallback =
        std::function<void(const Params& params, const std::shared_ptr<JsonRpcResponseListener>& responder)>;
    using NotificationCallback = std::function<void(const Params& params)>;

    static constexpr long long parseErrorCode = -32700;
    static constexpr long long invalidRequestCode = -32600;
    static constexpr long long methodNotFoundCode = -32601;
    static constexpr long long invalidParametersCode = -32602;
    static constexpr long long internalErrorCode = -32603;
    static constexpr long long timeoutCode = -32000;
    static constexpr long long abortedCode = -32001;

    // Answers one plug-in request, at most once; after its dispatcher is gone it sends nothing.
    class JsonRpcResponder : public JsonRpcResponseListener {
    public:
        JsonRpcResponder(const std::shared_ptr<JsonRpcDispatcher>& dispatcher, std::string id, bool logResponse,
                         bool sensitive);

        void responseSuccess(Poco::SharedPtr<Poco::JSON::Object> result) override;
        void responseError(long long code, const JsonRpcErrorInternalType& internalType,
                           const JsonRpcErrorMessage& message, Poco::SharedPtr<Poco::JSON::Object> data) override;

    private:
        bool alreadyResponded();

        std::weak_ptr<JsonRpcDispatcher> dispatcher_;
        std::string id_;
        bool responded_ = false;
        bool logResponse_;
        bool sensitive_;
    };

    struct DelayedMethodCall {
        std::string id;
        std::string methodName;
        Params params;
        std::shared_ptr<JsonRpcResponseListener> listener;
        std::chrono::milliseconds timeout;
        bool sensitive;
    };

    struct MethodCallContext {
        MethodCallContext(std::shared_ptr<JsonRpcResponseListener> listener, std::string methodName,
                          std::chrono::steady_clock::time_point deadline, bool sent, bool sensitive, bool aborted);

        std::shared_ptr<JsonRpcResponseListener> listener;
        std::string methodName;
        std::chrono::steady_clock::time_point deadline;
        bool sent;
        bool sensitive;
        bool aborted;
    };

    // maxPendingCalls 0: no limit.
    JsonRpcDispatcher(std::unique_ptr<PluginTransportInterface> transport, const Clock& clock,
                      unsigned int maxPendingCalls);
    ~JsonRpcDispatcher();
    JsonRpcDispatcher(const JsonRpcDispatcher&) = delete;
    JsonRpcDispatcher& operator=(const JsonRpcDispatcher&) = delete;

    // Queues a request ("0", "1", ... for the dispatcher's life); it leaves, and its time-out starts,
    // in a later processData(). Without a listener it is sent but not followed.
    std::string callMethod(const std::string& method, const Params& params,
                           std::shared_ptr<JsonRpcResponseListener> listener, const std::chrono::milliseconds& timeout,
                           bool sensitive);
    // Sent at once, outside the limit.
    void notify(const std::string& method, const Params& params, bool sensitive);
    // An empty handler removes the method's entry.
    void registerOnMethodCallCallback(const std::string& method, MethodCallCallback callback);
    // A notification may have several handlers (the friends and the users of a platform both hear
    // "friend_added"): each is called in the order of registration, a throwing one does not keep
    // the next from it. An empty handler removes every handler of the notification.
    void registerOnNotificationCallback(const std::string& method, NotificationCallback callback);
    void registerOnTransportClosed(std::function<void()> callback);
    // The listener hears -32001 "Aborted" at the next sweep, unless an answer arrives first.
    bool cancel(const std::string& id);
    void cancelAllRequests();
    void setPluginDescription(const std::string& description);

    // Sends queued requests up to the limit, runs the transport (which hands in the received lines)
    // and reports time-outs and cancellations in the order of the id texts.
    void processData();
    // One received line; never throws for malformed input.
    void handleMessage(const std::string& message);

    // The standard texts of the codes ("Unknown error" for codes it does not know).
    static std::string describeErrorCode(long long code);
    // Compact JSON, or for sensitive parameters each member's name with the length of its value.
    static std::string formatRpcParams(const Params& params, bool sensitive);
    // An error answer; the id null when empty, "data" only when given.
    static std::string makeErrorMessage(long long code, const std::string& message, const std::string& id,
                                        const Params& data);

private:
    void callMethodImpl(const DelayedMethodCall& call, bool abort);
    void handleRequest(const std::string& method, const Params& params, const Poco::Dynamic::Var& id, bool hasId);
    void handleAnswer(const Poco::JSON::Object& message);
    void callOnMethodCallCallback(const std::string& method, const Params& params,
                                  const std::shared_ptr<JsonRpcResponseListener>& responder, bool sensitive);
    void callOnNotificationCallback(const std::string& method, const Params& params, bool sensitive);
    void reportError(const std::string& id, MethodCallContext& context, long long code, const std::string& message);
    void sendText(const std::string& text);

    std::unique_ptr<PluginTransportInterface> transport_;
    const Clock& clock_;
    std::function<void()> transportClosedCallback_;
    std::map<std::string, MethodCallCallback> methodCallCallbacks_;
    std::map<std::string, std::vector<NotificationCallback>> notificationCallbacks_;
    std::map<std::string, MethodCallContext> pendingCalls_;
    std::atomic<std::uint64_t> nextRequestId_{0};
    unsigned int maxPendingCalls_;
    std::deque<DelayedMethodCall> delayedCalls_;
    std::string pluginDescription_ = "unknown";
};

}  // namespace tolvan::plugin_platform::internals
