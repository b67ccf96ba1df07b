/*
 * Carries out on the desktop what the client core asks for, and hands the results back through the
 * proxy its partners supply. A request that needs a folder or file builds a panel, returns at once
 * and goes on in the panel's completion, which looks up the proxy only then. Game requests go
 * straight to the proxy and are dropped while there is none. The folder watch has its own life: it
 * begins with onApplicationInitialized, grows with onGameInstalled and reports a vanished folder
 * to the external event partner until destroyNotifier ends it.
 */
#include "app/NativeEventHandlers.h"

#include "app/CoreProxyHandle.h"
#include "client_base/ClientIdentity.h"
#include "error_handling/TracedError.h"
#include "file_system/FileSystemChannel.h"
#include "localization/Translation.h"
#include "operating_system/DialogDisplayer.h"
#include "operating_system/FileSystemNotifier.h"
#include "preferences/Preferences.h"
#include "product_management/InstalledProducts.h"
#include "service_library/Logger.h"
#include "ui/ProductSyncRequest.h"

#include <QDesktopServices>
#include <QMetaObject>
#include <QString>
#include <QUrl>

#include <fmt/ostream.h>

#include <sys/stat.h>

#include <utility>

namespace tolvan::client_application {

using service_library::Logger;

namespace {

// The one event name that leads to an action; the watch's callback ignores all others.
constexpr const char* nativeHandlersRootEvent = "Root";

// stat follows symbolic links, so a link to a folder counts as a folder. A path that is missing or
// cannot be examined gives false, just as a plain file does.
bool nativeHandlersIsDirectory(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Works on the text alone, without looking at the disk: "/games/a/run" gives "/games/a", "/games"
// gives "/" and "run" gives ".".
std::string nativeHandlersParentFolder(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // For "/games" the slash is at 0 and substr(0, 0) would be empty, so the root is returned by
    // name.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Every panel starts in the library folder.
NativePanels::Request nativeHandlersPanel(std::string prompt)
{
    // Fields not set here keep the defaults of Request (folders only, no creating, bundles as
    // single items); a handler changes what it needs before it calls beginSheet.
    NativePanels::Request request;
    request.prompt = std::move(prompt);
    request.startFolder = preferences::Preferences::Instance().libraryPath();
    return request;
}

}  // namespace

bool HeadlessNativePanels::beginSheet(Window, const Request& request, Completion completion)
{
    Logger::Debug("No panel can be shown without a window: '{}' is cancelled.", request.prompt);
    if (completion) {
        // Runs inside the call, so a handler must have finished its own preparations before it
        // calls beginSheet.
        completion(fundamentals::nullOpt);
    }
    // True although nothing was shown, because the request has been answered; false would make
    // onInstallGameBrowsePath log a missing window.
    return true;
}

// The panels are kept by reference and must outlive this object; the partners are moved in and
// owned.
NativeEventHandlers::NativeEventHandlers(NativePanels& panels, Partners partners)
    : m_panels(panels), m_partners(std::move(partners))
{
}

// Defined here because the header only forward-declares FileSystemNotifier, and the unique_ptr
// needs the complete type to delete it.
NativeEventHandlers::~NativeEventHandlers() = default;

// Asks the partner on every call instead of keeping the pointer, so a core that appears or goes
// away between two requests is noticed. A partner that was not set counts as no core, since
// calling an empty std::function would throw.
CoreProxyHandle* NativeEventHandlers::proxy() const
{
    return m_partners.proxy ? m_partners.proxy() : nullptr;
}

void NativeEventHandlers::activate() const
{
    // No window of the client's own can be brought to the front here.
    Logger::Debug("The client has no window to activate.");
}

void NativeEventHandlers::onAddOfflineGame()
{
    auto request = nativeHandlersPanel("Select directory to scan");
    // The completion captures this, so the handlers must still exist when the panel answers.
    m_panels.beginSheet(NativePanels::Window::Main, request,
                        [this](const fundamentals::Optional<std::string>& path) { addOfflineProduct(path); });
}

// A cancelled panel is passed on as well: scanAndImport then receives the empty Optional.
void NativeEventHandlers::addOfflineProduct(const fundamentals::Optional<std::string>& path)
{
    if (auto* core = proxy()) {
        core->scanAndImport(path);
    }
}

void NativeEventHandlers::onInstallGameBrowsePath(
    const std::shared_ptr<frontend_communication::BrowsePathRequest>& browseRequest)
{
    if (browseRequest == nullptr) {
        return;
    }
    // The request's values are taken before the panel opens.
    const int windowKind = browseRequest->parentWindow;
    const std::string prompt = browseRequest->title;
    // Copied so that the completion can still call it when the request object is gone.
    const auto callback = browseRequest->callback;
    // Only 0 (main window) and 1 (key window) are accepted; with another number no panel opens and
    // the callback is not called.
    if (windowKind != 0 && windowKind != 1) {
        Logger::Error("Window is nil.");
        return;
    }
    auto request = nativeHandlersPanel(prompt);
    request.canCreateDirectories = true;
    const auto window = windowKind == 0 ? NativePanels::Window::Main : NativePanels::Window::Key;
    const bool shown =
        m_panels.beginSheet(window, request, [callback](const fundamentals::Optional<std::string>& path) {
            // The requester hears only of a chosen path; a cancel ends here silently.
            if (path && callback) {
                callback(*path);
            }
        });
    if (!shown) {
        Logger::Error("Window is nil.");
    }
}

void NativeEventHandlers::onImportFolderEvent(const fundamentals::ProductId& productId, const std::string& gameTitle)
{
    auto request = nativeHandlersPanel("Select folder to import");
    request.browsePackages = true;
    m_panels.beginSheet(NativePanels::Window::Main, request,
                        [this, productId, gameTitle](const fundamentals::Optional<std::string>& path) {
                            // A cancel becomes an empty string here, so the core is told in both
                            // cases and can tell them apart only by the empty path.
                            tryToImportOfflineProductWithPath(path ? *path : std::string(), productId, gameTitle);
                        });
}

void NativeEventHandlers::tryToImportOfflineProductWithPath(const std::string& path,
                                                            const fundamentals::ProductId& productId,
                                                            const std::string& gameTitle)
{
    if (auto* core = proxy()) {
        core->installGameInSelectedLocation(path, productId, gameTitle);
    }
}

// The key and the play task are copied into the completion, so the answer still names the task it
// belongs to after the caller's references have ended. The path reaches the core as it came, empty
// on a cancel.
void NativeEventHandlers::onFindExecutableEvent(const fundamentals::GameReleaseKey& key,
                                                const fundamentals::Optional<unsigned int>& playTaskId)
{
    auto request = nativeHandlersPanel("Select an executable to link");
    request.chooseDirectories = false;
    m_panels.beginSheet(NativePanels::Window::Main, request,
                        [this, key, playTaskId](const fundamentals::Optional<std::string>& path) {
                            if (auto* core = proxy()) {
                                core->onPlayTaskExecutableFound(key, playTaskId, path);
                            }
                        });
}

void NativeEventHandlers::onGoToLocationRequestedEvent(const std::string& path)
{
    // Standardized first, since both the folder test and the cut at the last slash work on this
    // text. An existing folder "/games/a" is opened itself, while "/games/a/run" or a missing
    // "/games/b" opens the folder above it.
    const std::string expanded = operating_system::FileSystemNotifier::standardizedPath(path);
    // Without a file viewer that selects an item, a file (or a missing item) is shown through its
    // folder. The URL goes to the desktop's handler as it is, never through a shell.
    const std::string folder =
        !isAppBundle(expanded) && nativeHandlersIsDirectory(expanded) ? expanded : nativeHandlersParentFolder(expanded);
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)))) {
        Logger::Warning("The folder '{}' could not be shown.", folder);
    }
}

