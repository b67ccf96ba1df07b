/*
 * Finds the store locale for a caller on another thread, which blocks until the answer or a
 * deadline. The cookie visit is queued to the manager's thread first; if it yields nothing in time
 * to spare, a request for the user data is queued there and its JSON answer is read. Each step
 * shares one promise between the queued work and the waiting caller's future. The caller gives up
 * its own reference before waiting, so work that is dropped or fails destroys the promise, whose
 * destructor answers with no locale.
 */
#include "browser/SimpleDownloadCefUrlRequestClient.h"
#include "browser/TCefIPC.h"
#include "error_handling/TracedError.h"
#include "fundamentals/StringAlgorithms.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/Logger.h"
#include "ui/internals/BrowserManager.h"
#include "ui/internals/StoreLocaleCookieVisit.h"
#include "ui/internals/StoreLocaleNetwork.h"
#include "json/TextBounds.h"

#include <Poco/JSON/Object.h>
#include <QMetaObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <fmt/format.h>

#include <future>

namespace tolvan::ui::internals {

namespace {

using service_library::Logger;
// Collects the user-data answer and reads the locale from it. The body holds account data: only
// its length is ever logged.
class StoreLocaleRequestClient : public browser::SimpleDownloadCefUrlRequestClient {
public:
    explicit StoreLocaleRequestClient(std::shared_ptr<StoreLocalePromise> promise) : m_promise(std::move(promise)) {}

    // The failure paths only log and leave the promise unset. The waiting caller gets its empty
    // answer when this client, and with it the promise, is destroyed after the reply.
    void OnRequestComplete(QNetworkReply& reply) override
    {
        if (reply.error() != QNetworkReply::NoError) {
            Logger::Error("User data request failed. Error code: {}. Response content: <{} bytes>",
                          static_cast<int>(reply.error()), m_downloadedData.size());
            return;
        }
        Logger::ChannelInfo(browser::browserChannel, "User data request succeeded.");
        Logger::ChannelDebug(browser::browserChannel, "User data response content: <{} bytes>",
                             m_downloadedData.size());
        Poco::JSON::Object::Ptr object;
        // Text that is not valid JSON and valid JSON that is not an object, such as an array, both
        // throw here and leave the pointer null, so one check below handles the two.
        try {
            object = json::parseBoundedText(m_downloadedData, json::answerTextBounds, "The store's locale answer")
                         .extract<Poco::JSON::Object::Ptr>();
        } catch (const std::exception&) {
        }
        if (!object) {
            Logger::Error("User data response failed to be parsed as a JSON object: <{} bytes>",
                          m_downloadedData.size());
            return;
        }
        try {
            const std::string country = storeLocaleText(*object, "country", "User data");
            // Poco returns a null pointer when the member is missing or is not an object, hence
            // the test before it is used.
            const Poco::JSON::Object::Ptr currency = object->getObject("selectedCurrency");
            if (!currency) {
                throw error_handling::TracedError("User data: no object 'selectedCurrency'.");
            }
            const std::string code = storeLocaleText(*currency, "code", "Selected currency");
            Logger::Info("Store locale was successfully extracted from user data: country '{}', currency '{}'.",
                         country, code);
            // Reached only when both texts were read, so a country without a currency is never
            // given as an answer.
            m_promise->set(
                website_data::StoreLocale{website_data::CountryCode(country), website_data::CurrencyCode(code)});
        } catch (const std::exception& error) {
            Logger::Error("Failed to retrieve store locale from user data response: {}",
                          error_handling::shortErrorMessage(error));
        }
    }

private:
    // Throws unless the member exists and is a string; the caller's catch logs it. The type test
    // matters because Poco's getValue would convert a number to text instead of refusing it.
    static std::string storeLocaleText(const Poco::JSON::Object& object, const std::string& name,
                                       const std::string& context)
    {
        if (!object.has(name) || !object.get(name).isString()) {
            throw error_handling::TracedError(fmt::format("{}: no text '{}'.", context, name));
        }
        return object.getValue<std::string>(name);
    }

