#include "browser/internals/qtwebengine/QtPageScripts.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace tolvan::browser::internals::qtwebengine {

namespace {

// Posts wait until the channel is up; the page's own world talks to this world only through
// events on its document, whose details are texts (no object crosses between the worlds).
constexpr const char* isolatedBridgeSource = R"JS(
(function () {
    'use strict';
    var pending = [];
    var host = null;
    function post(kind, first, second) {
        if (host) { host.post(kind, first, second); } else { pending.push([kind, first, second]); }
    }
    document.addEventListener('tolvan-bridge-post', function (event) {
        if (typeof event.detail !== 'string') { return; }
        var call;
        try { call = JSON.parse(event.detail); } catch (e) { return; }
        if (!Array.isArray(call) || typeof call[0] !== 'string' || typeof call[1] !== 'string') { return; }
        post(call[0], call[1], '');
    });
    document.addEventListener('DOMContentLoaded', function () {
        post('documentReady', String(location.href), '');
        watchRegions();
    });
    // The rectangles of the elements marked "-webkit-app-region" (by which a frameless window is
    // dragged), reported when they change; a page without any reports nothing.
    var lastRegions = '[]';
    var regionsPending = false;
    function reportRegions() {
        regionsPending = false;
        var regions = [];
        var elements = document.querySelectorAll('*');
        for (var index = 0; index < elements.length && regions.length < 1000; ++index) {
            var style = getComputedStyle(elements[index]);
            var region = style.getPropertyValue('-webkit-app-region') || style.webkitAppRegion;
            if (region === 'drag' || region === 'no-drag') {
                var box = elements[index].getBoundingClientRect();
                regions.push([Math.round(box.left), Math.round(box.top), Math.round(box.width),
                              Math.round(box.height), region === 'drag' ? 1 : 0]);
            }
        }
        var text = JSON.stringify(regions);
        if (text !== lastRegions) {
            lastRegions = text;
            post('draggableRegions', text, '');
        }
    }
    function scheduleRegions() {
        if (!regionsPending) {
            regionsPending = true;
            setTimeout(reportRegions, 50);
        }
    }
    function watchRegions() {
        scheduleRegions();
        window.addEventListener('resize', scheduleRegions);
        new MutationObserver(scheduleRegions).observe(document.documentElement,
            { attributes: true, childList: true, subtree: true });
    }
    new QWebChannel(qt.webChannelTransport, function (channel) {
        // Only scripts of this isolated world (the client's) see it.
        window.tolvanPageChannel = channel;
        host = channel.objects.tolvanHost;
        host.deliver.connect(function (kind, first, second) {
            document.dispatchEvent(new CustomEvent('tolvan-bridge-deliver',
                { detail: JSON.stringify([kind, first, second]) }));
        });
        var waiting = pending;
        pending = [];
        waiting.forEach(function (call) { host.post(call[0], call[1], call[2]); });
    });
})();
)JS";

constexpr const char* mainWorldBindingsSource = R"JS(
(function () {
    'use strict';
    var callback = null;
    function toClient(kind, text) {
        document.dispatchEvent(new CustomEvent('tolvan-bridge-post', { detail: JSON.stringify([kind, text]) }));
    }
    // Each answers true when it handled the call, as the client's functions always have.
    window.sendToClient = function (text) {
        if (arguments.length === 1) { toClient('messageClient', String(text)); }
        return true;
    };
    window.tolvanlog = function (text) {
        if (arguments.length === 1) { toClient('tolvanlog', String(text)); }
        return true;
    };
    window.registerCallbackWithNative = function (fn) {
        if (arguments.length !== 1 || typeof fn !== 'function') { return false; }
        callback = fn;
        return true;
    };
    document.addEventListener('tolvan-bridge-deliver', function (event) {
        if (typeof event.detail !== 'string') { return; }
        var call;
        try { call = JSON.parse(event.detail); } catch (e) { return; }
        if (call[0] !== 'sendToJS' || !callback) { return; }
        try {
            callback.call(window, call[1]);
        } catch (e) {
            toClient('callbackFailed', call[1]);
        }
    });
})();
)JS";

}  // namespace

