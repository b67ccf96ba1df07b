#include "browser/internals/qtwebengine/QtBrowser.h"

#include "browser/PageResource.h"
#include "browser/TCefIPC.h"
#include "browser/internals/FrameRegistry.h"
#include "browser/internals/MaskedUrl.h"
#include "browser/internals/engine/FrameReport.h"
#include "browser/internals/engine/PageChannel.h"
#include "browser/internals/qtwebengine/QtClientHeaderHops.h"
#include "browser/internals/qtwebengine/QtEngine.h"
#include "browser/internals/qtwebengine/QtPageChannel.h"
#include "browser/internals/qtwebengine/QtPageScripts.h"
#include "browser/internals/qtwebengine/QtProfile.h"
#include "browser/internals/qtwebengine/QtRequestInterceptor.h"
#include "browser/internals/qtwebengine/QtViewEvents.h"
#include "browser/internals/qtwebengine/QtWebPage.h"
#include "client_base/ClientIdentity.h"
#include "fundamentals/Version.h"
#include "logging/Obfuscation.h"
#include "service_library/Logger.h"
#include "json/TextBounds.h"

#include <QColor>
#include <QList>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QString>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <Poco/Dynamic/Var.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <fmt/format.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

namespace tolvan::browser::internals::qtwebengine {

using service_library::Logger;

namespace {

// The secret of a page's frame reports: 32 hexadecimal digits of the system's random source.
std::string frameReportSecret()
{
    std::string secret;
    for (int index = 0; index < 4; ++index) {
        secret += fmt::format("{:08x}", QRandomGenerator::system()->generate());
    }
    return secret;
}

constexpr const char* qtBindingsScriptName = "tolvan-bindings";

// Whether a frame's document is of the origin of the page's main document: the same scheme, host
// and port, or any file of the file scheme. A document made from its parent's text ("about:srcdoc",
// "about:blank") is of its parent's origin.
bool qtSameOriginAsMain(const std::string& frameUrl, const std::string& mainUrl, bool parentOfMainOrigin)
{
    const QUrl frame(QString::fromStdString(frameUrl));
    const QUrl main(QString::fromStdString(mainUrl));
    if (frame.scheme() == QStringLiteral("about")) {
        return parentOfMainOrigin;
    }
    if (frame.scheme() != main.scheme()) {
        return false;
    }
    if (frame.isLocalFile()) {
        return true;
    }
    return !frame.host().isEmpty() && frame.host().compare(main.host(), Qt::CaseInsensitive) == 0 &&
           frame.port(-1) == main.port(-1);
}

int nextQtBrowserIdentifier()
{
    static std::atomic<int> next{1};
    return next.fetch_add(1);
}

void applyFeature(QWebEngineSettings& settings, QWebEngineSettings::WebAttribute attribute, engine::FeatureState state)
{
    if (state != engine::FeatureState::Default) {
        settings.setAttribute(attribute, state == engine::FeatureState::Enabled);
    }
}

QWebEngineScript qtBridgeScript(const char* name, const QString& source, QWebEngineScript::ScriptWorldId world)
{
    QWebEngineScript script;
    script.setName(QString::fromUtf8(name));
    script.setSourceCode(source);
    script.setWorldId(world);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(false);
    return script;
}

constexpr const char* qtStartScriptName = "tolvan-start-data";

// The top document tells the client whether the focus is on an element one types into; from the
// bridge's world, so the page's own scripts cannot speak for it.
constexpr const char* qtFocusReporterSource = R"JS(
(function () {
    var typed = ['text', 'search', 'email', 'password', 'tel', 'url', 'number', 'date', 'datetime-local', 'month',
        'time', 'week'];
    function editable(element) {
        if (!element || element.disabled || element.readOnly) { return false; }
        if (element.isContentEditable || element.tagName === 'TEXTAREA') { return true; }
        return element.tagName === 'INPUT' && typed.indexOf(String(element.type || 'text').toLowerCase()) >= 0;
    }
    function tell(value) {
        if (window.tolvanIsolatedPost) { window.tolvanIsolatedPost('focusedNodeEditable', value ? 'true' : 'false', ''); }
    }
    document.addEventListener('focusin', function (event) { tell(editable(event.target)); }, true);
    // Focus leaving every element; a move to another element reports that element instead.
    document.addEventListener('focusout', function (event) { if (!event.relatedTarget) { tell(false); } }, true);
})();
)JS";

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using X509Pointer = std::unique_ptr<X509, X509Free>;

X509Pointer x509Of(const QSslCertificate& certificate)
{
    const QByteArray der = certificate.toDer();
    const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
    return X509Pointer(d2i_X509(nullptr, &data, der.size()));
}

// Whether the chain's first certificate was issued and signed by one of the roots of the file.
bool signedByConfiguredRoot(const QList<QSslCertificate>& chain, const std::string& rootFile)
{
    if (chain.isEmpty() || rootFile.empty()) {
        return false;
    }
    const X509Pointer leaf = x509Of(chain.first());
    if (!leaf) {
        return false;
    }
    for (const QSslCertificate& root : QSslCertificate::fromPath(QString::fromStdString(rootFile))) {
        const X509Pointer authority = x509Of(root);
        if (!authority || X509_check_issued(authority.get(), leaf.get()) != X509_V_OK) {
            continue;
        }
        EVP_PKEY* key = X509_get0_pubkey(authority.get());
        if (key != nullptr && X509_verify(leaf.get(), key) == 1) {
            return true;
        }
    }
    return false;
}

}  // namespace

