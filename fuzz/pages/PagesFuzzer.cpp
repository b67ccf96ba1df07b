// The readers of what pages send and what the client shows of its messages to them: the masked
// log copy of a message to a page, a page's call on its bridge (kind and payload), its report of
// draggable regions, the main page's desktop notification request and the notifications page's
// answers, the command name the browser manager logs, a plug-in's login pattern against an address,
// a frame's report of itself, the stored friends' sessions a page's start script carries, the
// redirect an own service answers to a request the client sends for a page, that answer's
// Access-Control-Allow-Origin and the cookies it sets, and an address of the client's mirrored
// schemes that a page asks for (resolved against a handed-over resource, or made up), and a
// request on the page-driving channel with what a page gives for its evaluation.

#include "support/FuzzEnvironment.h"
#include "support/FuzzInput.h"

#include "browser/ClientRenderDelegate.h"
#include "browser/TCefIPC.h"
#include "browser/internals/CefPluginAuthHandler.h"
#include "browser/internals/FrameRegistry.h"
#include "browser/internals/engine/BrowserHandle.h"
#include "browser/internals/engine/FrameReport.h"
#include "browser/internals/engine/PageChannel.h"
#include "browser/internals/engine/PageDriving.h"
#include "desktop_notifications/DesktopNotification.h"
#include "desktop_notifications/internals/DesktopNotificationsClient.h"
#include "desktop_notifications/internals/DesktopNotificationsRenderer.h"
#include "error_handling/TracedError.h"
#include "fundamentals/Language.h"
#include "ui/internals/BrowserManager.h"

