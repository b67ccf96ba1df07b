// The client's functions in a page of its own: "sendToClient", "registerCallbackWithNative" and
// "tolvanlog". The client runs this file in the page's main frame before any script of the page;
// a function the page defines itself replaces the client's. The functions reach the client through
// events on the document, which its isolated bridge (out of the page's reach) passes on.
(function () {
    'use strict';
    var callback = null;
    function toClient(kind, text) {
        document.dispatchEvent(new CustomEvent('tolvan-bridge-post', { detail: JSON.stringify([kind, text]) }));
    }
    function bind(name, fn) {
        if (!(name in window)) {
            window[name] = fn;
        }
    }
    // Each answers true when it handled the call, as the client's functions always have.
    bind('sendToClient', function (text) {
        if (arguments.length === 1) { toClient('messageClient', String(text)); }
        return true;
    });
    bind('tolvanlog', function (text) {
        if (arguments.length === 1) { toClient('tolvanlog', String(text)); }
        return true;
    });
    bind('registerCallbackWithNative', function (fn) {
        if (arguments.length !== 1 || typeof fn !== 'function') { return false; }
        callback = fn;
        toClient('callbackRegistered', '');
        return true;
    });
    document.addEventListener('tolvan-bridge-deliver', function (event) {
        if (typeof event.detail !== 'string') { return; }
        var call;
        try { call = JSON.parse(event.detail); } catch (e) { return; }
        if (!Array.isArray(call) || call[0] !== 'sendToJS' || !callback) { return; }
        try {
            callback.call(window, call[1]);
        } catch (e) {
            toClient('callbackFailed', call[1]);
        }
    });
})();
