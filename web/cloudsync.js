// The cloud-save conflict dialog of the main page: when the saves of a game changed both on this
// computer and in the cloud, the client waits (a launch, an uninstall) until the user picks the
// side that wins. The dialog shows the game and both times and sends the answer; conflicts of
// several games wait in turn.
(function () {
    'use strict';
    var page = window.tolvanPage;
    var element = page.element;
    var waiting = [];
    var shown = null;

    function $(id) { return document.getElementById(id); }

    // The game's title as the library shows it; its id when the library has no tile of it.
    function conflictTitle(gameId) {
        var tile = document.querySelector('#library .tile[data-key="qov_' + String(gameId).replace(/[^0-9A-Za-z_]/g, '') + '"] .title');
        return tile && tile.textContent ? tile.textContent : 'Game ' + gameId;
    }

    // A modification time in seconds since the epoch, as a date; "unknown" when the client has none.
    function conflictTime(seconds) {
        if (typeof seconds !== 'number' || !isFinite(seconds) || seconds <= 0) { return 'unknown'; }
        return new Date(seconds * 1000).toISOString().replace('T', ' ').replace(/\.\d+Z$/, ' UTC');
    }

    function conflictDialog() {
        var dialog = $('cloud-conflict-dialog');
        if (dialog) { return dialog; }
        function answer(resolution) {
            return function () {
                if (shown === null) { return; }
                page.send('ResolveCloudSyncConflict', { gameId: String(shown.GameId), resolveWith: resolution });
                shown = null;
                showNextConflict();
            };
        }
        dialog = element('form', { id: 'cloud-conflict-dialog', 'class': 'dialog', hidden: true }, [
            element('h2', { text: 'Cloud saves in conflict' }),
            element('p', { id: 'cloud-conflict-text' }),
            element('p', { id: 'cloud-conflict-local-time' }),
            element('p', { id: 'cloud-conflict-cloud-time' }),
            element('button', { id: 'cloud-conflict-local', type: 'button', text: 'Keep the saves of this computer', onclick: answer('local') }),
            element('button', { id: 'cloud-conflict-cloud', type: 'button', text: 'Take the saves of the cloud', onclick: answer('cloud') }),
            element('button', { id: 'cloud-conflict-ignore', type: 'button', text: 'Decide later', onclick: answer('ignore') })
        ]);
        document.body.appendChild(dialog);
        return dialog;
    }

    function showNextConflict() {
        var dialog = conflictDialog();
        if (shown === null && waiting.length > 0) { shown = waiting.shift(); }
        if (shown === null) {
            dialog.hidden = true;
            return;
        }
        $('cloud-conflict-text').textContent = 'The saves of ' + conflictTitle(shown.GameId) +
            ' changed on this computer and in the cloud since they were last synchronised. Which saves should be kept?';
        $('cloud-conflict-local-time').textContent = 'This computer: ' + conflictTime(shown.LocalModifiedDate);
        $('cloud-conflict-cloud-time').textContent = 'Cloud: ' + conflictTime(shown.CloudModifiedDate);
        dialog.setAttribute('data-game', String(shown.GameId));
        dialog.hidden = false;
    }

    page.on('CloudSyncConflict', function (args) {
        if (args.GameId === undefined || args.GameId === null) {
            page.log('ERROR', 'A cloud-save conflict without a game: ' + JSON.stringify(args));
            return;
        }
        var gameId = String(args.GameId);
        // A game's newer conflict replaces the one still waiting.
        waiting = waiting.filter(function (conflict) { return String(conflict.GameId) !== gameId; });
        if (shown !== null && String(shown.GameId) === gameId) {
            shown = args;
        } else {
            waiting.push(args);
        }
        showNextConflict();
    });
})();
