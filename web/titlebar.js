// The window's own title bar: the client's windows have none of the system's, so the page draws the
// window's title and the buttons that ask the client to minimise, maximise (or restore) and close
// the window ("TitleBarButtonClicked"); what each button does (close may hide to the tray, or end
// the client) is the client's setting. The bar is the window's draggable region
// ("-webkit-app-region: drag" in style.css), its buttons are not; a double click on it is the
// client's too.
(function () {
    'use strict';
    var page = window.tolvanPage;
    var bar = document.getElementById('titlebar');
    if (!page || !bar) { return; }
    // The main and login pages name their window; a pop-up's window has the name its opener gave it.
    var windowName = bar.getAttribute('data-window') || window.name || '';
    var fixedTitle = bar.getAttribute('data-title');
    var title = page.element('span', { 'class': 'titlebar-title' });

    function showTitle(text) {
        title.textContent = text;
        title.title = text;
    }

    function button(name, buttonId, label, glyph) {
        var node = page.element('button', {
            type: 'button', 'class': 'titlebar-button titlebar-' + name, 'data-button': buttonId,
            title: label, 'aria-label': label, text: glyph
        });
        node.addEventListener('click', function () {
            page.send('TitleBarButtonClicked', { ButtonId: node.getAttribute('data-button'), WindowName: windowName });
        });
        return node;
    }

    var maximize = button('maximize', 'maximize', 'Maximise', '\u25a1');
    // A window of fixed size (the sign-in window) offers no maximise, as the client refuses it.
    var fixedSize = bar.getAttribute('data-fixed-size') !== null;
    var buttons = [button('minimize', 'minimize', 'Minimise', '\u2013')];
    if (!fixedSize) { buttons.push(maximize); }
    buttons.push(button('close', 'close', 'Close', '\u00d7'));
    bar.textContent = '';
    bar.appendChild(title);
    bar.appendChild(page.element('span', { 'class': 'titlebar-buttons' }, buttons));

    // The maximise button restores a maximised window.
    function showMaximized(state) {
        maximize.setAttribute('data-button', state ? 'restore' : 'maximize');
        maximize.title = state ? 'Restore' : 'Maximise';
        maximize.setAttribute('aria-label', maximize.title);
        maximize.textContent = state ? '\u2750' : '\u25a1';
    }

    // The client tells the window's state as it changes ("maximized" or "restored").
    page.on('SetWindowMaximizedState', function (args) {
        if (args.windowName === windowName) { showMaximized(String(args.state).toLowerCase() === 'maximized'); }
    });

    if (fixedTitle !== null) {
        // The main window's title is the client's name and version.
        showTitle(fixedTitle);
        page.on('Initialize', function (args) {
            var version = args.ClientVersions;
            if (version && typeof version.Major === 'number') {
                showTitle(fixedTitle + ' ' + [version.Major, version.Minor, version.Build].join('.'));
            }
        });
    } else {
        // Other windows are titled as their page.
        showTitle(document.title);
        var head = document.querySelector('head');
        if (head && typeof MutationObserver === 'function') {
            new MutationObserver(function () { showTitle(document.title); })
                .observe(head, { childList: true, subtree: true, characterData: true });
        }
    }
})();
