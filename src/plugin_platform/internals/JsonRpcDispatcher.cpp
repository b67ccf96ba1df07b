/*
 * Carries JSON-RPC 2.0 messages between the client and one plug-in over a text transport.
 * callMethod() only queues; processData() sends queued calls up to the limit, lets the transport
 * deliver incoming messages, and then fails the calls that were cancelled or ran out of time.
 * Incoming text goes through handleMessage(), which tells requests, notifications and answers
 * apart and passes them to registered callbacks or to the waiting listener. Calls move from
 * delayedCalls_ to pendingCalls_ and are taken out before their listener is told. Both containers
 * are used without a lock, so this work belongs on one thread.
 */
#include "plugin_platform/internals/JsonRpcDispatcher.h"

#include "fundamentals/ToString.h"
#include "service_library/Logger.h"
#include "json/JsonSerializer.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Stringifier.h>
#include <fmt/format.h>

#include <limits>
#include <set>
#include <sstream>
#include <vector>

namespace tolvan::plugin_platform::internals {

namespace JsonRpc {
const std::string VERSION_FIELD = "jsonrpc";
// A text, as the protocol demands: a plug-in that sends the number 2.0 fails the version test in
// handleMessage().
const std::string VERSION = "2.0";
const std::string METHOD_FIELD = "method";
const std::string PARAMS_FIELD = "params";
const std::string ID_FIELD = "id";
const std::string RESULT_FIELD = "result";
}  // namespace JsonRpc

namespace {

using service_library::Logger;

// The plug-in's requests and notifications whose values are credentials or cached user data.
const std::set<std::string, std::less<>> sensitiveIncomingMethods = {
    "init_authentication", "pass_login_credentials", "store_credentials", "refresh_credentials", "push_cache"};

// Here the plug-in chooses the method, so the name decides what is masked in the log; for outgoing
// messages the caller passes the flag. A new incoming method that carries secrets must be added to
// the set above, or its values appear in the debug log.
bool isSensitiveIncoming(const std::string& method)
{
    return sensitiveIncomingMethods.count(method) != 0;
}

std::string compactText(const Poco::JSON::Object& object)
{
    return fundamentals::string_algorithms::toString(object);
}

// The text of an id as the plug-in gave it (a string or a number); nothing for anything else.
fundamentals::Optional<std::string> idText(const Poco::Dynamic::Var& id)
{
    if (id.isString()) {
        return id.extract<std::string>();
    }
    // Poco treats a boolean as numeric, so without the second test an id of true would be
    // accepted.
    if (id.isNumeric() && !id.isBoolean()) {
        return id.convert<std::string>();
    }
    return fundamentals::nullOpt;
}

// The member as a text, empty when it is missing or no text.
std::string textMember(const Poco::JSON::Object& object, const std::string& name)
{
    if (!object.has(name)) {
        return {};
    }
    const Poco::Dynamic::Var value = object.get(name);
    return value.isString() ? value.extract<std::string>() : std::string();
}

// Missing, null and non-object members all give a null pointer. Handlers therefore see null for
// params sent as an array, and listeners see null for a result such as true.
JsonRpcDispatcher::Params objectMember(const Poco::JSON::Object& object, const std::string& name)
{
    if (!object.has(name) || object.isNull(name) || !object.isObject(name)) {
        return {};
    }
    return object.getObject(name);
}

// Builds every error message this class sends. Data is written only when there is some, while the
// id is always written.
std::string errorAnswerText(long long code, const std::string& message, const fundamentals::Optional<std::string>& id,
                            const JsonRpcDispatcher::Params& data)
{
    Poco::JSON::Object::Ptr error(new Poco::JSON::Object);
    error->set("code", code);
    error->set("message", message);
    if (!data.isNull()) {
        error->set("data", data);
    }
    Poco::JSON::Object answer;
    answer.set("error", error);
    if (id.hasValue()) {
        answer.set(JsonRpc::ID_FIELD, *id);
    } else {
        // An empty Var is written as null, the id JSON-RPC prescribes when the request's own id
        // could not be read.
        answer.set(JsonRpc::ID_FIELD, Poco::Dynamic::Var());
    }
    answer.set(JsonRpc::VERSION_FIELD, JsonRpc::VERSION);
    return compactText(answer);
}

}  // namespace

// What is remembered of a call until it ends. sent is false for a call cancelled while still
// queued, and aborted marks a call that the next sweep in processData() must fail whatever its
// deadline.
JsonRpcDispatcher::MethodCallContext::MethodCallContext(std::shared_ptr<JsonRpcResponseListener> listener,
                                                        std::string methodName,
                                                        std::chrono::steady_clock::time_point deadline, bool sent,
                                                        bool sensitive, bool aborted)
    : listener(std::move(listener)), methodName(std::move(methodName)), deadline(deadline), sent(sent),
      sensitive(sensitive), aborted(aborted)
{
}

// The dispatcher owns the transport and hooks itself in with a bare this, which is why the
// destructor has to unhook it. A limit of 0 for maxPendingCalls means no limit.
JsonRpcDispatcher::JsonRpcDispatcher(std::unique_ptr<PluginTransportInterface> transport, const Clock& clock,
                                     unsigned int maxPendingCalls)
    : transport_(std::move(transport)), clock_(clock), maxPendingCalls_(maxPendingCalls)
{
    transport_->messageHandler_ = [this](const std::string& message) { handleMessage(message); };
}

JsonRpcDispatcher::~JsonRpcDispatcher()
{
    // Unhooked before the members are destroyed, so a transport that still delivers something
    // while it closes does not call into a half-destroyed dispatcher.
    transport_->messageHandler_ = nullptr;
}

// Gives words for the log lines only; listeners receive the number and the message of the error
// itself. An unlisted code gives "Unknown error", so no code makes it fail.
std::string JsonRpcDispatcher::describeErrorCode(long long code)
{
    static const std::map<long long, std::string> descriptions = {
        {-32700, "Parse error"},
        {-32600, "Invalid request"},
        {-32601, "Method not found"},
        {-32602, "Invalid parameters"},
        {-32603, "Internal error"},
        {-32000, "Timeout"},
        {-32001, "Aborted"},
        {1, "Authentication required"},
        {2, "Backend not available"},
        {3, "Backend timeout"},
        {4, "Backend error"},
        {5, "Too many requests"},
        {6, "Unknown backend response"},
        {100, "Invalid credentials"},
        {101, "Network error"},
        {103, "Protocol error"},
        {104, "Temporary blocked"},
        {105, "Banned"},
        {106, "Access denied"},
        {107, "Parental control block"},
        {108, "Device blocked"},
        {109, "Region blocked"},
        {200, "Failed parsing manifest"},
        {300, "Too many messages sent"},
        {400, "Incoherent last message"},
        {500, "Message not found"},
        {600, "Import in progress"},
    };
    const auto found = descriptions.find(code);
    return found == descriptions.end() ? std::string("Unknown error") : found->second;
}

// For a sensitive message the log shows the names and the lengths but no values: "token" with the
// value "abcd" becomes "token": "***len=4***", and a number 12 under another name has the length
// 2. Without the flag the complete JSON is logged. Null params are shown as {}, the form in which
// they are also sent.
std::string JsonRpcDispatcher::formatRpcParams(const Params& params, bool sensitive)
{
    if (params.isNull()) {
        return "{}";
    }
    if (!sensitive) {
        return compactText(*params);
    }
    std::vector<std::string> pieces;
    for (const auto& [name, value] : *params) {
        std::size_t length = 0;
        if (value.isEmpty()) {
            length = 0;
        } else if (value.isString()) {
            // The bytes of the text itself; the stringifier used below would add the quotes and
            // escapes and give 6 for "abcd".
            length = value.extract<std::string>().size();
        } else {
            // Numbers, objects and arrays have no length of their own, so that of their compact
            // JSON is taken.
            std::ostringstream text;
            Poco::JSON::Stringifier::condense(value, text);
            length = text.str().size();
        }
        pieces.push_back(fmt::format("\"{}\": \"***len={}***\"", name, length));
    }
    return fmt::format("{{{}}}", fmt::join(pieces, ", "));
}

// An empty id is taken as "no id" and is written as null, not as an empty text.
std::string JsonRpcDispatcher::makeErrorMessage(long long code, const std::string& message, const std::string& id,
                                                const Params& data)
{
    return errorAnswerText(code, message,
                           id.empty() ? fundamentals::Optional<std::string>() : fundamentals::Optional<std::string>(id),
                           data);
}

void JsonRpcDispatcher::sendText(const std::string& text)
{
    transport_->sendMessage(text);
}

// Nothing is sent here: the call waits until processData() finds room for it. The returned id can
// be given to cancel() at once, before or after the sending. With a null listener the call is sent
// but its answer is not awaited.
std::string JsonRpcDispatcher::callMethod(const std::string& method, const Params& params,
                                          std::shared_ptr<JsonRpcResponseListener> listener,
                                          const std::chrono::milliseconds& timeout, bool sensitive)
{
    // Each id is used for one call only, so a late answer to a finished call cannot reach the
    // listener of a newer one.
    std::string id = std::to_string(nextRequestId_.fetch_add(1));
    delayedCalls_.push_back(DelayedMethodCall{id, method, params, std::move(listener), timeout, sensitive});
    return id;
}

// Sent immediately, without queue or limit. A notification made after callMethod() can therefore
// reach the plug-in before that call does, since the call still waits for processData().
void JsonRpcDispatcher::notify(const std::string& method, const Params& params, bool sensitive)
{
    Poco::JSON::Object message;
    message.set(JsonRpc::VERSION_FIELD, JsonRpc::VERSION);
    message.set(JsonRpc::METHOD_FIELD, method);
    message.set(JsonRpc::PARAMS_FIELD, params.isNull() ? Poco::JSON::Object::Ptr(new Poco::JSON::Object) : params);
    if (Logger::IsDebugEnabled()) {
        Logger::ChannelDebug(pluginRpcChannel, "<{}>: Sending RPC notification: name={}, params={}", pluginDescription_,
                             method, formatRpcParams(params, sensitive));
    }
    sendText(compactText(message));
}

// The one way out of the queue, either to the plug-in or, with abort, straight into the pending
// calls as an already cancelled entry. In both cases the listener is told later, not from inside
// this method.
void JsonRpcDispatcher::callMethodImpl(const DelayedMethodCall& call, bool abort)
{
    // The time starts at the sending: a call that waited 30 seconds in the queue still has its
    // full timeout ahead.
    const auto deadline = clock_.now() + call.timeout;
    if (abort) {
        // The entry exists only so that the next sweep reports abortedCode to the listener. A call
        // without a listener has nobody to tell and simply disappears.
        if (call.listener) {
            pendingCalls_.insert_or_assign(
                call.id, MethodCallContext(call.listener, call.methodName, deadline, false, call.sensitive, true));
        }
        return;
    }
    Poco::JSON::Object message;
    message.set(JsonRpc::ID_FIELD, call.id);
    message.set(JsonRpc::VERSION_FIELD, JsonRpc::VERSION);
    message.set(JsonRpc::METHOD_FIELD, call.methodName);
    message.set(JsonRpc::PARAMS_FIELD,
                call.params.isNull() ? Poco::JSON::Object::Ptr(new Poco::JSON::Object) : call.params);
    if (Logger::IsDebugEnabled()) {
        Logger::ChannelDebug(pluginRpcChannel, "<{}>: Sending RPC method: id={}, name={}, params={}",
                             pluginDescription_, call.id, call.methodName,
                             formatRpcParams(call.params, call.sensitive));
    }
    // Stored before the text is sent, so that an answer delivered while sendText() is still
    // running finds its entry. Calls without a listener are not stored, take up no room under the
    // limit and cannot time out.
    if (call.listener) {
        pendingCalls_.insert_or_assign(
            call.id, MethodCallContext(call.listener, call.methodName, deadline, true, call.sensitive, false));
    }
    sendText(compactText(message));
}

// One handler for each method, because a request gets one answer: registering again replaces the
// former, and an empty callback removes it.
void JsonRpcDispatcher::registerOnMethodCallCallback(const std::string& method, MethodCallCallback callback)
{
    if (callback) {
        methodCallCallbacks_[method] = std::move(callback);
    } else {
        methodCallCallbacks_.erase(method);
    }
}

// Here handlers add up and run in the order of registration, which lets several proxies listen to
// one notification. An empty callback removes all handlers of the method, including those of other
// registrants.
void JsonRpcDispatcher::registerOnNotificationCallback(const std::string& method, NotificationCallback callback)
{
    if (callback) {
        notificationCallbacks_[method].push_back(std::move(callback));
    } else {
        notificationCallbacks_.erase(method);
    }
}

// There is a single callback: a second registration replaces the first, and an empty one switches
// it off.
void JsonRpcDispatcher::registerOnTransportClosed(std::function<void()> callback)
{
    transportClosedCallback_ = std::move(callback);
}

// True means the id was still queued or pending, and its listener hears of the end later, from
// processData(). False means it is unknown, already finished, or was sent without a listener. The
// plug-in is not told of the cancellation.
bool JsonRpcDispatcher::cancel(const std::string& id)
{
    for (auto call = delayedCalls_.begin(); call != delayedCalls_.end(); ++call) {
        if (call->id == id) {
            // Copied because erase() destroys the element that call refers to.
            const DelayedMethodCall taken = *call;
            delayedCalls_.erase(call);
            callMethodImpl(taken, true);
            return true;
        }
    }
    const auto pending = pendingCalls_.find(id);
    if (pending == pendingCalls_.end()) {
        return false;
    }
    // Only marked. If the plug-in's answer is read before the next sweep, handleAnswer() still
    // delivers it, as it does not look at this flag.
    pending->second.aborted = true;
    return true;
}

// Queued and sent calls alike end with abortedCode at the next sweep. Calls made afterwards are
// not affected.
void JsonRpcDispatcher::cancelAllRequests()
{
    std::deque<DelayedMethodCall> queued;
    // The queue is emptied in one step, so none of these calls can still be sent by processData().
    queued.swap(delayedCalls_);
    for (const DelayedMethodCall& call : queued) {
        callMethodImpl(call, true);
    }
    for (auto& [id, context] : pendingCalls_) {
        context.aborted = true;
    }
}

void JsonRpcDispatcher::setPluginDescription(const std::string& description)
{
    pluginDescription_ = description;
}

// Ends a call without an answer from the plug-in. The listener is not null here, because only
// calls that have one are stored in pendingCalls_. Its exceptions stop here, so that one failing
// listener does not keep the sweep from the remaining calls.
void JsonRpcDispatcher::reportError(const std::string& id, MethodCallContext& context, long long code,
                                    const std::string& message)
{
    try {
        context.listener->responseError(code, JsonRpcErrorInternalType(), JsonRpcErrorMessage(message), {});
    } catch (const std::exception& error) {
        // For a sensitive call the exception's text is hidden, since it could quote the values.
        Logger::ChannelError(pluginRpcChannel,
                             "<{}>: Exception '{}' thrown on generating failure response for RPC "
                             "call id {}",
                             pluginDescription_, context.sensitive ? std::string("(hidden)") : error.what(), id);
    }
}

// The dispatcher's heartbeat: without repeated calls nothing queued is sent and no timeout is
// noticed. The order is send, receive, sweep, so an answer that arrives in this pass is delivered
// even if its deadline has just gone by.
void JsonRpcDispatcher::processData()
{
    // With a limit of 3, two calls pending and four queued, one is sent and three wait for a later
    // pass. Cancelled calls count until they are swept.
    while (!delayedCalls_.empty() && (maxPendingCalls_ == 0 || pendingCalls_.size() < maxPendingCalls_)) {
        const DelayedMethodCall call = std::move(delayedCalls_.front());
        delayedCalls_.pop_front();
        callMethodImpl(call, false);
    }
    transport_->processData();
    const auto now = clock_.now();
    for (auto pending = pendingCalls_.begin(); pending != pendingCalls_.end();) {
        // A call is kept up to and including its deadline: sent at 1000 ms with a timeout of 500
        // ms, it survives a sweep at 1500 and fails at 1501.
        if (!pending->second.aborted && !(pending->second.deadline < now)) {
            ++pending;
            continue;
        }
        const std::string id = pending->first;
        MethodCallContext context = std::move(pending->second);
        // Removed before the listener is told, with the iterator already on the next entry. The
        // listener can start a new call from there, since callMethod() only adds to the queue and
        // leaves this map alone.
        pending = pendingCalls_.erase(pending);
        // A cancelled call whose deadline has also passed is reported as aborted, not as timed
        // out.
        const long long code = context.aborted ? abortedCode : timeoutCode;
        const std::string message = context.aborted ? "Aborted" : "Timeout";
        Logger::ChannelError(pluginRpcChannel, "<{}>: Setting RPC error: id={}, method={}, errorCode={}({})",
                             pluginDescription_, id, context.methodName, code, describeErrorCode(code));
        reportError(id, context, code, message);
    }
}

// Entry point for each text the transport delivers. Text that breaks the protocol is answered with
// an error and does not end the connection.
void JsonRpcDispatcher::handleMessage(const std::string& message)
{
    // An empty text is how the transport says that it has closed.
    if (message.empty()) {
        if (transportClosedCallback_) {
            // Called before the cancelling, so that calls the owner queues from this callback are
            // aborted with the rest instead of waiting on a closed transport.
            transportClosedCallback_();
        }
        cancelAllRequests();
        return;
    }
    Poco::JSON::Object::Ptr object;
    if (!json::JsonSerializer::readFromBuffer(object, message) || object.isNull()) {
        // The line itself stays out of the log: a plug-in's lines can carry its user's secrets.
        // In the client's own log, not only the protocol channel's: a plug-in that breaks the protocol
        // is a fault of the plug-in a user may need to report.
        Logger::Error("<{}>: The plug-in sent a line of {} bytes that is no JSON-RPC message (not a JSON object); it "
                      "is answered with a parse error and the connection goes on",
                      pluginDescription_, message.size());
        sendText(errorAnswerText(parseErrorCode, "Parse error", {}, {}));
        return;
    }
    try {
        // Checked before anything else is read. The refusal carries a null id even if the message
        // had one.
        if (textMember(*object, JsonRpc::VERSION_FIELD) != JsonRpc::VERSION) {
            sendText(errorAnswerText(invalidRequestCode, "Invalid request", {}, {}));
            return;
        }
        if (object->has(JsonRpc::METHOD_FIELD)) {
            const Poco::Dynamic::Var method = object->get(JsonRpc::METHOD_FIELD);
            // The presence of an id is what separates a request from a notification. An id that is
            // present but null counts as present and is refused below, not treated as a
            // notification.
            const bool hasId = object->has(JsonRpc::ID_FIELD);
            const Poco::Dynamic::Var id = hasId ? object->get(JsonRpc::ID_FIELD) : Poco::Dynamic::Var();
            // A request or notification without a usable method name or id cannot be handled or
            // answered by its id.
            if (!method.isString() || (hasId && !idText(id).hasValue())) {
                sendText(errorAnswerText(invalidRequestCode, "Invalid request", {}, {}));
                return;
            }
            handleRequest(method.extract<std::string>(), objectMember(*object, JsonRpc::PARAMS_FIELD), id, hasId);
            return;
        }
        // Without a method the message can only be an answer to one of the client's own calls.
        handleAnswer(*object);
    } catch (const std::exception& error) {
        // What the rules above do not foresee must not stop the connection's processing.
        Logger::ChannelWarning(pluginRpcChannel, "<{}>: Failed to handle a JSON-RPC message: {}", pluginDescription_,
                               error.what());
    }
}

// A notification goes to its handlers and gets no answer. A request gets a responder, which the
// handler may keep and use later, after this method has returned.
void JsonRpcDispatcher::handleRequest(const std::string& method, const Params& params, const Poco::Dynamic::Var& id,
                                      bool hasId)
{
    const bool sensitive = isSensitiveIncoming(method);
    if (!hasId) {
        if (Logger::IsDebugEnabled()) {
            Logger::ChannelDebug(pluginRpcChannel, "<{}>: Received RPC notification: name={}, params={}",
                                 pluginDescription_, method, formatRpcParams(params, sensitive));
        }
        callOnNotificationCallback(method, params, sensitive);
        return;
    }
    // Dereferenced without a test: handleMessage() has already refused ids that idText() cannot
    // read, and any new caller must do the same.
    const std::string idValue = *idText(id);
    if (Logger::IsDebugEnabled()) {
        Logger::ChannelDebug(pluginRpcChannel, "<{}>: Received RPC method: id={}, name={}, params={}",
                             pluginDescription_, idValue, method, formatRpcParams(params, sensitive));
    }
    // The responder holds the dispatcher weakly, so a handler that answers late does not keep it
    // alive. If the dispatcher is not owned by a shared_ptr, self is null and the responder drops
    // its answers.
    const auto self = weak_from_this().lock();
    std::shared_ptr<JsonRpcResponseListener> responder;
    if (self) {
        responder = std::make_shared<JsonRpcResponder>(self, idValue, true, sensitive);
    } else {
        responder = std::make_shared<JsonRpcResponder>(nullptr, idValue, true, sensitive);
    }
    callOnMethodCallCallback(method, params, responder, sensitive);
}

// Makes sure that a request with no handler, or with one that throws, is still answered.
void JsonRpcDispatcher::callOnMethodCallCallback(const std::string& method, const Params& params,
                                                 const std::shared_ptr<JsonRpcResponseListener>& responder,
                                                 bool sensitive)
{
    const auto found = methodCallCallbacks_.find(method);
    if (found == methodCallCallbacks_.end()) {
        responder->responseError(methodNotFoundCode, JsonRpcErrorInternalType(),
                                 JsonRpcErrorMessage("Method not found"), {});
        return;
    }
    try {
        // A copy, because the handler may replace or remove its own registration while it runs,
        // which would destroy the function being executed.
        const MethodCallCallback callback = found->second;
        callback(params, responder);
    } catch (const std::exception& error) {
        Logger::ChannelError(pluginRpcChannel, "<{}>: Method '{}' called via RPC throws exception {}",
                             pluginDescription_, method, sensitive ? std::string("(hidden)") : error.what());
        // If the handler had already answered before it threw, the responder ignores this second
        // answer. The plug-in gets a general text, not that of the exception.
        responder->responseError(internalErrorCode, JsonRpcErrorInternalType(), JsonRpcErrorMessage("Internal error"),
                                 {});
    }
}

void JsonRpcDispatcher::callOnNotificationCallback(const std::string& method, const Params& params, bool sensitive)
{
    const auto found = notificationCallbacks_.find(method);
    // No handler is not an error, and a notification must not be answered, so it is dropped
    // without a word.
    if (found == notificationCallbacks_.end()) {
        return;
    }
    // A copy: a handler may register or remove handlers while it runs.
    const std::vector<NotificationCallback> callbacks = found->second;
    for (const auto& callback : callbacks) {
        // Each handler has its own try, so one that throws does not keep the later ones from the
        // notification.
        try {
            callback(params);
        } catch (const std::exception& error) {
            Logger::ChannelError(pluginRpcChannel, "<{}>: Notification '{}' called via RPC throws exception {}",
                                 pluginDescription_, method, sensitive ? std::string("(hidden)") : error.what());
        }
    }
}

// Matches an answer to its pending call by id and tells that call's listener. The client sends ids
// as text, but an answer with the number 7 finds the call "7" as well, because idText() turns both
// into the same text.
void JsonRpcDispatcher::handleAnswer(const Poco::JSON::Object& message)
{
    const fundamentals::Optional<std::string> id =
        message.has(JsonRpc::ID_FIELD) ? idText(message.get(JsonRpc::ID_FIELD)) : fundamentals::nullOpt;
    if (!id.hasValue() || id->empty()) {
        Logger::ChannelWarning(pluginRpcChannel, "<{}>: Bad JSON-RPC response: no method name nor id",
                               pluginDescription_);
        return;
    }
    const auto pending = pendingCalls_.find(*id);
    // Normal for an answer that comes after its call timed out or was aborted, or for a call made
    // without a listener; it is logged and dropped.
    if (pending == pendingCalls_.end()) {
        Logger::ChannelWarning(pluginRpcChannel, "<{}>: JSON-RPC request id '{}' does not exist.", pluginDescription_,
                               *id);
        return;
    }
    // Taken out before the listener runs, so a repeated answer with the same id finds nothing, and
    // the place is free for a queued call.
    MethodCallContext context = std::move(pending->second);
    pendingCalls_.erase(pending);

    // A result wins: if the message has both "result" and "error", the error is not looked at.
    if (message.has(JsonRpc::RESULT_FIELD)) {
        const Params result = objectMember(message, JsonRpc::RESULT_FIELD);
        try {
            if (context.sent) {
                if (Logger::IsDebugEnabled()) {
                    Logger::ChannelDebug(pluginRpcChannel, "<{}>: Received RPC response: id={}, method={}, params={}",
                                         pluginDescription_, *id, context.methodName,
                                         formatRpcParams(result, context.sensitive));
                }
            }
            // The result is null when the plug-in sent something other than an object, so
            // listeners must be ready for that.
            context.listener->responseSuccess(result);
        } catch (const std::exception& error) {
            Logger::ChannelError(pluginRpcChannel,
                                 "<{}>: Exception '{}' thrown on generating success response for "
                                 "RPC call id {}",
                                 pluginDescription_, context.sensitive ? std::string("(hidden)") : error.what(), *id);
        }
        return;
    }
    if (!message.has("error")) {
        Logger::ChannelWarning(pluginRpcChannel, "<{}>: Bad JSON-RPC response: no result nor error field",
                               pluginDescription_);
        return;
    }

    // These defaults stand unless the error can be read completely, so the listener gets either
    // the plug-in's own code and message or the general pair, not a mixture.
    long long code = internalErrorCode;
    std::string errorMessage = "Internal error";
    JsonRpcErrorInternalType internalType;
    Params data;
    bool readable = false;
    const Params error = objectMember(message, "error");
    if (!error.isNull() && error->has("code") && error->has("message")) {
        const Poco::Dynamic::Var codeValue = error->get("code");
        const Poco::Dynamic::Var messageValue = error->get("message");
        if (codeValue.isInteger() && messageValue.isString()) {
            const auto number = codeValue.convert<Poco::Int64>();
            // The code must fit 32 bits: 3000000000 is above 2147483647, so such an error counts
            // as unreadable and reaches the listener as internalErrorCode.
            if (number >= std::numeric_limits<std::int32_t>::min() &&
                number <= std::numeric_limits<std::int32_t>::max()) {
                code = number;
                errorMessage = messageValue.extract<std::string>();
                if (error->has("internal_type") && !error->isNull("internal_type")) {
                    // A text is taken as it is, and other values are converted to text, so a
                    // number 12 arrives as "12".
                    const Poco::Dynamic::Var type = error->get("internal_type");
                    internalType = JsonRpcErrorInternalType(type.isString() ? type.extract<std::string>()
                                                                            : type.convert<std::string>());
                }
                data = objectMember(*error, "data");
                readable = true;
            }
        }
    }
    if (!readable) {
        Logger::ChannelWarning(pluginRpcChannel, "<{}>: Unreadable error in the JSON-RPC response to id={}, method={}",
                               pluginDescription_, *id, context.methodName);
        internalType = JsonRpcErrorInternalType();
    }
    Logger::ChannelWarning(pluginRpcChannel, "<{}>: Received RPC error: id={}, method={}, errorCode={}({})",
                           pluginDescription_, *id, context.methodName, code, describeErrorCode(code));
    try {
        // Called for unreadable errors too, since the call is already out of pendingCalls_ and no
        // later sweep would end it.
        context.listener->responseError(code, internalType, JsonRpcErrorMessage(errorMessage), data);
    } catch (const std::exception& thrown) {
        Logger::ChannelError(pluginRpcChannel,
                             "<{}>: Exception '{}' thrown on generating failure response for RPC "
                             "call id {}",
                             pluginDescription_, context.sensitive ? std::string("(hidden)") : thrown.what(), *id);
    }
}

// Answers one request of the plug-in, at most once, from wherever the handler keeps it.
// logResponse and sensitive concern only the debug line of a success.
JsonRpcDispatcher::JsonRpcResponder::JsonRpcResponder(const std::shared_ptr<JsonRpcDispatcher>& dispatcher,
                                                      std::string id, bool logResponse, bool sensitive)
    : dispatcher_(dispatcher), id_(std::move(id)), logResponse_(logResponse), sensitive_(sensitive)
{
}

// Tests and marks in one step: the first call returns false and uses up the responder, later calls
// return true. It must therefore be called only when an answer is about to follow.
bool JsonRpcDispatcher::JsonRpcResponder::alreadyResponded()
{
    if (responded_) {
        Logger::ChannelInfo(pluginRpcChannel, "Responder id {} already responded", id_);
        return true;
    }
    responded_ = true;
    return false;
}

void JsonRpcDispatcher::JsonRpcResponder::responseSuccess(Poco::SharedPtr<Poco::JSON::Object> result)
{
    if (alreadyResponded()) {
        return;
    }
    // A dispatcher that is gone has no connection left to answer on, so the result is dropped.
    const auto dispatcher = dispatcher_.lock();
    if (!dispatcher) {
        return;
    }
    if (logResponse_) {
        if (Logger::IsDebugEnabled()) {
            Logger::ChannelDebug(pluginRpcChannel, "Sending RPC response: id={}, params={}", id_,
                                 formatRpcParams(result, sensitive_));
        }
    }
    Poco::JSON::Object answer;
    answer.set(JsonRpc::ID_FIELD, id_);
    answer.set(JsonRpc::VERSION_FIELD, JsonRpc::VERSION);
    // A null result is sent as an empty object, because an answer without a "result" member would
    // not be a valid success.
    answer.set(JsonRpc::RESULT_FIELD, result.isNull() ? Poco::JSON::Object::Ptr(new Poco::JSON::Object) : result);
    dispatcher->sendText(compactText(answer));
}

// The internal type is not sent; only code, message, id and, if present, data reach the plug-in.
void JsonRpcDispatcher::JsonRpcResponder::responseError(long long code, const JsonRpcErrorInternalType&,
                                                        const JsonRpcErrorMessage& message,
                                                        Poco::SharedPtr<Poco::JSON::Object> data)
{
    if (alreadyResponded()) {
        return;
    }
    const auto dispatcher = dispatcher_.lock();
    if (!dispatcher) {
        return;
    }
    dispatcher->sendText(errorAnswerText(code, message.str(), id_, data));
}

}  // namespace tolvan::plugin_platform::internals
