/*
 * Carries one request from its creation to its outcome and turns failures into the error types a
 * listener gets. Filling and redirecting change the request and then render both URLs again, so
 * that logs name the current address. A Qt error code is classified by
 * determineListenerErrorType(), an exception by handleResponseException(); both look up a table
 * whose entries may depend on whether processing is still active. The context has no lock of its
 * own, so its users must not change it concurrently.
 */
#include "http/internals/RequestContext.h"

#include "fundamentals/OptionalFormatter.h"
#include "http/LogChannels.h"
#include "service_library/Logger.h"

#include <QNetworkReply>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <fmt/format.h>

#include <functional>
#include <map>
#include <typeindex>

namespace tolvan::http::internals {
namespace {

using service_library::Logger;
using ErrorType = ResponseListener::ErrorType;
using Classifier = std::function<ErrorType(bool)>;

// Built on first use, which C++ makes thread-safe for a local static, and constant afterwards, so
// workers read it without a lock. The keys are exact types: a class derived from std::exception
// does not match the std::exception entry.
const std::map<std::type_index, Classifier>& responseErrorTypes()
{
    static const std::map<std::type_index, Classifier> table = {
        {std::type_index(typeid(HttpResponseError)), [](bool) { return ErrorType::BrokenDueToPauseOrAbort; }},
        {std::type_index(typeid(std::exception)),
         [](bool active) { return active ? ErrorType::Other : ErrorType::BrokenDueToPauseOrAbort; }},
    };
    return table;
}

ErrorType classifyByType(const std::type_index& type, bool processingActive)
{
    const auto& table = responseErrorTypes();
    const auto found = table.find(type);
    if (found == table.end()) {
        Logger::Critical("Failed to find response error mapping.");
        return ErrorType::Other;
    }
    return found->second(processingActive);
}

// An HttpResponseError is judged by the first of its root types, or by its own entry when it has
// none; that last case skips the traffic log. Any other exception is looked up as std::exception,
// whatever its real class, so it gives Other while processing is active and
// BrokenDueToPauseOrAbort once it has stopped.
ErrorType classifyException(const std::exception& exception, bool processingActive)
{
    if (const auto* responseError = dynamic_cast<const HttpResponseError*>(&exception)) {
        if (responseError->rootTypes().empty()) {
            return classifyByType(std::type_index(typeid(HttpResponseError)), processingActive);
        }
        Logger::ChannelError(httpTrafficChannel, "An error occurred during request processing. {}", exception.what());
        return classifyByType(responseError->rootTypes().front(), processingActive);
    }
    Logger::ChannelError(httpTrafficChannel, "An error occurred during request processing. {}", exception.what());
    return classifyByType(std::type_index(typeid(std::exception)), processingActive);
}

// Keyed by Qt's error code. A code without an entry is logged as critical by
// determineListenerErrorType() and reported as Other.
const std::map<int, Classifier>& networkErrorTypes()
{
    static const std::map<int, Classifier> table = {
        {QNetworkReply::ConnectionRefusedError, [](bool) { return ErrorType::ServerProblemError; }},
        {QNetworkReply::RemoteHostClosedError,
         [](bool active) { return active ? ErrorType::BrokenDueToPauseOrAbort : ErrorType::Other; }},
        {QNetworkReply::HostNotFoundError, [](bool) { return ErrorType::HostNotFound; }},
        {QNetworkReply::TimeoutError, [](bool) { return ErrorType::Timeout; }},
        {QNetworkReply::OperationCanceledError, [](bool) { return ErrorType::BrokenDueToPauseOrAbort; }},
        {QNetworkReply::SslHandshakeFailedError, [](bool) { return ErrorType::ServerProblemError; }},
        {QNetworkReply::TemporaryNetworkFailureError, [](bool) { return ErrorType::ConnectionProblemError; }},
        {QNetworkReply::NetworkSessionFailedError,
         [](bool active) { return active ? ErrorType::BrokenDueToPauseOrAbort : ErrorType::ConnectionProblemError; }},
        {QNetworkReply::BackgroundRequestNotAllowedError, [](bool) { return ErrorType::Other; }},
        {QNetworkReply::TooManyRedirectsError, [](bool) { return ErrorType::Other; }},
        {QNetworkReply::InsecureRedirectError, [](bool) { return ErrorType::Other; }},
        {QNetworkReply::UnknownNetworkError, [](bool) { return ErrorType::Other; }},
    };
    return table;
}

}  // namespace

RequestContext::RequestContext()
    : request(HttpRequest::AuthenticationMethod::NoAuthentication, HttpRequest::Type::Normal,
              HttpRequest::Priority::Medium)
{
}

RequestContext::RequestContext(HttpRequest request, std::shared_ptr<ResponseListener> listener, std::string fullUrl)
    : request(std::move(request)), listener(std::move(listener)), fullUrl(std::move(fullUrl))
{
    // The parameters were moved from above and hide the members of the same name, so the body must
    // read through this->.
    requestId = this->request.requestId();
    logUrl = fmt::format("{:uo}", this->request);
    // Starts with an entry that has the URL's hash but no tag yet. The hash is taken here once:
    // updateUrls() does not renew it, so after a redirect an answer is still stored under the hash
    // this entry holds.
    eTag.emplace(etags_caching::shouldHashUrl, this->fullUrl, std::string(), QByteArray(),
                 std::chrono::system_clock::now());
}

RequestContext RequestContext::create(const HttpRequest& request, std::shared_ptr<ResponseListener> listener)
{
    std::string fullUrl = fmt::format("{:u}", request);
    return RequestContext(request, std::move(listener), std::move(fullUrl));
}

void RequestContext::markStarted()
{
    startTime = std::chrono::steady_clock::now();
}

HttpRequest::FillResult RequestContext::fillRequest()
{
    const HttpRequest::FillResult result = request.fillRequest();
    // Every result but NoFiller renders the URLs again, a failed fill included, since the filler
    // may have changed the request before it ended.
    if (result != HttpRequest::FillResult::NoFiller) {
        updateUrls();
    }
    return result;
}

void RequestContext::updateUrls()
{
    fullUrl = fmt::format("{:u}", request);
    logUrl = fmt::format("{:uo}", request);
}

void RequestContext::replaceRequestHeader(const std::string& name, const std::string& value)
{
    request.headers.replace(name, value);
}

// Replaces the address only; the headers stay as they are. A caller that must not send the user's
// token to the new origin removes it itself, as onReplyReady() does.
void RequestContext::redirected(const QUrl& url)
{
    ExplodedUrl exploded = explodeUrl(url);
    request.endpoint = std::move(exploded.endpoint);
    request.path = std::move(exploded.path);
    request.query = std::move(exploded.query);
    updateUrls();
}

void RequestContext::setResponseContent(QByteArray body, const HttpStatusCode& status)
{
    response.content = std::move(body);
    response.statusCode = status;
}

void RequestContext::addResponseHeader(std::string name, std::string value)
{
    response.headers.emplace(std::move(name), std::move(value));
}

// Keeps the context's entry and the request's tag in step: when the server answers 304, the body
// is taken from this entry, so it must belong to the tag that was sent.
void RequestContext::setETag(const etags_caching::ETag& value)
{
    eTag = value;
    request.setETag(value.eTag());
}

std::int64_t RequestContext::elapsedMilliseconds() const
{
    const auto start = startTime.hasValue() ? *startTime : std::chrono::steady_clock::time_point{};
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The response, the error, the URLs and the start time do not count here, and listeners are
// compared by pointer.
bool operator==(const RequestContext& left, const RequestContext& right)
{
    if (!(left.request == right.request) || left.listener != right.listener) {
        return false;
    }
    // Settles the case of one missing ETag first, so that the last line dereferences either both
    // or none.
    if (left.eTag.hasValue() != right.eTag.hasValue()) {
        return false;
    }
    return !left.eTag.hasValue() || *left.eTag == *right.eTag;
}

void handleResponseException(RequestContext& context, const std::exception& exception, bool processingActive)
{
    ErrorType type = ErrorType::Other;
    // A failure while classifying must not escape, as callers are already handling an exception;
    // the type then stays Other.
    try {
        type = classifyException(exception, processingActive);
    } catch (...) {
        Logger::Critical("Failed to find response error mapping.");
    }
    if (context.error.hasValue()) {
        Logger::Error("Context error already set. Exception error is {}.", type);
    } else {
        context.error = type;
    }
    // The error stored first decides the log below, not the new one: with Timeout stored, a later
    // exception classified as Other is still logged as Timeout. Once processing has stopped, only
    // BrokenDueToPauseOrAbort is logged here.
    const ErrorType result = *context.error;
    if (result == ErrorType::BrokenDueToPauseOrAbort) {
        Logger::Info("Network exception occurred while aborting/pausing a request (requestId: {}), url: {}, after: {} "
                     "ms. {}",
                     context.requestId, context.logUrl, context.elapsedMilliseconds(), exception.what());
    } else if (processingActive) {
        Logger::Error("An error occurred, {}, while performing request (requestId: {}) for URL '{}' after {} ms. {}",
                      result, context.requestId, context.logUrl, context.elapsedMilliseconds(), exception.what());
    }
}

ErrorType determineListenerErrorType(int networkError, bool processingActive)
{
    const auto& table = networkErrorTypes();
    const auto found = table.find(networkError);
    if (found == table.end()) {
        Logger::Critical("Failed to find the mapping of a Qt error number {} to a response error type.", networkError);
        return ErrorType::Other;
    }
    return found->second(processingActive);
}

std::string maskedReplyErrorText(const QString& text, const QUrl& replyUrl, const std::string& maskedUrl)
{
    const QString shown = QString::fromStdString(maskedUrl);
    QString masked = text;
    if (!replyUrl.isEmpty()) {
        // The text may hold the address in any of these encodings, and a form left out would not
        // be found as a whole. This runs before the split, because a decoded form can contain
        // spaces.
        for (const QString& form : {replyUrl.toString(), replyUrl.toString(QUrl::FullyEncoded),
                                    replyUrl.toDisplayString(), QString::fromUtf8(replyUrl.toEncoded())}) {
            // Replacing an empty string would insert the masked URL between all characters.
            if (!form.isEmpty()) {
                masked.replace(form, shown);
            }
        }
    }
    QStringList words = masked.split(QLatin1Char(' '));
    for (QString& word : words) {
        // The masked URL itself is kept whole. Any other word with a scheme loses user info, path,
        // query and fragment but keeps its port, and one that QUrl cannot parse becomes empty.
        if (word.contains(QStringLiteral("://")) && word != shown) {
            word = QUrl(word)
                       .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                       .toString();
        }
    }
    return words.join(QLatin1Char(' ')).toStdString();
}

}  // namespace tolvan::http::internals