// The folder is copied into a call queued on m_deferred. That member is declared last and
// therefore destroyed first, which drops calls still waiting before m_notifier goes away.
void NativeEventHandlers::onGameInstalled(const std::string& folder)
{
    Logger::Debug("No Launch Services registration for '{}' on this platform.", folder);
    // The installation that raised this may still be finishing: the watch starts on a later turn.
    QMetaObject::invokeMethod(
        &m_deferred,
        [this, folder] {
            // Tested when the call runs, not when it is queued, as the watch may have begun or
            // ended in between. Without a watch the folder is not remembered here;
            // onApplicationInitialized takes its list from the installed products.
            if (m_notifier == nullptr) {
                Logger::Debug("The installed games' folders are not watched yet; '{}' joins when they are.", folder);
                return;
            }
            m_notifier->addPathToObserving(folder);
        },
        Qt::QueuedConnection);
}

void NativeEventHandlers::onApplicationInitialized()
{
    std::vector<std::string> folders;
    for (const auto& product : product_management::InstalledProducts::Instance().products()) {
        Logger::ChannelInfo(file_system::fileSystemChannel, "File system is now observing {}", product.installPath());
        folders.push_back(product.installPath());
    }
    m_notifier = std::make_unique<operating_system::FileSystemNotifier>(
        folders, false,
        [this](const std::string& path, const std::string& event) { fileSystemEventReceivedWithPath(path, event); });
    // Started only after m_notifier is assigned, because the callback reads that member and
    // ignores events while it is null.
    m_notifier->startStream();
}

