#include "browser/internals/qtwebengine/QtPageScripts.h"

#include "browser/PageBindingsScript.h"
#include "browser/PageResource.h"
#include "json/TextBounds.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace tolvan::browser::internals::qtwebengine {

namespace {

// Posts wait until the channel is up; the page's own world talks to this world only through
// events on its document, whose details are texts (no object crosses between the worlds).
constexpr const char* isolatedBridgeSource = R"JS(
(function () {
    'use strict';
    // Decided once, as the document is created: a later address of the same document (its
    // fragment, a pushed state) does not change it.
    var pageMayTalk = (%1)(location);
    var pending = [];
    var host = null;
    var pageKinds = ['messageClient', 'tolvanlog', 'callbackFailed', 'callbackRegistered', 'popupName'];
    function post(kind, first, second) {
        if (host) { host.post(kind, first, second); } else { pending.push([kind, first, second]); }
    }
    document.addEventListener('tolvan-bridge-post', function (event) {
        if (typeof event.detail !== 'string') { return; }
        var call;
        try { call = JSON.parse(event.detail); } catch (e) { return; }
        if (!Array.isArray(call) || typeof call[0] !== 'string' || typeof call[1] !== 'string') { return; }
        // The page's own world speaks only its own kinds: what this world reports (documents,
        // regions, frames) it cannot forge.
        if (pageKinds.indexOf(call[0]) < 0 || !pageMayTalk) { return; }
        // A text past a page post's bytes never enters the channel's transport, which the client's
        // process reads whole: its length goes in its place, and the client tells the drop.
        if (call[1].length > %2) { post('%3', String(call[1].length), ''); return; }
        post(call[0], call[1], '');
    });
    // For the other scripts of this world only (a page's own scripts never see this world's globals).
    window.tolvanIsolatedPost = post;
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

}  // namespace

namespace {

// Each frame's document reports itself to the top document (in this isolated world, through a
// message only the top window receives, carrying the page's secret), and so do the iframe elements
// it holds; the top document names the parents and passes the reports to the bridge.
constexpr const char* frameReporterSource = R"JS(
(function () {
    'use strict';
    var secret = %1;
    var isTop = window.top === window;
    var bytes = new Uint8Array(16);
    crypto.getRandomValues(bytes);
    var token = Array.prototype.map.call(bytes, function (b) { return (b + 256).toString(16).slice(1); }).join('');
    var tokens = isTop ? new Map() : null;
    function text(value) { return typeof value === 'string' ? value : ''; }
    function toBridge(report) {
        if (typeof window.tolvanIsolatedPost === 'function') {
            window.tolvanIsolatedPost('frameReport', JSON.stringify(report), '');
        }
    }
    function send(kind, name, url) {
        var report = { kind: kind, token: token, parent: '', name: name, url: url, main: isTop };
        if (isTop) {
            toBridge(report);
            return;
        }
        try { window.top.postMessage({ tolvanFrameReport: secret, report: report }, '*'); } catch (e) { }
    }
    if (isTop) {
        tokens.set(window, token);
        window.addEventListener('message', function (event) {
            var data = event.data;
            if (!data || data.tolvanFrameReport !== secret || !data.report || !event.source) { return; }
            var given = data.report;
            var report = { kind: text(given.kind), token: text(given.token), parent: '', name: text(given.name),
                           url: text(given.url), main: false };
            if (report.kind === 'start') { tokens.set(event.source, report.token); }
            if (report.kind === 'child') {
                report.parent = report.token;
            } else {
                var parentToken;
                try { parentToken = tokens.get(event.source.parent); } catch (e) { parentToken = undefined; }
                report.parent = parentToken || '';
            }
            event.stopImmediatePropagation();
            toBridge(report);
        }, true);
    }
    send('start', text(window.name), String(location.href));
    window.addEventListener('load', function () { send('end', text(window.name), String(location.href)); });
    window.addEventListener('pagehide', function () { send('gone', text(window.name), String(location.href)); });
    var seen = new WeakMap();
    function scanChildren() {
        var elements = document.querySelectorAll('iframe, frame');
        for (var index = 0; index < elements.length; ++index) {
            var element = elements[index];
            var source = String(element.src || '');
            var key = (element.getAttribute('name') || '') + '\n' + source;
            if (source && seen.get(element) !== key) {
                seen.set(element, key);
                if (isTop) {
                    toBridge({ kind: 'child', token: token, parent: token, name: element.getAttribute('name') || '',
                               url: source, main: false });
                } else {
                    send('child', element.getAttribute('name') || '', source);
                }
            }
        }
    }
    new MutationObserver(scanChildren).observe(document,
        { childList: true, subtree: true, attributes: true, attributeFilter: ['src', 'name'] });
})();
)JS";

}  // namespace

QString frameReporterScript(const std::string& secret)
{
    const QByteArray literal = QJsonDocument(QJsonArray{QString::fromStdString(secret)}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(frameReporterSource).arg(QString::fromUtf8(literal.mid(1, literal.size() - 2)));
}

namespace {

// A function of a location: whether its document is one of `own`. It uses only what a document
// has before its own scripts run, and locations, whose members no page can replace.
constexpr const char* ownDocumentTestSource = R"JS((function (every, pages) {
    var defaultPorts = { 'http:': 80, 'https:': 443 };
    return function (where) {
        if (every) { return true; }
        var path;
        try { path = decodeURIComponent(String(where.pathname)); } catch (e) { return false; }
        var protocol = String(where.protocol).toLowerCase();
        var scheme = protocol.slice(0, -1);
        var host = String(where.hostname).toLowerCase();
        var port = where.port ? Number(where.port) : (defaultPorts[protocol] || 0);
        for (var index = 0; index < pages.length; ++index) {
            var page = pages[index];
            if (page.scheme === scheme && page.host === host && page.port === port && page.path === path) {
                return true;
            }
        }
        return false;
    };
})(%1, %2))JS";

