#include "content_system/internals/SecureUrlFetcher.h"

#include "content_system/ManifestRequests.h"
#include "content_system/ServerProblemError.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/ProductContentFile.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "http/FailureAtStop.h"
#include "http/HttpRequest.h"
#include "http/RequestSender.h"
#include "http/SynchronousRequest.h"
#include "service_library/Logger.h"
#include "json/TextBounds.h"

#include <Poco/JSON/Object.h>
#include <fmt/format.h>

namespace tolvan::content_system::internals {
namespace {

using service_library::Logger;

constexpr int secureUrlFetcherStatus = 200;

bool secureUrlFetcherIsRefusal(const fundamentals::Optional<http::HttpStatusCode>& status)
{
    if (!status) {
        return false;
    }
    switch (*status) {
    case http::HttpStatusCode::Forbidden:
    case http::HttpStatusCode::Found:
    case http::HttpStatusCode::MovedPermanently:
    case http::HttpStatusCode::TemporaryRedirect:
        return true;
    default:
        return false;
    }
}

std::string secureUrlFetcherStatusText(const fundamentals::Optional<http::HttpStatusCode>& status)
{
    return status ? std::to_string(static_cast<int>(*status)) : std::string("<NULL>");
}

}  // namespace

SecureUrlFetcher::SecureUrlFetcher(http::RequestSender& sender, const fundamentals::AbortSignal& abort,
                                   const fundamentals::PauseSignal& pause)
    : m_sender(sender), m_abort(abort), m_pause(pause)
{
}

Poco::JSON::Object::Ptr SecureUrlFetcher::fetchNewSecureUrl(std::uint8_t attempts, http::HttpRequest& request)
{
    for (std::uint8_t left = attempts;; --left) {
        Logger::ChannelInfo("InstallProductDebug", "Getting new secure URL for resource {}",
                            request.path.toStdString());
        http::HttpResponse response;
        const auto state = http::synchronous_request::makeRequest(m_sender, request, response,
                                                                  http::synchronous_request::RetryPolicy::ManyAttempts,
                                                                  m_abort, m_pause, fundamentals::stdChronoClock);
        if (m_abort) {
            return nullptr;
        }
        const bool answered = state == http::synchronous_request::RequestState::Ready;
        const auto status = answered ? response.statusCode : fundamentals::Optional<http::HttpStatusCode>();
        if (answered && status && *status == http::HttpStatusCode::Ok) {
            refuseAnswerBeyondBound(response, request.path.toStdString());
            try {
                Poco::Dynamic::Var parsed = json::parseBoundedText(response.content.toStdString(),
                                                                   json::answerTextBounds, "The secure link answer");
                if (parsed.type() == typeid(Poco::JSON::Object::Ptr)) {
                    if (auto object = parsed.extract<Poco::JSON::Object::Ptr>()) {
                        return object;
                    }
                }
            } catch (const std::exception&) {
            }
            throw ServerProblemError(fmt::format("Parsing secure link from URL {:uo} failed", request),
                                     secureUrlFetcherStatus);
        }
        if (answered && secureUrlFetcherIsRefusal(status)) {
            Logger::Error("Fetching secure link '{:uo}' forbidden", request);
            throw content_system_base::NotAuthorizedError(
                fmt::format("Access forbidden for fetching secure link {:uo}.", request));
        }
        if (m_abort) {
            return nullptr;
        }
        if (answered && !response.isSuccess()) {
            Logger::Error("Server error while trying to get access to URL {:uo}, response code {}", request,
                          secureUrlFetcherStatusText(status));
            throw ServerProblemError(
                fmt::format("Failed fetching secure url {:uo}. {}", request, secureUrlFetcherStatusText(status)),
                secureUrlFetcherStatus);
        }
        // Once the client's stop aborted every request no attempt brings an answer, and the
        // unanswered request is no failure of the service's.
        if (left <= 1 || (!answered && m_sender.hasAbortedAllRequests())) {
            http::logFailureUnlessTheStop(
                m_sender, fmt::format("code {}", secureUrlFetcherStatusText(status)),
                fmt::format("Attempt count exceeded while trying to fetch secure url {:uo}", request),
                fmt::format("The secure url {:uo} is not fetched", request));
            throw content_system_base::ConnectionProblemError(
                fmt::format("Access timed out for fetching secure url {:uo}", request));
        }
        Logger::Warning("Timeout while trying to fetch secure URL {:uo}. Attempts remaining: {}.", request,
                        static_cast<unsigned>(left));
    }
}

bool doesHttpResponseMeanExpiredSecureUrl(const fundamentals::Optional<http::HttpStatusCode>& status)
{
    return secureUrlFetcherIsRefusal(status);
}

bool requiresSecureUrl(const content_system_base::ProductContentFile& file)
{
    return dynamic_cast<const content_system_base::ExtraFile*>(&file) == nullptr;
}

bool shouldUseDiffPatchProvider(const content_system_base::ProductContentFile& file)
{
    if (dynamic_cast<const content_system_base::DiffPatchFile*>(&file) != nullptr) {
        return true;
    }
    const auto* container = dynamic_cast<const content_system_base::SmallFilesContainer*>(&file);
    return container != nullptr && container->containsDiffPatches();
}

bool operator==(const SecureUrlInfo& info, const SecureUrlQuery& query)
{
    return info.productId == query.productId && info.isDependency == query.isDependency;
}

void SecureUrlCache::addItem(const SecureUrlInfo& info)
{
    const std::lock_guard guard(m_mutex);
    const SecureUrlQuery query{info.productId, info.isDependency};
    for (const SecureUrlInfo& item : m_items) {
        if (item == query) {
            return;
        }
    }
    m_items.push_back(info);
}

void SecureUrlCache::removeItem(const SecureUrlInfo& info)
{
    const std::lock_guard guard(m_mutex);
    const SecureUrlQuery query{info.productId, info.isDependency};
    for (auto item = m_items.begin(); item != m_items.end(); ++item) {
        if (*item == query) {
            m_items.erase(item);
            return;
        }
    }
}

fundamentals::Optional<SecureUrlInfo> SecureUrlCache::findBinaryFileInCache(const SecureUrlQuery& query) const
{
    const std::lock_guard guard(m_mutex);
    for (const SecureUrlInfo& item : m_items) {
        if (item == query) {
            return item;
        }
    }
    return fundamentals::nullOpt;
}

std::string SecureUrlCache::dumpContents() const
{
    const std::lock_guard guard(m_mutex);
    std::string text = "{ ";
    for (const SecureUrlInfo& item : m_items) {
        text += "(" + item.productId.str() + ", " + item.first + ")";
        if (item.isDependency) {
            text += "(dep)";
        }
        text += " " + item.second + "; ";
        text += " -> " + item.first + "; ";
    }
    return text + " }";
}

}  // namespace tolvan::content_system::internals