#if TOLVAN_BROWSER_QTWEBENGINE
#include "browser/internals/qtwebengine/QtClientHeaderHops.h"
#include "browser/internals/qtwebengine/QtOwnServiceRequests.h"
#include "browser/internals/qtwebengine/QtProfileCookieJar.h"
#include "browser/internals/qtwebengine/QtServiceCors.h"
#include "browser/internals/qtwebengine/QtServiceExchange.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QNetworkCookie>
#include <QUrl>
#include <QWebEngineUrlRequestInfo>
#endif

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::fuzzing {
namespace {

// The whole payload is the text of the message; the log copy is the text itself or valid JSON.
void readPageMessageLog(std::string_view payload)
{
    const std::string text(payload);
    OnlyErrors<>::run("page-message-log", [&] {
        const std::optional<std::string> masked = browser::internals::maskedPageMessage(text);
        if (masked && *masked != text) {
            try {
                Poco::JSON::Parser().parse(*masked);
            } catch (const Poco::Exception& error) {
                failProperty("a masked copy is JSON", *masked + ": " + error.displayText());
            }
        }
        return true;
    });
}

// The kind, a line "--", then the payload: only the page's own kinds become messages, each with
// the payload unchanged at index 2.
void readPagePost(std::string_view payload)
{
    const std::vector<std::string> parts = splitDocuments(payload, 2);
    const std::string kind = parts.empty() ? std::string() : parts[0];
    const std::string text = parts.size() > 1 ? parts[1] : std::string();
    OnlyErrors<>::run("page-post", [&] {
        const auto message = browser::internals::engine::messageFromPage(9, kind, text);
        if (message) {
            if (kind != "documentReady" && kind != "messageClient") {
                failProperty("only the page's kinds", kind);
            }
            if (message->getString(2) != text || message->getString(1) != kind || message->getInt(0) != 9) {
                failProperty("the payload passes unchanged", text);
            }
        }
        return true;
    });
}

// A region report: at most the client's limit of regions, none of negative size.
void readDraggableRegions(std::string_view payload)
{
    const std::string text(payload);
    OnlyErrors<>::run("draggable-regions", [&] {
        const auto regions = browser::internals::engine::draggableRegionsFromPage(text);
        if (regions) {
            if (regions->size() > 1024) {
                failProperty("at most the limit of regions", std::to_string(regions->size()));
            }
            for (const auto& region : *regions) {
                if (region.width < 0 || region.height < 0) {
                    failProperty("no region of negative size", text);
                }
            }
        }
        return true;
    });
}

// The main page's card request: either the traced error of a malformed request, or a card whose
// message to the notifications page is JSON and carries the request's own id.
void readNotificationRequest(std::string_view payload)
{
    const std::string text(payload);
    OnlyErrors<>::run("notification-request", [&] {
        Poco::JSON::Object::Ptr request;
        try {
            request = Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
        } catch (const Poco::Exception&) {
            return true;
        } catch (const std::bad_cast&) {
            return true;
        }
        try {
            const desktop_notifications::NotificationFromFrontend card(request, nullptr);
            std::string id;
            const std::string message = desktop_notifications::addDesktopNotificationMessage(card, id);
            Poco::JSON::Parser().parse(message);
            if (id != card.notificationId()) {
                failProperty("the page's card keeps its id", id);
            }
        } catch (const error_handling::TracedError& error) {
            if (error.message().rfind("JSON malformed. Error: ", 0) != 0) {
                failProperty("a bad request is a malformed-JSON error", error.message());
            }
        }
        return true;
    });
}

// A page that takes every message.
class NotificationsFuzzPage : public browser::internals::engine::BrowserHandle {
public:
    int identifier() const override { return 5; }
    std::string mainFrameUrl() const override { return "file:///web/notifications.html"; }
    void reload() override {}
    void loadUrl(const std::string&) override {}
    void loadHtml(const std::string&, const std::string&) override {}
    void close() override {}
    bool sendProcessMessage(browser::internals::engine::ProcessId,
                            const browser::internals::engine::ProcessMessage&) override
    {
        return true;
    }
};

// One document per message of the notifications page, to a client showing the cards "0A" and "1B":
// nothing escapes the client, and a card hears at most one removal.
void readNotificationAnswers(std::string_view payload)
{
    const std::vector<std::string> lines = splitDocuments(payload, 16);
    OnlyErrors<>::run("notification-answers", [&] {
        namespace dn = desktop_notifications;
        const auto page = std::make_shared<NotificationsFuzzPage>();
        const auto renderer = std::make_shared<dn::internals::DesktopNotificationsRenderer>(
            dn::internals::DesktopNotificationsRenderer::Window{});
        dn::internals::DesktopNotificationsClient client(
            renderer,
            [&page](browser::internals::engine::Client& engineClient, const std::string&) {
                engineClient.OnAfterCreated(page);
                return page;
            },
            "file:///web/notifications.html", dn::DesktopNotificationsLocation::TopRight,
            fundamentals::language::Language("en-US"), 10);
        client.OnLoadingStateChange(page, false, false, false);
        dn::testing::resetGlobalDesktopNotificationId(0);
        int removals = 0;
        for (const char* name : {"A", "B"}) {
            client.addNotification(std::make_shared<dn::GameNotification>(
                dn::NotificationType::GameInstalled, name, "", Poco::JSON::Object(),
                [&removals](dn::Response r) { removals += r == dn::Response::Removed ? 1 : 0; }));
        }
        for (const std::string& line : lines) {
            const auto message = browser::internals::engine::messageFromPage(5, "messageClient", line);
            if (message) {
                client.OnProcessMessageReceived(page, browser::internals::engine::ProcessId::Renderer, *message);
            }
        }
        if (removals > 2) {
            failProperty("each card is removed once", std::to_string(removals));
        }
        return true;
    });
}

// A page text as the browser manager logs a message it cannot route: a command name taken from the
// text (never longer than it), or the fixed placeholder.
void readCommandNameForLog(std::string_view payload)
{
    const std::string text(payload);
    OnlyErrors<>::run("page-command-name", [&] {
        const std::string name = ui::internals::BrowserManager::commandNameForLog(text);
        if (name != "<not a page command>" && name.size() > text.size()) {
            failProperty("the name comes from the text", name);
        }
        return true;
    });
}

// A plug-in's login pattern, a line "--", then an address: a bad pattern is a TracedError, an
// address above 8 KiB never matches.
void readPluginLoginUrl(std::string_view payload)
{
    const std::vector<std::string> parts = splitDocuments(payload, 2);
    const std::string pattern = parts.empty() ? std::string() : parts[0];
    const std::string url = parts.size() > 1 ? parts[1] : std::string();
    OnlyErrors<error_handling::TracedError>::run("plugin-login-url", [&] {
        const fundamentals::SupportedPlatform platform("steam");
        const QRegularExpression compiled =
            browser::internals::CefPluginAuthHandler::compilePattern(platform, pattern, "end address");
        const bool matched = browser::internals::CefPluginAuthHandler::urlMatches(platform, compiled, url);
        if (matched && url.size() > browser::internals::CefPluginAuthHandler::longestMatchedUrl) {
            failProperty("a long address matches nothing", std::to_string(url.size()));
        }
        return true;
    });
}

// A frame's report: a token read is 1 to 64 letters and digits, and applying it twice to a
// registry changes nothing the second time but a child element's expectation.
void readFrameReport(std::string_view payload)
{
    const std::string text(payload);
    OnlyErrors<>::run("frame-report", [&] {
        const auto report = browser::internals::engine::frameReportFromPage(text);
        if (report) {
            if (report->token.empty() || report->token.size() > 64) {
                failProperty("a token of 1 to 64 characters", report->token);
            }
            browser::internals::FrameRegistry registry(5);
            registry.apply(*report);
            if (report->kind != browser::internals::engine::FrameReport::Kind::Child &&
                report->kind != browser::internals::engine::FrameReport::Kind::Gone && registry.apply(*report)) {
                failProperty("a second report changes nothing", text);
            }
        }
        return true;
    });
}

// The stored friends' sessions as the page's start data holds them: the init object of the script is
// JSON whatever the text, and text that is no JSON never reaches the script.
void readStartSessions(std::string_view payload)
{
    OnlyErrors<>::run("start-sessions", [&] {
        browser::InitialRendererInformation start;
        start.friendsRecentPlaySessions = std::string(payload);
        const std::string script = browser::ClientRenderDelegate(start).tolvanInitDataJs(browser::PageScriptValues());
        const std::string prefix = "window.tolvanInitData = ";
        const std::size_t end = script.rfind("};");
        if (script.rfind(prefix, 0) != 0 || end == std::string::npos) {
            failProperty("the script assigns one object", script);
        }
        try {
            const auto object = Poco::JSON::Parser()
                                    .parse(script.substr(prefix.size(), end + 1 - prefix.size()))
                                    .extract<Poco::JSON::Object::Ptr>();
            if (!object->has("friendsRecentPlaySessions")) {
                failProperty("the sessions member is there", script);
            }
        } catch (const Poco::Exception& error) {
            failProperty("the init object is JSON", error.displayText());
        }
        return true;
    });
}

#if TOLVAN_BROWSER_QTWEBENGINE
// A redirect's "Location" as an own service answers it to a request the client sends itself: what
// the target may have depends on its scheme and host alone, never on its fragment, and the token
// goes over "https" only.
void readServiceRedirect(std::string_view payload)
{
    const std::string text(payload);
    OnlyErrors<>::run("service-redirect", [&] {
        using Hops = browser::internals::qtwebengine::QtClientHeaderHops;
        const QUrl target = QUrl(QStringLiteral("https://127.0.0.1/asked"))
                                .resolved(QUrl::fromEncoded(QByteArray::fromStdString(text)));
        const Hops::Carried allowed = Hops::allowedAt(target);
        if (allowed == Hops::Carried::Token && target.scheme() != QStringLiteral("https")) {
            failProperty("the token only over https", text);
        }
        if (allowed != Hops::Carried::None && target.scheme() != QStringLiteral("https") &&
            target.scheme() != QStringLiteral("http")) {
            failProperty("headers only over http or https", text);
        }
        for (const char* fragment : {"", "top", "tolvan-client-token"}) {
            QUrl marked = target;
            marked.setFragment(QString::fromLatin1(fragment));
            if (Hops::allowedAt(marked) != allowed) {
                failProperty("the fragment decides nothing", text);
            }
        }
        return true;
    });
}

// An address a page asks at a mirrored scheme, as its text or resolved against a handed-over style
// sheet: it is decided as its original address, so the original keeps its host and port (the
// decision's inputs) and mirrors back to the same address; only "https" and "http" are mirrored.
void readMirroredAddress(std::string_view payload)
{
    const std::string text(payload);
    OnlyErrors<>::run("mirrored-address", [&] {
        using Own = browser::internals::qtwebengine::QtOwnServiceRequests;
        const QUrl asked = QUrl::fromEncoded(QByteArray::fromStdString(text));
        const QUrl resolved = QUrl(QStringLiteral("tolvan-https://127.0.0.1:8443/css/sheet.css")).resolved(asked);
        for (const QUrl& address : {asked, resolved}) {
            if (!Own::isOwnAddress(address)) {
                if (Own::originalOf(address).isValid()) {
                    failProperty("only a mirrored address has an original", text);
                }
                continue;
            }
            const QUrl original = Own::originalOf(address);
            if (original.scheme() != QStringLiteral("https") && original.scheme() != QStringLiteral("http")) {
                failProperty("a mirrored address stands for https or http", text);
            }
            if (original.host() != address.host() || original.port() != address.port()) {
                failProperty("the original keeps the host and port", text);
            }
            if (Own::mirrorOf(original) != address) {
                failProperty("the original mirrors back to the address", text);
            }
        }
        const QUrl mirrored = Own::mirrorOf(asked);
        if (mirrored.isValid() !=
            (asked.scheme() == QStringLiteral("https") || asked.scheme() == QStringLiteral("http"))) {
            failProperty("https and http only are mirrored", text);
        }
        if (mirrored.isValid() && Own::originalOf(mirrored) != asked) {
            failProperty("a mirrored address goes back to its original", text);
        }
        return true;
    });
}

// The asking document's origin, the address that answered, its Access-Control-Allow-Origin and its
// Access-Control-Allow-Credentials (none when left out), as four documents: a page reads an answer
// of another origin only when the service allowed its origin exactly with credentials (the client's
// requests carry them), never by "*", and the origin of an address is the one a document there has.
void readServiceAllowOrigin(std::string_view payload)
{
    const std::vector<std::string> parts = splitDocuments(payload, 4);
    const auto part = [&](std::size_t index) { return parts.size() > index ? parts[index] : std::string(); };
    OnlyErrors<>::run("service-allow-origin", [&] {
        using namespace browser::internals::qtwebengine;
        ServiceAnswerReading reading;
        reading.askerOrigin = QString::fromStdString(part(0));
        reading.answeredFrom = QUrl::fromEncoded(QByteArray::fromStdString(part(1)));
        reading.allowOrigin = QByteArray::fromStdString(part(2));
        if (parts.size() > 3) {
            reading.allowCredentials = QByteArray::fromStdString(part(3));
        }
        reading.readsAnswer = true;
        const QString answering = serviceOriginOf(reading.answeredFrom);
        if (!answering.isEmpty() && !answering.startsWith(reading.answeredFrom.scheme().toLower() + "://")) {
            failProperty("an origin is its address's scheme and host", part(1));
        }
        const QByteArray allowed = reading.allowOrigin->trimmed();
        const bool credentials = reading.allowCredentials && reading.allowCredentials->trimmed() == "true";
        const bool expected =
            (!reading.askerOrigin.isEmpty() && reading.askerOrigin == answering) ||
            (credentials && !reading.askerOrigin.isEmpty() && allowed == reading.askerOrigin.toUtf8());
        if (allowed == "*" && !(!reading.askerOrigin.isEmpty() && reading.askerOrigin == answering) &&
            serviceAnswerReadable(reading)) {
            failProperty("a credentialed answer of another origin is never read by \"*\"", std::string(payload));
        }
        if (serviceAnswerReadable(reading) != expected) {
            failProperty("read only as the service allows", std::string(payload));
        }
        reading.readsAnswer = false;
        if (!serviceAnswerReadable(reading)) {
            failProperty("an answer not read needs no allowance", std::string(payload));
        }
        return true;
    });
}

// A preflight's answer (its Access-Control-Allow-Origin and Access-Control-Allow-Headers), the
// page's headers ("Name: value" lines) and the answer's Access-Control-Allow-Credentials ("true"
// when left out), as four documents: the names a preflight asks about are lowercase, sorted and each
// once, never a header no page can write, and a preflight lets through only what it names, with
// credentials ("*" names no header).
void readServicePreflight(std::string_view payload)
{
    const std::vector<std::string> parts = splitDocuments(payload, 4);
    const auto part = [&](std::size_t index) { return parts.size() > index ? parts[index] : std::string(); };
    OnlyErrors<>::run("service-preflight", [&] {
        using namespace browser::internals::qtwebengine;
        QMap<QByteArray, QByteArray> headers;
        for (const QByteArray& line : QByteArray::fromStdString(part(2)).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0) {
                headers.insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
            }
        }
        const QList<QByteArray> unsafe = corsUnsafeHeaderNames(headers);
        for (qsizetype index = 0; index < unsafe.size(); ++index) {
            if (unsafe[index] != unsafe[index].toLower() || (index > 0 && !(unsafe[index - 1] < unsafe[index]))) {
                failProperty("the names asked about are lowercase, sorted and each once", part(2));
            }
            if (unsafe[index] == "user-agent" || unsafe[index] == "cookie" || unsafe[index].startsWith("sec-")) {
                failProperty("a header no page writes is never asked about", part(2));
            }
        }
        // A client hint the engine safelists, of its form, adds no name to ask about (while the
        // safelisted values stay within their bound together).
        qsizetype values = 0;
        for (const QByteArray& value : headers) {
            values += value.size();
        }
        QMap<QByteArray, QByteArray> hinted = headers;
        for (const auto& [name, value] :
             {std::pair{"DPR", "2"}, std::pair{"Width", "320"}, std::pair{"Save-Data", "on"}}) {
            hinted.insert(name, value);
        }
        const bool hintsAdded = hinted.size() == headers.size() + 3;
        if (hintsAdded && values < 512 && corsUnsafeHeaderNames(hinted) != unsafe) {
            failProperty("a safelisted client hint is never asked about", part(2));
        }
        CorsPreflightAnswer answer;
        answer.status = 204;
        answer.allowOrigin = QByteArray::fromStdString(part(0));
        answer.allowHeaders = QByteArray::fromStdString(part(1));
        answer.allowCredentials = parts.size() > 3 ? QByteArray::fromStdString(part(3)) : QByteArray("true");
        const QString asker = QStringLiteral("https://store.own.example");
        const bool allows = corsPreflightAllows(answer, asker, unsafe);
        if (allows && !corsOriginAllowed(answer.allowOrigin, answer.allowCredentials, asker)) {
            failProperty("a preflight that allows allows the origin with credentials", std::string(payload));
        }
        QList<QByteArray> named;
        for (const QByteArray& name : answer.allowHeaders.split(',')) {
            named.append(name.trimmed().toLower());
        }
        if (allows && std::any_of(unsafe.begin(), unsafe.end(),
                                  [&named](const QByteArray& name) { return !named.contains(name); })) {
            failProperty("every header only when named", std::string(payload));
        }
        answer.status = 302;
        if (corsPreflightAllows(answer, asker, unsafe)) {
            failProperty("a preflight that is no success allows nothing", std::string(payload));
        }
        return true;
    });
}

// A kind of request (its number), an answer's X-Content-Type-Options and Content-Type, and a
// Content-Length, as four documents: without nosniff every type is taken, under it a script only
// of a JavaScript type and a sheet only of "text/css"; a length is never negative.
void readServiceAnswerType(std::string_view payload)
{
    const std::vector<std::string> parts = splitDocuments(payload, 4);
    const auto part = [&](std::size_t index) { return parts.size() > index ? parts[index] : std::string(); };
    OnlyErrors<>::run("service-answer-type", [&] {
        using namespace browser::internals::qtwebengine;
        const auto kind = static_cast<QWebEngineUrlRequestInfo::ResourceType>(
            QByteArray::fromStdString(part(0)).trimmed().toInt() & 0xff);
        const QByteArray options = QByteArray::fromStdString(part(1));
        const QByteArray type = QByteArray::fromStdString(part(2));
        const bool allowed = serviceAnswerTypeAllowed(kind, options, type);
        const bool nosniff = options.split(',').front().trimmed().toLower() == "nosniff";
        if (!nosniff && !allowed) {
            failProperty("without nosniff every type is taken", std::string(payload));
        }
        const QByteArray lower = type.toLower();
        if (nosniff && allowed && kind == QWebEngineUrlRequestInfo::ResourceTypeScript && !lower.contains("script")) {
            failProperty("under nosniff a script has a JavaScript type", std::string(payload));
        }
        if (nosniff && allowed && kind == QWebEngineUrlRequestInfo::ResourceTypeStylesheet &&
            !lower.contains("text/css")) {
            failProperty("under nosniff a sheet is text/css", std::string(payload));
        }
        if (serviceAnswerLength(QByteArray::fromStdString(part(3))) < 0) {
            failProperty("a length is never negative", part(3));
        }
        return true;
    });
}

// The address that answered and a "Set-Cookie" value, as two documents: a cookie the client takes
// from it is the answering host's or a parent domain's of it, never another host's.
void readServiceSetCookie(std::string_view payload)
{
    const std::vector<std::string> parts = splitDocuments(payload, 2);
    const std::string address = parts.empty() ? std::string() : parts[0];
    const std::string line = parts.size() > 1 ? parts[1] : std::string();
    OnlyErrors<>::run("service-set-cookie", [&] {
        const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(address));
        const browser::internals::qtwebengine::QtProfileCookieJar jar(nullptr);
        for (const QNetworkCookie& cookie : QNetworkCookie::parseCookies(QByteArray::fromStdString(line))) {
            if (!jar.accepts(cookie, url)) {
                continue;
            }
            QNetworkCookie normalized = cookie;
            normalized.normalize(url);
            QString domain = normalized.domain();
            if (domain.startsWith(QLatin1Char('.'))) {
                domain = domain.mid(1);
            }
            const QString host = url.host();
            if (host.compare(domain, Qt::CaseInsensitive) != 0 &&
                !host.endsWith(QLatin1Char('.') + domain, Qt::CaseInsensitive)) {
                failProperty("a cookie of the answering host or its parent", address + " " + line);
            }
        }
        return true;
    });
}
#endif

