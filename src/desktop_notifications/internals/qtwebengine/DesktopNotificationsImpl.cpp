/*
 * Shows the notification cards in a transparent Qt widget that hosts one embedded browser view.
 * createWindow builds profile, window, renderer, browser and client into one Parts object, and
 * later calls reach the client through it or do nothing while there is none. The window's show
 * travels back from the client's deliveries through a script round trip to the renderer. close()
 * only asks the client to close its browser, while releaseParts takes everything down in a fixed
 * order, both before a new window is built and in the destructor.
 */
#include "desktop_notifications/internals/qtwebengine/DesktopNotificationsImpl.h"

#include "browser/PageResource.h"
#include "browser/internals/engine/BrowserSettings.h"
#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/QtProfile.h"
#include "desktop_notifications/DesktopNotification.h"
#include "desktop_notifications/NotificationEnums.h"
#include "desktop_notifications/internals/DesktopNotificationsClient.h"
#include "desktop_notifications/internals/DesktopNotificationsRenderer.h"
#include "service_library/Logger.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

namespace tolvan::desktop_notifications {

using service_library::Logger;
namespace qtwebengine = browser::internals::qtwebengine;

namespace {

// Tells its owner when the window moves.
class NotificationWindowMoves : public QObject {
public:
    // The filter is a child of the owner and not of the window, so the owner outlives it and the
    // plain reference stays valid.
    explicit NotificationWindowMoves(DesktopNotificationsImpl& owner) : QObject(&owner), m_owner(owner) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A setGeometry call from changeLocation can raise this event too, so windowMoved is not
        // limited to moves from outside.
        if (event->type() == QEvent::Move) {
            emit m_owner.windowMoved();
        }
        // The base filter returns false, which lets the event go on to the window.
        return QObject::eventFilter(watched, event);
    }

private:
    DesktopNotificationsImpl& m_owner;
};

}  // namespace

// The profile outlives the browser, whose page is deleted with it, and the window holds the view.
struct DesktopNotificationsImpl::Parts {
    std::unique_ptr<qtwebengine::QtProfile> profile;
    std::unique_ptr<QWidget> window;
    std::shared_ptr<internals::DesktopNotificationsRenderer> renderer;
    std::shared_ptr<qtwebengine::QtBrowser> browser;
    std::unique_ptr<internals::DesktopNotificationsClient> client;
};

DesktopNotificationsImpl::DesktopNotificationsImpl(std::string url) : m_url(std::move(url)) {}

DesktopNotificationsImpl::~DesktopNotificationsImpl()
{
    releaseParts();
}

void DesktopNotificationsImpl::releaseParts()
{
    if (!m_parts) {
        return;
    }
    // The browser was created with a plain pointer to the client, so it is closed while that
    // client still exists.
    if (m_parts->browser) {
        m_parts->browser->close();
    }
    m_parts->browser.reset();
    // The client can hold a browser handle of its own, so it has to go before the window and the
    // profile do.
    m_parts->client.reset();
    m_parts->window.reset();
    // Qt WebEngine requires a profile to outlive its pages, which is why it is released last.
    m_parts->profile.reset();
    m_parts.reset();
}

bool DesktopNotificationsImpl::translateDesktopLocationToWindowLocation(DesktopNotificationsLocation location,
                                                                        WindowLocation& window)
{
    // Without a screen both rectangles stay zero, and the strip comes out with height 0.
    WindowLocation frame;
    WindowLocation visible;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect whole = screen->geometry();
        const QRect free = screen->availableGeometry();
        frame = {whole.x(), whole.y(), whole.width(), whole.height()};
        visible = {free.x(), free.y(), free.width(), free.height()};
    }
    return internals::translateDesktopLocationToWindowLocation(location, frame, visible, window);
}