QString ownDocumentTest(const OwnDocuments& own)
{
    QJsonArray pages;
    for (const std::string& address : own.addresses) {
        if (const std::optional<page_resource::DocumentAddress> parts = page_resource::documentAddressOf(address)) {
            pages.append(QJsonObject{{QStringLiteral("scheme"), QString::fromStdString(parts->scheme)},
                                     {QStringLiteral("host"), QString::fromStdString(parts->host)},
                                     {QStringLiteral("port"), static_cast<int>(parts->port)},
                                     {QStringLiteral("path"), QString::fromStdString(parts->path)}});
        }
    }
    return QString::fromUtf8(ownDocumentTestSource)
        .arg(own.every ? QStringLiteral("true") : QStringLiteral("false"),
             QString::fromUtf8(QJsonDocument(pages).toJson(QJsonDocument::Compact)));
}

}  // namespace

QString isolatedBridgeScript(const OwnDocuments& own)
{
    QFile channelClient(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString script;
    if (channelClient.open(QIODevice::ReadOnly)) {
        script = QString::fromUtf8(channelClient.readAll());
    }
    return script + QString::fromUtf8(isolatedBridgeSource)
                        .arg(ownDocumentTest(own), QString::number(json::pageTextBounds.bytes),
                             QString::fromUtf8(pagePostTooLongKind));
}

namespace {

// In a frame that reaches the top document (of its origin) when that document is one of the
// client's; a frame of another origin cannot read the top document and gets nothing.
constexpr const char* ownDocumentPageScriptsSource = R"JS(
if ((function () {
    var top;
    try {
        top = window.top;
        if (top !== window && !top.document) { return false; }
    } catch (e) { return false; }
    return (%2)(top.location);
})()) {
(function () {
    // The client learns the name the page gave a pop-up before the engine asks for its window.
    function tellPopupName(url, name) {
        var resolver = document.createElement('a');
        resolver.href = String(url === undefined ? '' : url);
        document.dispatchEvent(new CustomEvent('tolvan-bridge-post', { detail: JSON.stringify(['popupName',
            JSON.stringify({ url: resolver.href, name: name ? String(name) : '' })]) }));
    }
    var previousOpen = window.open;
    window.open = function (url, name, features) {
        tellPopupName(url, name);
        return previousOpen.call(window, url, name ? name : 'TOLVAN_FIXED_WINDOW_NAME_FOR_WINDOW_OPEN', features);
    };
    document.addEventListener('click', function (event) {
        var link = event.target && event.target.closest ? event.target.closest('a[target]') : null;
        if (link && link.href) {
            var target = link.getAttribute('target');
            tellPopupName(link.href, target === '_blank' ? '' : target);
        }
    }, true);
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
var preventPinchToZoom = function (event) { if (event.ctrlKey) { event.preventDefault(); } };
document.addEventListener('wheel', preventPinchToZoom, { passive: false });
window.addEventListener('DOMContentLoaded', function () {
    document.removeEventListener('wheel', preventPinchToZoom, { passive: false });
    document.addEventListener('wheel', preventPinchToZoom, { passive: false });
});
}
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
['replaceState', 'pushState'].forEach(function (stateType) {
    var previous = window.history[stateType].bind(window.history);
    var resolver = document.createElement('a');
    window.history[stateType] = function (state, title, url) {
        if (typeof url === 'string' && window.parent !== window) {
            resolver.href = url;
            window.parent.postMessage(JSON.stringify({ action: 'injected.' + stateType + 'Hook',
                data: { currentUrl: window.location.href, newUrl: resolver.href }, receiver: 'tolvanClient' }), '*');
        }
        return previous(state, title, url);
    };
});
)JS";

}  // namespace

QString ownDocumentPageScripts(const std::string& clientVersion, const OwnDocuments& own)
{
    const QByteArray version =
        QJsonDocument(QJsonArray{QString::fromStdString(clientVersion)}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(ownDocumentPageScriptsSource)
        .arg(QString::fromUtf8(version.mid(1, version.size() - 2)), ownDocumentTest(own));
}

QString subFramePageScripts()
{
    return QString::fromUtf8(subFramePageScriptsSource);
}

QString mainWorldBindingsScript(const OwnDocuments& own)
{
    return QStringLiteral("if (window.top === window && (%1)(location)) {\n").arg(ownDocumentTest(own)) +
           QString::fromUtf8(generated::pageBindingsSource) + QStringLiteral("\n}\n");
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