QString isolatedBridgeScript()
{
    QFile channelClient(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString script;
    if (channelClient.open(QIODevice::ReadOnly)) {
        script = QString::fromUtf8(channelClient.readAll());
    }
    return script + QString::fromUtf8(isolatedBridgeSource);
}

namespace {

constexpr const char* mainFramePageScriptsSource = R"JS(
(function () {
    var previousOpen = window.open;
    window.open = function (url, name, features) {
        return previousOpen.call(window, url, name ? name : 'TOLVAN_FIXED_WINDOW_NAME_FOR_WINDOW_OPEN', features);
    };
})();
window.tolvanVersion = %1;
window.tolvanFeatures = { friendSuggestions: true, chatOpenUserProfile: true, newDravoFlow: true };
(function () {
    function ontoFileInput(event) {
        var target = event.target;
        return !!target && target.tagName === 'INPUT' && String(target.getAttribute('type') || '').toUpperCase() === 'FILE';
    }
    function unlessFileInput(event) { if (!ontoFileInput(event)) { event.preventDefault(); } }
    window.addEventListener('dragover', unlessFileInput, { passive: false });
    window.addEventListener('drop', unlessFileInput, { passive: false });
    window.addEventListener('dragstart', function (event) { event.preventDefault(); }, { passive: false });
})();
function preventPinchToZoom(event) { if (event.ctrlKey) { event.preventDefault(); } }
document.addEventListener('wheel', preventPinchToZoom, { passive: false });
window.addEventListener('DOMContentLoaded', function () {
    document.removeEventListener('wheel', preventPinchToZoom, { passive: false });
    document.addEventListener('wheel', preventPinchToZoom, { passive: false });
});
)JS";

constexpr const char* subFramePageScriptsSource = R"JS(
(function () {
    function tell(direction) {
        window.parent.postMessage(JSON.stringify({ action: 'injected.browserNavigationButtonClicked',
            data: { direction: direction }, receiver: 'tolvanClient' }), '*');
    }
    document.addEventListener('keydown', function (event) {
        if (event.key === 'BrowserBack') { tell('back'); } else if (event.key === 'BrowserForward') { tell('forward'); }
    }, { passive: true });
    document.addEventListener('auxclick', function (event) {
        if (event.button === 3) { tell('back'); } else if (event.button === 4) { tell('forward'); }
    }, { passive: true });
})();
)JS";

}  // namespace

QString mainFramePageScripts(const std::string& clientVersion)
{
    const QByteArray version =
        QJsonDocument(QJsonArray{QString::fromStdString(clientVersion)}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(mainFramePageScriptsSource).arg(QString::fromUtf8(version.mid(1, version.size() - 2)));
}

QString subFramePageScripts()
{
    return QString::fromUtf8(subFramePageScriptsSource);
}

QString mainWorldBindingsScript()
{
    return QString::fromUtf8(mainWorldBindingsSource);
}

namespace {

// The code as a JavaScript string literal.
QString injectedCodeLiteral(const std::string& code)
{
    const QByteArray array = QJsonDocument(QJsonArray{QString::fromStdString(code)}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

}  // namespace

QString injectionNowScript(const std::string& code)
{
    return QStringLiteral(R"JS((function () {
    try { (0, eval)(%1); return null; }
    catch (e) {
        var where = /<anonymous>:(\d+):\d+/.exec(String(e && e.stack));
        return { message: String(e && e.message !== undefined ? e.message : e), line: where ? Number(where[1]) : 0 };
    }
})())JS")
        .arg(injectedCodeLiteral(code));
}

QString injectionForLaterFramesScript(const std::string& code)
{
    return QStringLiteral(R"JS((function () {
    var own = false;
    try { own = window.top !== window && !!window.top.document; } catch (e) { own = false; }
    if (own) { (0, eval)(%1); }
})();)JS")
        .arg(injectedCodeLiteral(code));
}

}  // namespace tolvan::browser::internals::qtwebengine