void DesktopNotificationsImpl::createWindow(DesktopNotificationsLocation location,
                                            const fundamentals::language::Language& language, unsigned char volume)
{
    // A second call replaces the existing window instead of adding another one.
    releaseParts();
    WindowLocation place;
    translateDesktopLocationToWindowLocation(location, place);
    Logger::Info("Creating desktop notifications window.");
    auto parts = std::make_unique<Parts>();
    parts->profile = std::make_unique<qtwebengine::QtProfile>(browser::internals::engine::ProfileOptions{});
    parts->window = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                           Qt::WindowDoesNotAcceptFocus);
    QWidget& window = *parts->window;
    window.setAttribute(Qt::WA_TranslucentBackground);
    // Together with WindowDoesNotAcceptFocus this keeps the user's active window active when a
    // card pops up.
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.setFocusPolicy(Qt::NoFocus);
    window.setWindowTitle(QStringLiteral("DesktopNotificationsWindowClass"));
    window.setGeometry(place.x, place.y, place.width, place.height);
    window.installEventFilter(new NotificationWindowMoves(*this));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);

    // The renderer is shared with the client and may still be called when the window is gone; the
    // QPointer then reads as null and the call does nothing.
    QPointer<QWidget> shownWindow = &window;
    parts->renderer = std::make_shared<internals::DesktopNotificationsRenderer>(
        internals::DesktopNotificationsRenderer::Window{[shownWindow] {
                                                            if (shownWindow) {
                                                                shownWindow->show();
                                                                shownWindow->raise();
                                                            }
                                                        },
                                                        [shownWindow] {
                                                            if (shownWindow) {
                                                                shownWindow->hide();
                                                            }
                                                        }});

    const std::string url = m_url.empty() ? browser::page_resource::desktopNotificationsUrl() : m_url;
    qtwebengine::QtProfile& profile = *parts->profile;
    // Both references point into the heap object that `parts` owns, so they stay valid when the
    // unique_ptr moves into m_parts. The delivered callback relies on this long after createWindow
    // has returned.
    std::shared_ptr<qtwebengine::QtBrowser>& browserSlot = parts->browser;
    const auto factory = [&profile, &browserSlot, layout](browser::internals::engine::Client& client,
                                                          const std::string& address) {
        qtwebengine::QtBrowser::Options options;
        options.fileUrlPowers = true;
        // The page is a file of the client; a game's icon on a card is the web's (https only, the
        // page's rule), which a file's document may load only with this.
        options.settings.universalAccessFromFileUrls = browser::internals::engine::FeatureState::Enabled;
        options.bridgePages = std::vector<std::string>{address};
        // The slot keeps a handle with the Qt type, which releaseParts and the delivered callback
        // need, while the client gets the same browser as a plain BrowserHandle. It is filled
        // before load() so that a delivery can find the page.
        browserSlot = qtwebengine::QtBrowser::create(profile, options, &client);
        // A web page is painted on white by default, so page, view and window all have to be
        // transparent for the desktop to show between the cards.
        browserSlot->page()->setBackgroundColor(Qt::transparent);
        QWebEngineView* view = browserSlot->view();
        view->setFocusPolicy(Qt::NoFocus);
        view->setAttribute(Qt::WA_TranslucentBackground);
        layout->addWidget(view);
        browserSlot->load(address);
        return std::static_pointer_cast<browser::internals::engine::BrowserHandle>(browserSlot);
    };
    // A show waits for the first delivery to complete after it, which stands for the page's next
    // frame: the window never appears before the card is in the page.
    std::weak_ptr<internals::DesktopNotificationsRenderer> weakRenderer = parts->renderer;
    auto delivered = [weakRenderer, &browserSlot] {
        const auto renderer = weakRenderer.lock();
        // A delivery with no show waiting costs no script run. The slot is empty until the factory
        // has created the browser.
        if (!renderer || !renderer->isShowPending() || !browserSlot || browserSlot->page() == nullptr) {
            return;
        }
        // The script has no effect of its own; its asynchronous answer is what counts as the
        // frame. The answer may arrive after the renderer is gone, so it captures only the weak
        // pointer.
        browserSlot->page()->runJavaScript(QStringLiteral("0"), [weakRenderer](const QVariant&) {
            if (const auto current = weakRenderer.lock()) {
                current->framePainted();
            }
        });
    };
    parts->client = std::make_unique<internals::DesktopNotificationsClient>(parts->renderer, factory, url, location,
                                                                            language, volume, delivered);
    m_parts = std::move(parts);
    // This goes straight to the client because the window already got its geometry above.
    m_parts->client->changeLocation(location);
}

void DesktopNotificationsImpl::close()
{
    Logger::Info("Closing desktop notifications window.");
    // The parts stay in place, so window() and client() keep returning pointers until the next
    // createWindow or the destructor.
    if (m_parts && m_parts->client && m_parts->client->browser()) {
        m_parts->client->close();
    }
}

void DesktopNotificationsImpl::addNotification(const std::shared_ptr<DesktopNotification>& notification)
{
    if (!m_parts || !m_parts->client) {
        return;
    }
    // A card that arrives after the stop is dropped with a log line, and its callback is not
    // called from here. A null card is logged as FromFrontend so that the line can still be
    // written.
    if (m_parts->client->hasStoppedMessageProcessing()) {
        Logger::Info("The desktop notification process is no longer processing messages. The message '{}' will be "
                     "ignored.",
                     notification ? notification->type() : NotificationType::FromFrontend);
        return;
    }
    m_parts->client->addNotification(notification);
}

void DesktopNotificationsImpl::changeLocation(DesktopNotificationsLocation location)
{
    if (!m_parts) {
        return;
    }
    WindowLocation place;
    translateDesktopLocationToWindowLocation(location, place);
    // The window's rectangle depends only on the side: going from TopLeft to BottomLeft leaves it
    // unchanged, and the client's message alone tells the page to move the cards.
    m_parts->window->setGeometry(place.x, place.y, place.width, place.height);
    m_parts->client->changeLocation(location);
}

void DesktopNotificationsImpl::changeLanguage(const fundamentals::language::Language& language)
{
    // A change before createWindow is dropped and not remembered, since createWindow takes the
    // language and the volume as arguments.
    if (m_parts) {
        m_parts->client->changeLanguage(language);
    }
}

void DesktopNotificationsImpl::changeVolume(unsigned char volume)
{
    if (m_parts) {
        m_parts->client->changeVolume(volume);
    }
}

void DesktopNotificationsImpl::changeVisibility(bool)
{
    // A caller cannot show or hide this window through the interface; that happens through the
    // renderer, which the client drives.
    Logger::Debug("Not implemented (possibly not needed).");
}

QWidget* DesktopNotificationsImpl::window() const
{
    // The pointer belongs to Parts and dangles after the next createWindow, so callers should
    // fetch it again and not store it.
    return m_parts ? m_parts->window.get() : nullptr;
}

internals::DesktopNotificationsClient* DesktopNotificationsImpl::client() const
{
    return m_parts ? m_parts->client.get() : nullptr;
}

internals::DesktopNotificationsRenderer* DesktopNotificationsImpl::renderer() const
{
    return m_parts ? m_parts->renderer.get() : nullptr;
}

}  // namespace tolvan::desktop_notifications