QtBrowser::QtBrowser(int identifier) : m_identifier(identifier) {}

std::shared_ptr<QtBrowser> QtBrowser::create(QtProfile& profile, const Options& options, engine::Client* client)
{
    std::shared_ptr<QtBrowser> browser(new QtBrowser(nextQtBrowserIdentifier()));
    browser->m_client = client;
    browser->m_popup = options.popup;
    browser->m_popupUrl = options.popupUrl;
    browser->m_frames = std::make_shared<FrameRegistry>(browser->identifier());
    browser->m_headerHops = std::make_unique<QtClientHeaderHops>();
    browser->m_bridgeForEveryPage = options.bridgeForEveryPage;
    if (options.bridgePages) {
        browser->m_bridgePages = *options.bridgePages;
    } else {
        try {
            browser->m_bridgePages = page_resource::pageResources();
        } catch (const std::exception&) {
            // Without its pages the client has no document that may talk to it.
            browser->m_bridgePages.clear();
        }
    }
    const OwnDocuments own{browser->m_bridgeForEveryPage, browser->m_bridgePages};
    std::weak_ptr<QtBrowser> weak = browser;
    browser->m_channelObject =
        std::make_unique<QtPageChannel>([weak](const QString& kind, const QString& first, const QString&) {
            if (const std::shared_ptr<QtBrowser> self = weak.lock()) {
                if (self->pagePostWithinBounds(kind, first)) {
                    self->onPagePost(kind.toStdString(), first.toStdString());
                }
            }
        });
    browser->m_channel = std::make_unique<QWebChannel>();
    browser->m_channel->registerObject(QString::fromUtf8(pageChannelObjectName), browser->m_channelObject.get());

    auto* page = new QtWebPage(profile.qtProfile(), browser);
    browser->m_page = page;
    profile.adopt(browser);
    const engine::EngineSettings& engineSettings = QtEngine::settings();
    if (engineSettings.backgroundColor != 0) {
        page->setBackgroundColor(QColor::fromRgba(engineSettings.backgroundColor));
    }
    QWebEngineSettings& settings = *page->settings();
    applyFeature(settings, QWebEngineSettings::LocalStorageEnabled, options.settings.localStorage);
    applyFeature(settings, QWebEngineSettings::WebGLEnabled, options.settings.webgl);
    if (options.fileUrlPowers) {
        applyFeature(settings, QWebEngineSettings::LocalContentCanAccessRemoteUrls,
                     options.settings.universalAccessFromFileUrls);
        applyFeature(settings, QWebEngineSettings::LocalContentCanAccessFileUrls,
                     options.settings.universalAccessFromFileUrls);
    }
    page->scripts().insert(
        qtBridgeScript("tolvan-bridge", isolatedBridgeScript(own), QWebEngineScript::ApplicationWorld));
    QWebEngineScript frameReporter = qtBridgeScript("tolvan-frame-reporter", frameReporterScript(frameReportSecret()),
                                                    QWebEngineScript::ApplicationWorld);
    frameReporter.setRunsOnSubFrames(true);
    page->scripts().insert(frameReporter);
    // Each document decides for itself as it is created, before any script of its own: a
    // navigation the page starts (its location, a link, a form, its history, a reload) reaches the
    // new document before the client hears of it.
    page->scripts().insert(
        qtBridgeScript(qtBindingsScriptName, mainWorldBindingsScript(own), QWebEngineScript::MainWorld));
    QWebEngineScript pageScripts =
        qtBridgeScript("tolvan-page", ownDocumentPageScripts(fmt::format("{}", client_base::tolvanVersion()), own),
                       QWebEngineScript::MainWorld);
    pageScripts.setRunsOnSubFrames(true);
    page->scripts().insert(pageScripts);
    QWebEngineScript subFrames =
        qtBridgeScript("tolvan-sub-frames", subFramePageScripts(), QWebEngineScript::MainWorld);
    subFrames.setRunsOnSubFrames(true);
    // The main frame's own copy would tell a parent it does not have.
    subFrames.setSourceCode(QStringLiteral("if (window.parent !== window) {\n") + subFramePageScripts() +
                            QStringLiteral("\n}"));
    page->scripts().insert(subFrames);
    page->setWebChannel(browser->m_channel.get(), QWebEngineScript::ApplicationWorld);
    if (options.delegate) {
        browser->m_delegate = options.delegate;
        page->scripts().insert(qtBridgeScript("tolvan-focus", QString::fromUtf8(qtFocusReporterSource),
                                              QWebEngineScript::ApplicationWorld));
        browser->refreshStartScript();
    }

    QObject::connect(page, &QWebEnginePage::certificateError, page, [](QWebEngineCertificateError error) {
        const std::string& root = QtEngine::settings().trustedRootCertificateFile;
        if (error.type() == QWebEngineCertificateError::CertificateAuthorityInvalid &&
            signedByConfiguredRoot(error.certificateChain(), root)) {
            error.acceptCertificate();
            return;
        }
        Logger::Warning("Refused the TLS certificate of '{}': {}", maskedUrl(error.url().toString().toStdString()),
                        error.description().toStdString());
        error.rejectCertificate();
    });
    page->setUrlRequestInterceptor(new QtRequestInterceptor(browser, page));
    QObject::connect(page, &QWebEnginePage::newWindowRequested, page, [weak](QWebEngineNewWindowRequest& request) {
        if (const std::shared_ptr<QtBrowser> self = weak.lock()) {
            self->onNewWindowRequested(request);
        }
    });
    browser->connectPage();
    browser->toClient([](engine::Client& handler, const engine::BrowserPtr& self) { handler.OnAfterCreated(self); });
    return browser;
}