    std::shared_ptr<StoreLocalePromise> m_promise;
};

// Gives an empty result on timeout or failure, so callers need no exception handling. After a
// timeout the queued work may still set the promise, which does no harm: the shared state just has
// no reader any more.
StoreLocaleResult waitForStoreLocale(std::future<StoreLocaleResult>& future,
                                     std::chrono::steady_clock::time_point deadline)
{
    if (future.wait_until(deadline) != std::future_status::ready) {
        Logger::Warning("Store locale was not known within 10 s.");
        return fundamentals::nullOpt;
    }
    try {
        return future.get();
    } catch (const std::future_error& error) {
        // A broken promise means that the work ended without an answer; it counts as a plain
        // missing locale and is not logged.
        if (error.code() != std::future_errc::broken_promise) {
            Logger::Error("Future error while retrieving fetching store locale: {}", error.what());
        }
    } catch (const std::exception& error) {
        Logger::Error("Failed to fetch the store locale: {}", error.what());
    }
    return fundamentals::nullOpt;
}

}  // namespace

fundamentals::Optional<website_data::StoreLocale> BrowserManager::storeLocale() const
{
    // The queued call below runs in this thread's event loop. Waiting here would block that loop,
    // so the answer could not come before the deadline.
    if (QThread::currentThread() == thread()) {
        Logger::Error("The store locale was asked for on the main thread, which must answer it; none is given.");
        return fundamentals::nullOpt;
    }
    const auto deadline = std::chrono::steady_clock::now() + m_storeLocaleWait;
    auto promise = std::make_shared<StoreLocalePromise>();
    std::future<StoreLocaleResult> future = promise->future();
    // The queued call works from this copy and does not touch the manager's members.
    const StoreCookieSource cookies = m_storeCookies;
    // Qt drops a queued call when its target object is destroyed first. The lambda's promise then
    // goes with it and the wait ends early with no locale. The const_cast is needed because
    // invokeMethod takes a non-const object.
    QMetaObject::invokeMethod(
        const_cast<BrowserManager*>(this),
        [promise, cookies]() mutable {
            visitStoreLocaleCookies(cookies ? cookies() : std::vector<http::Cookie>(), std::move(promise));
        },
        Qt::QueuedConnection);
    // Leaves the queued call as the sole owner. If this reference stayed, a dropped call would not
    // destroy the promise and the caller would wait until the deadline.
    promise.reset();
    if (StoreLocaleResult fromCookie = waitForStoreLocale(future, deadline)) {
        return fromCookie;
    }
    // Tells a cookie that gave nothing from a visit that ran out of time; only the former goes on
    // to the request. The request sets a new deadline of its own: with a wait of 10 s, a cookie
    // step that fails after 1 s can lead to about 11 s in total.
    if (std::chrono::steady_clock::now() >= deadline) {
        return fundamentals::nullOpt;
    }
    Logger::Warning("Failed to retrieve store locale from the cookie. Requesting user data.");
    return fetchStoreLocaleFromUserData();
}

fundamentals::Optional<website_data::StoreLocale> BrowserManager::fetchStoreLocaleFromUserData() const
{
    if (QThread::currentThread() == thread()) {
        Logger::Error("The store locale was asked for on the main thread, which must answer it; none is given.");
        return fundamentals::nullOpt;
    }
    const auto deadline = std::chrono::steady_clock::now() + m_storeLocaleWait;
    auto promise = std::make_shared<StoreLocalePromise>();
    std::future<StoreLocaleResult> future = promise->future();
    const std::string url =
        fmt::format("{}/userData.json", preferences::ConfigurationProvider::instance().embedHost(true));
    const StoreCookieSource cookies = m_storeCookies;
    QPointer<const BrowserManager> self(this);
    QMetaObject::invokeMethod(
        const_cast<BrowserManager*>(this),
        [self, promise, url, cookies]() mutable {
            // Returning drops the promise, so the caller gets an empty answer at once.
            if (!self) {
                return;
            }
            // Created on first use inside the queued call, because a QNetworkAccessManager must be
            // used from the thread it belongs to, which is the manager's own.
            if (!self->m_storeLocaleNetwork) {
                self->m_storeLocaleNetwork = std::make_unique<StoreLocaleNetwork>();
            }
            QNetworkRequest request(QUrl(QString::fromStdString(url)));
            // The store's own cookies go with it, as stored credentials.
            std::string cookieHeader;
            // Joins the cookies as "a=1; b=2". Without a cookie source the list is empty, and no
            // Cookie header is set below.
            for (const http::Cookie& cookie : cookies ? cookies() : std::vector<http::Cookie>()) {
                cookieHeader += (cookieHeader.empty() ? "" : "; ") + cookie.name + "=" + cookie.value;
            }
            if (!cookieHeader.empty()) {
                request.setRawHeader("Cookie", QByteArray::fromStdString(cookieHeader));
            }
            QNetworkReply* reply = self->m_storeLocaleNetwork->manager.get(request);
            auto client = std::make_shared<StoreLocaleRequestClient>(std::move(promise));
            client->attach(*reply);
            // The client lives as long as the reply; the reply goes once it has finished.
            QObject::connect(reply, &QObject::destroyed, [client] {});
            // deleteLater waits for the event loop, so other handlers of finished can still read
            // the reply. Its destruction then releases the client held by the connection above.
            QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        },
        Qt::QueuedConnection);
    promise.reset();
    return waitForStoreLocale(future, deadline);
}

}  // namespace tolvan::ui::internals