void NativeEventHandlers::fileSystemEventReceivedWithPath(const std::string& path, const std::string& event)
{
    if (event != nativeHandlersRootEvent || m_notifier == nullptr || !m_notifier->hasStream()) {
        return;
    }
    // Byte for byte: a path in other letter case is another folder.
    const std::string standardized = operating_system::FileSystemNotifier::standardizedPath(path);
    // The left side runs first, so the folder leaves the watch even when no partner is set, and a
    // folder that was not removed from it raises no event.
    if (m_notifier->removePathFromObserving(standardized) && m_partners.externalEvent) {
        m_partners.externalEvent(std::make_unique<ExternalEventBundleRemoved>(standardized));
    }
}

// May be called again, or without a watch ever begun. Afterwards m_notifier is null, which late
// events and queued additions check before they use it.
void NativeEventHandlers::destroyNotifier()
{
    if (m_notifier != nullptr) {
        m_notifier->destroyStream();
        m_notifier.reset();
    }
}

// The key is turned into text and parsed back by publishOpenGameView, so callers with a key and
// callers with text end in the same request to the core.
void NativeEventHandlers::onOpenGameView(const fundamentals::GameReleaseKey& key)
{
    publishOpenGameView(fundamentals::string_algorithms::toString(key));
    activate();
}

void NativeEventHandlers::publishOpenGameView(const std::string& key)
{
    if (auto* core = proxy()) {
        core->handleTolvanProtocolGameViewRequest(fundamentals::toGameReleaseKey(key));
    }
}

// A new install goes to the library folder and names no DLCs; onInstallDlcs instead keeps the
// folder and language of the existing installation.
void NativeEventHandlers::onInstallGame(const fundamentals::ProductId& productId,
                                        const fundamentals::language::Language& language)
{
    if (auto* core = proxy()) {
        core->handleInstallProductRequest(ui::ProductSyncRequest(
            productId, {}, language, preferences::Preferences::Instance().libraryPath(), true, true, false));
    }
    activate();
}

// Needs an installed game, because the folder, the language and the present DLCs come from its
// record; otherwise it only logs a warning.
void NativeEventHandlers::onInstallDlcs(const fundamentals::ProductId& productId,
                                        const std::set<fundamentals::ProductId>& dlcs)
{
    const auto product = product_management::InstalledProducts::Instance().tryProduct(productId);
    if (!product) {
        Logger::Warning("Product with specified productId is not installed {}", fmt::streamed(productId));
        return;
    }
    // The request names the union: with 1 and 2 installed and 2 and 3 asked for, it holds 1, 2 and
    // 3, the set dropping the duplicate.
    std::set<fundamentals::ProductId> requested = product->buildIdentification.dlcs;
    requested.insert(dlcs.begin(), dlcs.end());
    if (auto* core = proxy()) {
        core->handleInstallProductRequest(ui::ProductSyncRequest(
            productId, requested, product->buildIdentification.language, product->installPath(), true, true, false));
    }
    activate();
}

void NativeEventHandlers::onOpenStoreUrl(const std::string& url)
{
    if (auto* core = proxy()) {
        core->handleOpenStoreUrlRequest(url);
    }
    activate();
}

void NativeEventHandlers::onFocusGame(const fundamentals::GameReleaseKey& key, const std::vector<std::uint32_t>&)
{
    // No window list can be read here, so no window belongs to the game's processes.
    Logger::Warning("Couldn't find a running application for game '{}'.", fmt::streamed(key));
    activate();
}

// Only forwards the change; without a core nothing keeps the value for later.
void NativeEventHandlers::setLanguage(unsigned char language)
{
    if (auto* core = proxy()) {
        core->handleLanguageChanged(fundamentals::language::Language(fundamentals::language::toQovLanguage(language)));
    }
}

// Does not go through the proxy, so an error can be shown even while there is no core. The title
// follows the language set in the preferences.
void NativeEventHandlers::showErrorModalWindow(const error_handling::NonRecoverableErrorNotification& notification)
{
    const std::string title = localization::translationFor(localization::LocalizationItem::ErrorPopupTitle,
                                                           preferences::Preferences::Instance().language(),
                                                           {"appName", std::string(client_base::tolvanName())});
    operating_system::DialogDisplayer::current().displayDialog(operating_system::DialogSeverity::Error, title,
                                                               error_handling::shortErrorMessage(notification));
}

}  // namespace tolvan::client_application