QWebEnginePage* QtBrowser::page() const
{
    return m_page.data();
}

engine::FrameInfo QtBrowser::mainFrame() const
{
    // Frame identifiers are unique per process: the main frame's carries its browser's.
    return engine::FrameInfo{static_cast<std::int64_t>(m_identifier) << 32, std::string(), mainFrameUrl(), true};
}

void QtBrowser::connectPage()
{
    QWebEnginePage* page = m_page.data();
    std::weak_ptr<QtBrowser> weak = weak_from_this();
    QObject::connect(page, &QWebEnginePage::loadingChanged, page, [weak](const QWebEngineLoadingInfo& info) {
        const std::shared_ptr<QtBrowser> self = weak.lock();
        if (!self) {
            return;
        }
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
            self->onMainLoadStarted();
        }
        engine::FrameInfo frame = self->mainFrame();
        frame.url = info.url().toString().toStdString();
        self->toClient([&](engine::Client& client, const engine::BrowserPtr& browser) {
            switch (info.status()) {
            case QWebEngineLoadingInfo::LoadStartedStatus:
                client.OnLoadingStateChange(browser, true, false, false);
                client.OnLoadStart(browser, frame, 0);
                return;
            case QWebEngineLoadingInfo::LoadSucceededStatus:
                // The engine tells no status of a success: the page was served.
                client.OnLoadEnd(browser, frame, 200);
                break;
            case QWebEngineLoadingInfo::LoadStoppedStatus:
                client.OnLoadError(browser, frame, -3, "net::ERR_ABORTED", frame.url);
                break;
            case QWebEngineLoadingInfo::LoadFailedStatus:
                if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
                    client.OnLoadEnd(browser, frame, info.errorCode());
                } else {
                    client.OnLoadError(browser, frame, info.errorCode(), info.errorString().toStdString(), frame.url);
                }
                break;
            }
            client.OnLoadingStateChange(browser, false, false, false);
        });
    });
    // A page reloaded after its renderer ended can come up in the new renderer without the client's
    // scripts (seen on a slow machine): it would stay mute to the client, so it is checked.
    QObject::connect(page, &QWebEnginePage::loadFinished, page, [weak](bool succeeded) {
        if (const std::shared_ptr<QtBrowser> self = weak.lock(); self && succeeded) {
            self->m_headerHops->mainDocumentLoaded();
            self->checkScriptsAfterRendererEnd();
        }
    });
    if (m_popup) {
        // A pop-up's page may close its own window; posted, as the page is inside its script.
        QObject::connect(
            page, &QWebEnginePage::windowCloseRequested, page,
            [weak] {
                if (const std::shared_ptr<QtBrowser> self = weak.lock()) {
                    self->close();
                }
            },
            Qt::QueuedConnection);
    }
    QObject::connect(page, &QWebEnginePage::titleChanged, page, [weak](const QString& title) {
        if (const std::shared_ptr<QtBrowser> self = weak.lock()) {
            self->toClient([&](engine::Client& client, const engine::BrowserPtr& browser) {
                client.OnTitleChange(browser, title.toStdString());
            });
        }
    });
    // The status is read as the number the engine passed: a renderer ended from outside arrives with
    // one the enumeration does not name (4294967295), which is no value of the enumeration to load.
    QObject::connect(page, &QWebEnginePage::renderProcessTerminated, page,
                     [weak](const QWebEnginePage::RenderProcessTerminationStatus& status, int exitCode) {
                         const std::shared_ptr<QtBrowser> self = weak.lock();
                         if (!self) {
                             return;
                         }
                         static_assert(sizeof(status) == sizeof(std::uint32_t));
                         std::uint32_t number = 0;
                         std::memcpy(&number, &status, sizeof(number));
                         engine::RenderTermination termination = engine::RenderTermination::Abnormal;
                         switch (number) {
                         case QWebEnginePage::NormalTerminationStatus:
                             termination = engine::RenderTermination::Normal;
                             break;
                         case QWebEnginePage::AbnormalTerminationStatus:
                             termination = engine::RenderTermination::Abnormal;
                             break;
                         case QWebEnginePage::CrashedTerminationStatus:
                             termination = engine::RenderTermination::Crashed;
                             break;
                         case QWebEnginePage::KilledTerminationStatus:
                             termination = engine::RenderTermination::Killed;
                             break;
                         default:
                             Logger::Warning("The renderer ended with a status the engine does not name ({}, "
                                             "exit code {}); taken as an abnormal end.",
                                             number, exitCode);
                             break;
                         }
                         self->m_reloadsAfterRendererEnd = 0;
                         // Posted: the engine must finish with the dead renderer before the page
                         // reloads.
                         QMetaObject::invokeMethod(
                             self->page(),
                             [weak, termination] {
                                 if (const std::shared_ptr<QtBrowser> browser = weak.lock()) {
                                     browser->toClient([&](engine::Client& client, const engine::BrowserPtr& it) {
                                         client.OnRenderProcessTerminated(it, termination);
                                     });
                                 }
                             },
                             Qt::QueuedConnection);
                     });
}