// A line a program sends on the page-driving channel: a request the client takes names a page of 1
// to 4096 bytes and, to resize, a size within bounds; one it refuses says why.
void readPageDrivingRequest(std::string_view payload)
{
    const std::string line(payload);
    OnlyErrors<>::run("page-driving-request", [&] {
        namespace engine = browser::internals::engine;
        std::string why;
        const auto request = engine::pageDrivingRequestFromLine(line, why);
        if (!request) {
            if (why.empty()) {
                failProperty("a refusal says why", line);
            }
            return true;
        }
        if (request->page.empty() || request->page.size() > 4096) {
            failProperty("a request names a page of 1 to 4096 bytes", line);
        }
        if (request->action == engine::PageDrivingRequest::Action::Resize &&
            (request->width < 1 || request->width > 16384 || request->height < 1 || request->height > 16384)) {
            failProperty("a size within bounds", line);
        }
        return true;
    });
}

// What a page gave for an evaluation: the answer is one line, a JSON object that found the page
// and holds a value or an error text.
void readPageDrivingResult(std::string_view payload)
{
    const std::string result(payload);
    OnlyErrors<>::run("page-driving-result", [&] {
        const std::string answer = browser::internals::engine::pageDrivingEvaluated(result);
        if (answer.find('\n') != std::string::npos) {
            failProperty("an answer is one line", answer);
        }
        const auto object = Poco::JSON::Parser().parse(answer).extract<Poco::JSON::Object::Ptr>();
        if (!object->optValue<bool>("found", false) || object->has("value") == object->has("error")) {
            failProperty("the page found, with a value or an error", answer);
        }
        return true;
    });
}

