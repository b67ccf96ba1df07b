/*
 * Hooks one event filter onto a web view and its child objects to tell the engine's client about
 * two things: F pressed with Control or Meta, and drags entering the view. The key press goes on
 * at once, while the client hears of it later, after a script has named the focused frame. A drag
 * is put to the client on the spot, since its answer decides whether the view sees the event. The
 * browser is held weakly and locked for each event.
 */
#include "browser/internals/qtwebengine/QtViewEvents.h"

#include "browser/internals/qtwebengine/QtBrowser.h"

#include <QChildEvent>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QObject>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace tolvan::browser::internals::qtwebengine {

namespace {

// The name of the deepest frame holding the focus that the main frame's script reaches: a frame of
// another origin counts by the name its element gives it.
constexpr const char* focusedFrameNameScript = R"JS((function () {
    var doc = document, name = '';
    for (var depth = 0; depth < 32; ++depth) {
        var element = doc.activeElement;
        if (!element || (element.tagName !== 'IFRAME' && element.tagName !== 'FRAME')) { break; }
        name = element.getAttribute('name') || '';
        var inner = null;
        try { inner = element.contentDocument; } catch (e) { inner = null; }
        if (!inner) { break; }
        doc = inner;
    }
    return name;
})())JS";

class QtViewEventFilter : public QObject {
public:
    QtViewEventFilter(QWebEngineView& view, std::weak_ptr<QtBrowser> browser)
        : QObject(&view), m_browser(std::move(browser))
    {
        view.installEventFilter(this);
        // A filter hears only the objects it is installed on, so the children already there are
        // added here and later ones at ChildAdded, which a watched child reports for its own
        // children too.
        for (QObject* child : view.children()) {
            child->installEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded:
            // The child may still be under construction at this point, so nothing beyond its
            // QObject part may be used.
            static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
            break;
        case QEvent::KeyPress:
            onKeyPress(*static_cast<QKeyEvent*>(event));
            break;
        case QEvent::DragEnter:
            return refusesDrag(*static_cast<QDragEnterEvent*>(event));
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void onKeyPress(const QKeyEvent& event)
    {
        std::uint32_t modifiers = 0;
        if (event.modifiers().testFlag(Qt::ControlModifier)) {
            modifiers |= engine::KeyEvent::controlDown;
        }
        if (event.modifiers().testFlag(Qt::MetaModifier)) {
            modifiers |= engine::KeyEvent::commandDown;
        }
        const std::shared_ptr<QtBrowser> browser = m_browser.lock();
        // Other modifiers are not looked at: Control+Shift+F passes with controlDown alone, while
        // a plain F leaves modifiers at 0 and stops here.
        if (!browser || browser->page() == nullptr || event.key() != Qt::Key_F || modifiers == 0) {
            return;
        }
        const engine::KeyEvent keyEvent{engine::KeyEvent::keyF, modifiers};
        // The script answers asynchronously, so the callback holds no owning pointer and drops the
        // answer if the browser went meanwhile.
        std::weak_ptr<QtBrowser> weak = browser;
        browser->page()->runJavaScript(QString::fromUtf8(focusedFrameNameScript), QWebEngineScript::ApplicationWorld,
                                       [weak, keyEvent](const QVariant& name) {
                                           const std::shared_ptr<QtBrowser> self = weak.lock();
                                           if (!self) {
                                               return;
                                           }
                                           engine::FrameInfo frame;
                                           frame.name = name.toString().toStdString();
                                           self->toClient([&](engine::Client& client, const engine::BrowserPtr& it) {
                                               client.OnPreKeyEvent(it, keyEvent, frame);
                                           });
                                       });
    }

    bool refusesDrag(QDragEnterEvent& event)
    {
        const QMimeData* data = event.mimeData();
        // The check for an empty list matters: the loop below would leave true standing for no
        // URLs. One local file and one https address give false.
        bool isFile = data != nullptr && data->hasUrls() && !data->urls().isEmpty();
        if (isFile) {
            for (const QUrl& url : data->urls()) {
                isFile = isFile && url.isLocalFile();
            }
        }
        // Stays false when the browser is gone, so the drag then reaches the view as usual.
        bool refused = false;
        if (const std::shared_ptr<QtBrowser> browser = m_browser.lock()) {
            browser->toClient([&](engine::Client& client, const engine::BrowserPtr& self) {
                refused = client.OnDragEnter(self, engine::DragData{isFile});
            });
        }
        if (refused) {
            event.ignore();
        }
        return refused;
    }

    std::weak_ptr<QtBrowser> m_browser;
};

}  // namespace

void watchViewEvents(QWebEngineView& view, std::weak_ptr<QtBrowser> browser)
{
    new QtViewEventFilter(view, std::move(browser));
}

}  // namespace tolvan::browser::internals::qtwebengine