void QtBrowser::refreshStartScript()
{
    if (!m_page || !m_delegate) {
        return;
    }
    const QString name = QString::fromUtf8(qtStartScriptName);
    for (const QWebEngineScript& earlier : m_page->scripts().find(name)) {
        m_page->scripts().remove(earlier);
    }
    const std::string code = m_delegate->documentStartScript();
    // The script holds the user's data: only its name and size go to the log.
    Logger::Debug("Injecting JS code: '{}' ({} characters).", qtStartScriptName, code.size());
    QWebEngineScript script =
        qtBridgeScript(qtStartScriptName, QString::fromStdString(code), QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    m_page->scripts().insert(script);
}

void QtBrowser::onMainLoadStarted()
{
    // Injections, frames and the page's functions live as long as the document they were made for.
    if (m_bindings) {
        m_bindings->shutdown();
        m_bindings.reset();
    }
    if (!m_heldTexts.empty()) {
        Logger::Info("Browser {} dropped {} messages for a page that never registered its callback.", m_identifier,
                     m_heldTexts.size());
    }
    m_heldTexts.clear();
    m_heldBytes = 0;
    m_heldOverflowTold = false;
    forgetInjections();
    m_frames->clear();
}

void QtBrowser::holdForCallback(const std::string& text)
{
    // A page that never registers must not make the client keep all it is sent.
    constexpr std::size_t maxHeldTexts = 1000;
    constexpr std::size_t maxHeldBytes = 16 * 1024 * 1024;
    if (m_heldTexts.size() >= maxHeldTexts || m_heldBytes + text.size() > maxHeldBytes) {
        if (!m_heldOverflowTold) {
            m_heldOverflowTold = true;
            Logger::Warning("Browser {} keeps no more messages for a page that has not registered its callback yet "
                            "({} kept); later ones are dropped.",
                            m_identifier, m_heldTexts.size());
        }
        return;
    }
    m_heldBytes += text.size();
    m_heldTexts.push_back(text);
}

void QtBrowser::deliverHeldTexts()
{
    if (!m_bindings || !m_bindings->callbackContext() || m_heldTexts.empty()) {
        return;
    }
    std::vector<std::string> held;
    held.swap(m_heldTexts);
    m_heldBytes = 0;
    m_heldOverflowTold = false;
    for (const std::string& text : held) {
        m_bindings->sendToJS(text);
    }
}

PageBindings& QtBrowser::bindingsOfThisDocument()
{
    if (!m_bindings) {
        std::string mainToken;
        for (const RegisteredFrame& frame : m_frames->frames()) {
            if (frame.isMain) {
                mainToken = frame.token;
            }
        }
        m_bindings = std::make_unique<PageBindings>(m_identifier, mainToken, static_cast<PageBindings::Page&>(*this));
    }
    return *m_bindings;
}

void QtBrowser::callCallback(const std::string& text)
{
    emit m_channelObject->deliver(QString::fromStdString(TCefIPC::SEND_TO_JS), QString::fromStdString(text), QString());
}

void QtBrowser::rememberForLaterFrames(const std::string& id, const std::string& code)
{
    if (!m_page) {
        return;
    }
    // Frames created later get the script as long as this document lives; the same name replaces.
    const QString name = QStringLiteral("tolvan-injected-") + QString::fromStdString(id);
    for (const QWebEngineScript& earlier : m_page->scripts().find(name)) {
        m_page->scripts().remove(earlier);
    }
    QWebEngineScript later;
    later.setName(name);
    later.setSourceCode(injectionForLaterFramesScript(code));
    later.setWorldId(QWebEngineScript::MainWorld);
    later.setInjectionPoint(QWebEngineScript::DocumentCreation);
    later.setRunsOnSubFrames(true);
    m_page->scripts().insert(later);
    m_injectedScriptNames.insert(name);
}

void QtBrowser::evaluate(const std::string& id, const std::string& code)
{
    if (!m_page) {
        return;
    }
    m_page->runJavaScript(injectionNowScript(code), QWebEngineScript::MainWorld, [id](const QVariant& result) {
        if (result.typeId() == QMetaType::QVariantMap) {
            const QVariantMap error = result.toMap();
            Logger::Critical("Executing JS '{}' FAILED at line {}: {}", id, error.value("line").toInt(),
                             error.value("message").toString().toStdString());
        }
    });
}

void QtBrowser::forgetInjections()
{
    if (!m_page) {
        return;
    }
    for (const QString& name : m_injectedScriptNames) {
        for (const QWebEngineScript& script : m_page->scripts().find(name)) {
            m_page->scripts().remove(script);
        }
    }
    m_injectedScriptNames.clear();
}

void QtBrowser::loadHtml(const std::string& html, const std::string& baseUrl)
{
    if (m_page) {
        m_clientLoadPending = true;
        // As for load(): the document the page leaves ends here.
        onMainLoadStarted();
        m_page->setHtml(QString::fromStdString(html), QUrl(QString::fromStdString(baseUrl)));
    }
}

QtBrowser::~QtBrowser()
{
    delete m_view.data();
    delete m_page.data();
    delete m_closedPage.data();
}

std::string QtBrowser::mainFrameUrl() const
{
    if (!m_page) {
        return std::string();
    }
    const QUrl url = m_page->url();
    return url.isEmpty() ? m_popupUrl : url.toString().toStdString();
}

void QtBrowser::checkScriptsAfterRendererEnd()
{
    // Within the bound of a renderer's restarts: a page that never gets them is left as it is.
    constexpr int maxReloads = 3;
    if (!m_page || m_reloadsAfterRendererEnd < 0) {
        return;
    }
    const std::weak_ptr<QtBrowser> weak = weak_from_this();
    m_page->runJavaScript(QStringLiteral("typeof window.tolvanIsolatedPost === 'function'"),
                          QWebEngineScript::ApplicationWorld, [weak](const QVariant& present) {
                              const std::shared_ptr<QtBrowser> self = weak.lock();
                              // No answer: the renderer ended again (its end starts the check anew).
                              if (!self || !self->m_page || self->m_reloadsAfterRendererEnd < 0 || !present.isValid()) {
                                  return;
                              }
                              if (present.toBool()) {
                                  self->m_reloadsAfterRendererEnd = -1;
                                  return;
                              }
                              if (self->m_reloadsAfterRendererEnd >= maxReloads) {
                                  Logger::Warning("The page of browser {} came back without the client's scripts "
                                                  "after its renderer ended, {} times.",
                                                  self->m_identifier, maxReloads + 1);
                                  self->m_reloadsAfterRendererEnd = -1;
                                  return;
                              }
                              ++self->m_reloadsAfterRendererEnd;
                              // The new renderer missed them: they are handed to it again (a reload
                              // alone finds them missing again), in their order, before the reload.
                              const QList<QWebEngineScript> scripts = self->m_page->scripts().toList();
                              self->m_page->scripts().clear();
                              for (const QWebEngineScript& script : scripts) {
                                  self->m_page->scripts().insert(script);
                              }
                              Logger::Info("The page of browser {} came back without the client's scripts after its "
                                           "renderer ended: loading it again.",
                                           self->m_identifier);
                              self->reload();
                          });
}

void QtBrowser::reload()
{
    if (m_page) {
        m_headerHops->clientReloads(m_page->url());
        m_page->triggerAction(QWebEnginePage::Reload);
    }
}

void QtBrowser::close()
{
    if (m_closed) {
        return;
    }
    m_closed = true;
    const std::shared_ptr<QtBrowser> self = shared_from_this();
    if (m_client != nullptr) {
        m_client->DoClose(self);
    }
    // Posted: close may be called from one of the page's own signals.
    if (m_view) {
        m_view->deleteLater();
        m_view.clear();
    }
    if (m_page) {
        m_page->deleteLater();
        m_closedPage = m_page;
        m_page.clear();
    }
    if (m_client != nullptr) {
        m_client->OnBeforeClose(self);
    }
}

void QtBrowser::load(const std::string& url)
{
    if (m_page) {
        // The document the page leaves ends here: the engine tells of no new load's start while the
        // page's earlier load is still under way (a picture that has not come), and what was kept
        // for the document it leaves would reach the next one.
        onMainLoadStarted();
        m_page->load(QUrl(QString::fromStdString(url)));
    }
}

QWebEngineView* QtBrowser::view()
{
    if (!m_view && m_page) {
        m_view = new QWebEngineView();
        m_view->setPage(m_page.data());
        m_view->setContextMenuPolicy(Qt::NoContextMenu);
        watchViewEvents(*m_view, weak_from_this());
    }
    return m_view.data();
}

bool QtBrowser::sendProcessMessage(engine::ProcessId target, const engine::ProcessMessage& message)
{
    if (!m_page) {
        return false;
    }
    if (target == engine::ProcessId::Browser) {
        deliverToClient(message);
        return true;
    }
    if (!bridgeOpen()) {
        return false;
    }
    PageBindings& bindings = bindingsOfThisDocument();
    if (message.size() > 2 && message.getString(1) == TCefIPC::SEND_TO_JS && !bindings.callbackContext()) {
        holdForCallback(message.getString(2));
        return true;
    }
    bindings.onMessageFromBrowserReceived(message);
    return true;
}

bool QtBrowser::documentMayUseBridge(const std::string& url) const
{
    return m_bridgeForEveryPage ||
           std::any_of(m_bridgePages.begin(), m_bridgePages.end(),
                       [&url](const std::string& page) { return page_resource::sameDocumentAddress(url, page); });
}

bool QtBrowser::bridgeOpen() const
{
    // The fragment and the query of the current address (a same-document navigation) do not count.
    return m_page && documentMayUseBridge(mainFrameUrl());
}

bool QtBrowser::pagePostWithinBounds(const QString& kind, const QString& payload)
{
    // | the post                                                        | outcome              |
    // | ------------------------------------------------------------- | -------------------- |
    // | the bridge's word that the page's post was longer (its length) | dropped, told once   |
    // | a kind of at most 64 units, a payload within a page text's      | taken                |
    // | bytes (a UTF-16 unit is at least one byte of UTF-8)             |                      |
    // | anything else                                                   | dropped, told once   |
    // Told once for this browser; the post is dropped before the client copies it.
    constexpr qsizetype kindUnitsAtMost = 64;
    const bool cutByTheBridge = kind == QLatin1String(pagePostTooLongKind);
    if (!cutByTheBridge && kind.size() <= kindUnitsAtMost &&
        static_cast<std::size_t>(payload.size()) <= json::pageTextBounds.bytes) {
        return true;
    }
    if (!m_pagePostRefusalTold) {
        m_pagePostRefusalTold = true;
        const std::string length =
            cutByTheBridge ? payload.left(kindUnitsAtMost).toStdString() : std::to_string(kind.size() + payload.size());
        Logger::Warning("Browser {} drops a page's post of {} characters: a post carries at most {} bytes; later ones "
                        "past it are dropped untold.",
                        m_identifier, length, json::pageTextBounds.bytes);
    }
    return false;
}

void QtBrowser::onPagePost(const std::string& kind, const std::string& payload)
{
    if (!bridgeOpen()) {
        return;
    }
    if (kind == engine::draggableRegionsKind) {
        if (const std::optional<std::vector<engine::DraggableRegion>> regions =
                engine::draggableRegionsFromPage(payload)) {
            toClient([&](engine::Client& client, const engine::BrowserPtr& self) {
                client.OnDraggableRegionsChanged(self, *regions);
            });
        }
        return;
    }
    if (kind == "focusedNodeEditable") {
        if (m_delegate) {
            if (const std::optional<bool> changed = m_delegate->OnFocusedNodeChanged(payload == "true")) {
                engine::ProcessMessage message(focusedNodeChangedMessage);
                message.setBool(0, *changed);
                toClient([&](engine::Client& client, const engine::BrowserPtr& self) {
                    client.OnProcessMessageReceived(self, engine::ProcessId::Renderer, message);
                });
            }
        }
        return;
    }
    if (kind == "popupName") {
        try {
            const Poco::JSON::Object::Ptr named =
                json::parseBoundedText(payload, json::pageTextBounds, "The page's pop-up name")
                    .extract<Poco::JSON::Object::Ptr>();
            const std::string url = named->optValue<std::string>("url", "");
            const std::string name = named->optValue<std::string>("name", "");
            if (url.size() <= 64 * 1024 && name.size() <= 4 * 1024) {
                m_popupNames.emplace_back(url, name);
                // A page that names more pop-ups than it opens keeps only its latest ones.
                if (m_popupNames.size() > 32) {
                    m_popupNames.erase(m_popupNames.begin());
                }
            }
        } catch (const Poco::Exception&) {
        } catch (const std::exception&) {
        }
        return;
    }
    if (kind == engine::frameReportKind) {
        onFrameReport(payload);
        return;
    }
    if (kind == "tolvanlog" || kind == TCefIPC::MESSAGE_CLIENT || kind == "callbackRegistered") {
        // The page's script checked the arguments: each call reaching here had exactly one.
        PageBindings& bindings = bindingsOfThisDocument();
        const bool registration = kind == "callbackRegistered";
        const std::string name = registration          ? "registerCallbackWithNative"
                                 : kind == "tolvanlog" ? kind
                                                       : "sendToClient";
        bindings.Execute(PageBindings::Call{name, 1, payload, registration}, bindings.mainContext());
        if (registration) {
            deliverHeldTexts();
        }
        return;
    }
    if (kind == "callbackFailed") {
        const std::optional<std::string> masked = maskedPageMessage(payload);
        Logger::Warning("Send to browser failed with nullptr exception; message: {}",
                        masked ? *masked : logging::obfuscation::maskSensitiveText(payload));
        return;
    }
    const std::optional<engine::ProcessMessage> message = engine::messageFromPage(m_identifier, kind, payload);
    if (message && m_page) {
        deliverToClient(*message);
    }
}

void QtBrowser::onFrameReport(const std::string& payload)
{
    const std::optional<engine::FrameReport> report = engine::frameReportFromPage(payload);
    if (!report) {
        return;
    }
    const std::optional<FrameRegistry::Change> change = m_frames->apply(*report);
    if (change && !change->frame.isMain && change->loadStarted) {
        // The frame's navigation came to its document: none of its hops is still to come.
        m_headerHops->subFrameDocumentStarted(QUrl(QString::fromStdString(change->frame.url)));
    }
    if (change && change->frame.isMain && change->loadStarted) {
        // The page's new main document: its functions start afresh.
        if (m_bindings) {
            m_bindings->shutdown();
        }
        m_bindings =
            std::make_unique<PageBindings>(m_identifier, change->frame.token, static_cast<PageBindings::Page&>(*this));
    } else if (change && !change->frame.isMain && m_bindings) {
        const std::string& parent = change->frame.parentToken;
        const std::vector<std::string>& own = m_bindings->subContexts();
        const bool parentOwn =
            parent == m_bindings->mainContext() || std::find(own.begin(), own.end(), parent) != own.end();
        if (change->loadStarted && qtSameOriginAsMain(change->frame.url, mainFrameUrl(), parentOwn)) {
            m_bindings->addSubContext(change->frame.token);
        } else if (!change->loadStarted && !change->loadEnded) {
            m_bindings->removeSubContext(change->frame.token);
        }
    }
    // The main frame's loads are the engine's own to tell.
    if (!change || change->frame.isMain || (!change->loadStarted && !change->loadEnded)) {
        return;
    }
    const engine::FrameInfo frame{change->frame.identifier, change->frame.name, change->frame.url, false};
    toClient([&](engine::Client& client, const engine::BrowserPtr& self) {
        if (change->loadStarted) {
            client.OnLoadStart(self, frame, 0);
        } else {
            // The engine tells no status of a frame's document.
            client.OnLoadEnd(self, frame, 0);
        }
    });
}

std::optional<std::string> QtBrowser::takePopupName(const std::string& url)
{
    for (auto named = m_popupNames.rbegin(); named != m_popupNames.rend(); ++named) {
        if (named->first == url) {
            std::string name = named->second;
            m_popupNames.erase(std::next(named).base());
            return name;
        }
    }
    return std::nullopt;
}

void QtBrowser::onNewWindowRequested(QWebEngineNewWindowRequest& request)
{
    const std::string url = request.requestedUrl().toString().toStdString();
    // A window the page opened itself ("window.open", a link with a target) is a pop-up whatever
    // the engine makes of it; other new tabs (a middle click) are links to open elsewhere.
    const std::optional<std::string> named = takePopupName(url);
    const bool tab = request.destination() == QWebEngineNewWindowRequest::InNewTab ||
                     request.destination() == QWebEngineNewWindowRequest::InNewBackgroundTab;
    bool cancelled = true;
    engine::PopupWindowInfo window;
    toClient([&](engine::Client& client, const engine::BrowserPtr& self) {
        const engine::FrameInfo frame = mainFrame();
        if (tab && !named) {
            cancelled = client.OnOpenURLFromTab(self, frame, url,
                                                request.destination() == QWebEngineNewWindowRequest::InNewTab
                                                    ? engine::WindowDisposition::NewForegroundTab
                                                    : engine::WindowDisposition::NewBackgroundTab,
                                                request.isUserInitiated());
            return;
        }
        window.width = request.requestedGeometry().width();
        window.height = request.requestedGeometry().height();
        window.windowName = named.value_or(std::string());
        cancelled = client.OnBeforePopup(self, frame, url, window.windowName, engine::WindowDisposition::NewPopup,
                                         request.isUserInitiated(), window);
    });
    if (!cancelled && m_newWindowHandler) {
        m_newWindowHandler(request, window);
    }
}

std::optional<std::string> QtBrowser::nameOfRedirectedFrame(const std::string& url) const
{
    for (auto redirected = m_redirectedFrames.rbegin(); redirected != m_redirectedFrames.rend(); ++redirected) {
        if (redirected->first == url && redirected->second.nameKnown) {
            return redirected->second.name;
        }
    }
    return std::nullopt;
}

bool QtBrowser::acceptNavigation(const QUrl& url, bool isMainFrame, bool backForward, bool clientInitiated,
                                 bool redirect)
{
    // The client's own loads of its main frame are its decision already.
    if (isMainFrame && (clientInitiated || m_clientLoadPending)) {
        m_clientLoadPending = false;
        return true;
    }
    engine::ResourceRequest request;
    request.url = url.toString().toStdString();
    request.type = isMainFrame ? engine::ResourceType::MainFrame : engine::ResourceType::SubFrame;
    request.transitionType = backForward ? engine::transitionForwardBack : 0;
    engine::FrameInfo frame = mainFrame();
    if (!isMainFrame && redirect && !m_lastSubFrameUrl.empty()) {
        // A redirect goes on in the frame it came from; the engine names neither, so the latest
        // sub-frame navigation stands for it (for the frame's name and the redirect's report only:
        // whether the client's headers may follow it is decided without it, below).
        frame = m_lastSubFrame;
        engine::ResourceRequest source = request;
        source.url = m_lastSubFrameUrl;
        toClient([&](engine::Client& client, const engine::BrowserPtr& self) {
            client.OnResourceRedirect(self, frame, source, request.url);
        });
        m_redirectedFrames.emplace_back(request.url, frame);
        if (m_redirectedFrames.size() > 16) {
            m_redirectedFrames.erase(m_redirectedFrames.begin());
        }
    } else if (!isMainFrame) {
        const std::optional<std::string> name = m_frames->nameOfFrameLoading(request.url);
        frame = engine::FrameInfo{0, name.value_or(std::string()), request.url, false, name.has_value()};
    }
    if (!isMainFrame) {
        m_lastSubFrameUrl = request.url;
        m_lastSubFrame = frame;
    }
    bool cancelled = false;
    toClient([&](engine::Client& client, const engine::BrowserPtr& self) {
        cancelled = client.OnBeforeBrowse(self, frame, request, true, redirect);
    });
    // Decided before the engine follows the redirect: its request check may come after the hop left.
    if (!cancelled && redirect) {
        cancelled = m_headerHops->refusesRedirect(url, isMainFrame, m_page.data());
    }
    return !cancelled;
}

void QtBrowser::deliverToClient(const engine::ProcessMessage& message)
{
    const std::shared_ptr<QtBrowser> self = shared_from_this();
    if (m_client != nullptr) {
        m_client->OnProcessMessageReceived(self, engine::ProcessId::Renderer, message);
    }
    if (m_messageHandler) {
        m_messageHandler(engine::BrowserMessage{self, message});
    }
}

}  // namespace tolvan::browser::internals::qtwebengine