const std::vector<FuzzReader>& pageReaders()
{
    static const std::vector<FuzzReader> readers = {
        {"page-message-log", readPageMessageLog},
        {"page-post", readPagePost},
        {"draggable-regions", readDraggableRegions},
        {"notification-request", readNotificationRequest},
        {"notification-answers", readNotificationAnswers},
        {"page-command-name", readCommandNameForLog},
        {"plugin-login-url", readPluginLoginUrl},
        {"frame-report", readFrameReport},
        {"start-sessions", readStartSessions},
        {"page-driving-request", readPageDrivingRequest},
        {"page-driving-result", readPageDrivingResult},
#if TOLVAN_BROWSER_QTWEBENGINE
        {"service-redirect", readServiceRedirect},
        {"mirrored-address", readMirroredAddress},
        {"service-allow-origin", readServiceAllowOrigin},
        {"service-set-cookie", readServiceSetCookie},
        {"service-answer-type", readServiceAnswerType},
        {"service-preflight", readServicePreflight},
#endif
    };
    return readers;
}

}  // namespace
}  // namespace tolvan::fuzzing

extern "C" int LLVMFuzzerInitialize(int*, char*** argv)
{
    tolvan::fuzzing::enterIsolatedEnvironment(*argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tolvan::fuzzing::runNamedReader(tolvan::fuzzing::pageReaders(), data, size);
    return 0;
}
