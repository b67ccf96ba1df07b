// What every page of the client shares: its messages to the client ("sendToClient") and the list
// of messages it received, newest first.
(function () {
    'use strict';
    function show(text) {
        var list = document.getElementById('received');
        if (!list) { return; }
        var item = document.createElement('li');
        item.textContent = text;
        list.insertBefore(item, list.firstChild);
        while (list.childNodes.length > 50) { list.removeChild(list.lastChild); }
    }
    window.tolvanPage = {
        send: function (command, args) {
            if (typeof window.sendToClient !== 'function') { return false; }
            return window.sendToClient(JSON.stringify({ Command: command, Arguments: args || {} }));
        },
        show: show,
    };
    if (typeof window.registerCallbackWithNative === 'function') {
        window.registerCallbackWithNative(function (text) {
            var message;
            try { message = JSON.parse(text); } catch (e) { message = { Command: '?', Arguments: text }; }
            show(message.Command + ' ' + JSON.stringify(message.Arguments));
            document.dispatchEvent(new CustomEvent('tolvan-message', { detail: text }));
        });
    }
})();
