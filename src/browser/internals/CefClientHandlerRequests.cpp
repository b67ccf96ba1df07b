// The client handler's request filter: which requests of the client's browsers may go out, and
// the headers of those to the client's own services.

#include "backend_apis/LibraryCertificateStorage.h"
#include "browser/PageResource.h"
#include "browser/internals/CefClientHandler.h"
#include "browser/internals/CefRequestHeaderMutator.h"
#include "browser/internals/MaskedUrl.h"
#include "browser/internals/OwnFrames.h"
#include "browser/internals/RequestClassification.h"
#include "frontend_communication/FrameLoadEventData.h"
#include "http/LogChannels.h"
#include "http/RequestSender.h"
#include "preferences/ConfigMaps.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/Logger.h"

#include <Poco/Exception.h>
#include <Poco/String.h>
#include <Poco/URI.h>

namespace tolvan::browser::internals {

using service_library::Logger;

namespace {

constexpr std::string_view requestsChannel = "CefRequests";

bool requestStartsWithIgnoringCase(const std::string& text, const std::string& prefix)
{
    return !prefix.empty() && text.size() >= prefix.size() &&
           Poco::icompare(text.substr(0, prefix.size()), prefix) == 0;
}

void logSentWithoutToken(const LazyMaskedUrl& masked)
{
    if (Logger::IsChannelEnabled(http::securityChannel)) {
        Logger::ChannelInfo(http::securityChannel, "URL '{}' will be sent without access token.", masked);
    }
}

// The certificate of a game claim of the library service: the parsed address's scheme and host
// are compared, never a prefix of its text.
void attachGameCertificate(engine::ResourceRequest& request, const Poco::URI& uri)
{
    if (request.method != "POST" || request.url.find("/claims") == std::string::npos || uri.getScheme() != "https") {
        return;
    }
    const std::string libraryHost = preferences::ConfigurationProvider::instance().libraryHost(false);
    const std::string& host = uri.getHost();
    const std::string port = ":" + std::to_string(uri.getPort());
    const bool sameHost = libraryHost.size() == host.size() && Poco::icompare(libraryHost, host) == 0;
    const bool sameHostAndPort = libraryHost.size() == host.size() + port.size() &&
                                 Poco::icompare(libraryHost, 0, host.size(), host) == 0 &&
                                 libraryHost.compare(host.size(), port.size(), port) == 0;
    if (libraryHost.empty() || (!sameHost && !sameHostAndPort)) {
        return;
    }
    const GameClaimParts claim = gameClaimPartsOf(request.url);
    std::optional<std::string> certificate;
    if (!claim.releaseKey.empty()) {
        const auto stored = backend_apis::LibraryCertificateStorage::Instance().certificate(
            claim.userId, fundamentals::GameReleaseKey(claim.releaseKey));
        if (stored) {
            certificate = *stored;
        }
    }
    if (!certificate) {
        Logger::Warning("Game claim request: certificate for game '{}' and user '{}' couldn't be found.",
                        claim.releaseKey, claim.userId);
        return;
    }
    request.headers.emplace("X-QOV-Game-Certificate", *certificate);
}

}  // namespace

engine::ResourceLoadResult CefClientHandler::OnBeforeResourceLoad(engine::BrowserPtr browser,
                                                                  const std::optional<engine::FrameInfo>& frame,
                                                                  engine::ResourceRequest& request)
{
    // Masked only for a line that is written: most requests write none.
    const LazyMaskedUrl masked{request.url};
    // Parsed once for every rule below.
    std::optional<Poco::URI> parsed;
    try {
        parsed.emplace(request.url);
    } catch (const Poco::Exception&) {
        parsed.reset();
    }
    if (m_asleepQuery()) {
        Logger::Debug("Cancelled request URL: '{}', because machine is asleep.", masked);
        return engine::ResourceLoadResult::Cancel;
    }
    Logger::ChannelInfo(requestsChannel, "About to load a resource from URL: '{}'.", masked);
    AttachReferrer(request);
    if (!frame || !browser) {
        Logger::Warning("Missing frame or browser in resource load: '{}'.", masked);
        return engine::ResourceLoadResult::Continue;
    }
    if (!parsed || !isSupportedProtocol(*parsed)) {
        Logger::Warning("PageLoad blocked for request, {}, as it uses an unsupported protocol.", masked);
        return engine::ResourceLoadResult::Cancel;
    }
    const Poco::URI& uri = *parsed;
    // The client's file pages may read their own folder's files, never the rest of the disk.
    if (uri.getScheme() == "file" && !page_resource::isInWebResDirectory(request.url)) {
        Logger::Warning("PageLoad blocked for URL, {}, as it is a local file outside the client's pages.", masked);
        return engine::ResourceLoadResult::Cancel;
    }
    const bool popup = browser->isPopup();
    const bool ownDomain = isQovDomain(uri);
    // A frame that would replace the whole page: checked before the outside-address rule, which
    // refuses every web address as a main-frame document and so would never let such an address
    // reach the user's browser.
    if (!popup && !frame->isMain && request.type == engine::ResourceType::MainFrame) {
        const std::string url = uri.toString();
        const std::string mainPage = page_resource::mainPageUrl();
        if (Poco::icompare(url, mainPage) != 0) {
            return protectTopFrame(*frame, url, maskedUrl(request.url));
        }
    } else if (!popup && !isRequestAllowed(request, uri, ownDomain)) {
        // A frame whose name the page has not told yet may be one of the client's own, unless an
        // outside document started its navigation: the engine lets a document navigate only frames
        // of its own or of its origin, and the client's own frames are neither, so its frame is one
        // of the outside document's, whatever the page told first.
        const bool ofAnOutsideDocument = request.type == engine::ResourceType::SubFrame && !request.initiator.empty() &&
                                         !isTrustedDocument(request.initiator);
        if ((!frame->nameKnown && !ofAnOutsideDocument) || isQovFrame(frame->name)) {
            Logger::Warning("PageLoad blocked for URL, {}, as it was classified as external domain.", masked);
            return engine::ResourceLoadResult::Cancel;
        }
        return engine::ResourceLoadResult::Continue;
    }
    // The client's headers (the token, the language cookie, the extra headers, the game certificates)
    // go only with requests of the client's own documents or of navigations the client started
    // itself, and never from a pop-up showing outside content. Any other document's request to an
    // own service goes as the engine sends it, where the service's own CORS answer decides what the
    // document may read.
    return mutateHeaders(uri, ownDomain, isOfOwnDocument(*browser, request), request);
}

bool CefClientHandler::isOfOwnDocument(const engine::BrowserHandle& browser, const engine::ResourceRequest& request)
{
    // Whether a request is of the client's own documents, which may have its headers (the kind of
    // request, https, a redirect hop and the token's validity decide further in mutateHeaders). "Own"
    // is a client page or an https document of an own host (isTrustedDocument). A pop-up's top
    // document is told by the window's address the engine gives with the request (its first party),
    // never by the main frame's address the main thread knows: that one it learns of a new document
    // at the navigation's commit, by a signal handled after the engine may already have asked about
    // the new document's first requests (on a busy machine an own page's own request met the
    // outside page it replaced). While a load the client started in a pop-up is pending, the engine
    // gives that load's address already, so an own frame of the outside page still shown is taken
    // as of an own top document until the load commits, as it was by the main frame's address.
    //
    // | the request                                               | of an own document         |
    // | --------------------------------------------------------- | -------------------------- |
    // | a main frame's load the client started itself             | yes                        |
    // | of a document that is not own (its initiator), or of none | no                         |
    // | of a window that is no pop-up (its main frame loads the   | yes                        |
    // | client's pages only), its document own                    |                            |
    // | of a pop-up, its document own, its first party own        | yes, whatever the main     |
    // |                                                           | frame's address says       |
    // | of a pop-up, its first party not own (an outside page, an | no, whatever the main      |
    // | own page over http, an opaque origin): an own frame in an | frame's address says       |
    // | outside page, an old own document's request once the      |                            |
    // | pop-up went outside                                       |                            |
    // | of a pop-up, its document own, no first party told        | only when the main frame's |
    // |                                                           | address is own, never more |
    // | anything else                                             | no                         |
    if (request.clientStarted) {
        return true;
    }
    if (!isTrustedDocument(request.initiator)) {
        return false;
    }
    if (!browser.isPopup()) {
        return true;
    }
    if (!request.firstParty.empty()) {
        return isTrustedDocument(request.firstParty);
    }
    return isTrustedDocument(browser.mainFrameUrl());
}

engine::ResourceLoadResult CefClientHandler::protectTopFrame(const engine::FrameInfo& frame, const std::string& url,
                                                             const std::string& masked)
{
    Logger::Warning("Main frame domain URL does not match, given: '{}', should be: '{}'", masked,
                    maskedUrl(page_resource::mainPageUrl()));
    if (Poco::URI(url).getScheme() == "file") {
        Logger::Warning("PageLoad for URL, {}, blocked, as it would overwrite top frame URL.", masked);
        return engine::ResourceLoadResult::Cancel;
    }
    Logger::Info("PageLoad for URL, {}, forwarded to external browser, as it would overwrite top frame URL.", masked);
    if (!m_openExternally(url)) {
        Logger::Warning("Failed opening URL: {}", masked);
        return engine::ResourceLoadResult::Cancel;
    }
    notifyOnFrameLoadEvent(frontend_communication::FrameLoadEventData(
        frontend_communication::FrameLoadEvent::LoadExternally, frame.identifier, frame.name, url, 0, std::string()));
    return engine::ResourceLoadResult::Cancel;
}

engine::ResourceLoadResult CefClientHandler::mutateHeaders(const Poco::URI& uri, bool ownDomain, bool ownDocument,
                                                           engine::ResourceRequest& request)
{
    const LazyMaskedUrl masked{request.url};
    // A cancelled request is cancelled before any header is changed: the headers are changed in place.
    engine::HeaderMap& headers = request.headers;
    // Each line says what the request carries when it leaves.
    const bool clientHeaders = ownDocument && request.clientHeadersSent && !request.redirectHop;
    if (!shouldAttachAccessToken(uri, ownDomain)) {
        logSentWithoutToken(masked);
    } else if (request.redirectHop) {
        Logger::ChannelInfo(http::securityChannel,
                            "URL '{}' is a redirect: it goes with the headers of the request it came from, which "
                            "the client cannot change.",
                            masked);
    } else if (!ownDocument) {
        Logger::ChannelInfo(http::securityChannel,
                            "URL '{}' will be sent without access token: its request is not of the client's own "
                            "pages.",
                            masked);
    } else if (!request.clientHeadersSent) {
        // A request of the client's own document that the engine would send with them (a POST of a
        // script, a worker's script, a media stream), whose redirects it would follow unseen, one of
        // a kind a style sheet or an answer of anybody's may name (an image, a font, a sheet, a
        // script, a module, a prefetch), or one that may be a hop of a chain another origin chose
        // (its address names a fragment).
        Logger::ChannelInfo(http::securityChannel,
                            "URL '{}' will be sent without access token: the client's headers cannot go with "
                            "this request.",
                            masked);
    } else {
        if (uri.getScheme() != "https") {
            logSentWithoutToken(masked);
        } else if (m_signedInState.isAccessTokenValid()) {
            CefRequestHeaderMutator::AttachAccessToken(headers, masked, m_signedInState.accessToken());
        } else if (requestStartsWithIgnoringCase(
                       uri.toString(), preferences::ConfigurationProvider::instance().externalUsersHost(true))) {
            Logger::Warning("Access token isn't valid! Request with URL '{}' is going to be cancelled.", masked);
            return engine::ResourceLoadResult::Cancel;
        } else {
            Logger::Warning("Access token isn't valid! Request with URL '{}' will be sent without access token.",
                            masked);
        }
        m_headerMutator.attachLanguageCookie(headers);
        for (const auto& [name, value] : preferences::config_preferences::extraRequestHeaders()) {
            headers.emplace(name, value);
        }
        for (const auto& [name, value] : m_extraHeadersProvider()) {
            headers.emplace(name, value);
        }
    }
    if (request.possibleRedirectHop && shouldAttachAccessToken(uri, ownDomain)) {
        Logger::ChannelInfo(http::securityChannel,
                            "URL '{}' may be a redirect: then it goes with the headers of the request it came from "
                            "instead.",
                            masked);
    }
    if (clientHeaders) {
        attachGameCertificate(request, uri);
    }
    CefRequestHeaderMutator::SetUserAgent(request.headers);
    return engine::ResourceLoadResult::Continue;
}

}  // namespace tolvan::browser::internals
