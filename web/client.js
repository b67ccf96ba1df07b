// What every page of the client shares: its commands to the client, the messages it receives (by
// command name), the texts it shows (always as text, never as markup) and its errors, which go to
// the client's log through "tolvanlog".
(function () {
    'use strict';
    // By command name; without a prototype, so that a command such as "constructor" finds nothing.
    var handlers = Object.create(null);

    // A fault of the page: into the client's log through "tolvanlog", and as a line of its level.
    function log(level, text) {
        var line = 'Page error: ' + String(text);
        if (typeof window.tolvanlog === 'function') { window.tolvanlog(line); }
        if (typeof window.sendToClient === 'function') {
            window.sendToClient(JSON.stringify({ Command: 'Log', Arguments: { logLevel: level, message: line } }));
        }
    }

    function show(text) {
        var list = document.getElementById('received');
        if (!list) { return; }
        var item = document.createElement('li');
        item.textContent = text;
        list.insertBefore(item, list.firstChild);
        while (list.childNodes.length > 200) { list.removeChild(list.lastChild); }
    }

    // An element with its text (as text) and attributes; children are appended as they are.
    function element(tag, attributes, children) {
        var node = document.createElement(tag);
        Object.keys(attributes || {}).forEach(function (name) {
            if (name === 'text') {
                node.textContent = attributes.text === undefined || attributes.text === null ? '' : String(attributes.text);
            } else if (name === 'onclick') {
                node.addEventListener('click', attributes.onclick);
            } else if (attributes[name] !== false && attributes[name] !== undefined) {
                node.setAttribute(name, attributes[name] === true ? '' : String(attributes[name]));
            }
        });
        (children || []).forEach(function (child) { if (child) { node.appendChild(child); } });
        return node;
    }

    function mib(bytes) {
        return typeof bytes === 'number' ? (bytes / 1048576).toFixed(1) + ' MiB' : '';
    }

    function receive(text) {
        var message;
        try {
            message = JSON.parse(text);
        } catch (e) {
            log('ERROR', 'A message of the client is not JSON: ' + String(text).slice(0, 200));
            return;
        }
        if (!message || typeof message.Command !== 'string') {
            log('ERROR', 'A message of the client has no command: ' + String(text).slice(0, 200));
            return;
        }
        show(message.Command + ' ' + JSON.stringify(message.Arguments));
        // Each script of the page that asked for the command gets it (the title bar and the page's own).
        (handlers[message.Command] || []).forEach(function (handler) {
            try {
                handler(message.Arguments || {});
            } catch (e) {
                log('ERROR', message.Command + ' could not be shown: ' + (e && e.stack ? e.stack : e));
            }
        });
    }

    window.addEventListener('error', function (event) {
        log('ERROR', event.message + ' (' + event.filename + ':' + event.lineno + ')');
    });

    window.tolvanPage = {
        send: function (command, args) {
            if (typeof window.sendToClient !== 'function') { return false; }
            return window.sendToClient(JSON.stringify({ Command: command, Arguments: args || {} }));
        },
        on: function (command, handler) {
            if (!handlers[command]) { handlers[command] = []; }
            handlers[command].push(handler);
        },
        log: log,
        show: show,
        element: element,
        mib: mib
    };
    if (typeof window.registerCallbackWithNative === 'function') {
        window.registerCallbackWithNative(receive);
    }
})();
