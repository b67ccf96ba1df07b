// The desktop notification cards: the client sends "AddDesktopNotification" and the settings
// (corner, language, volume); the page answers each card once it is clicked, closed or expired,
// and tells the client when no card is left so that the window is hidden.
(function () {
    'use strict';
    var cards = document.getElementById('cards');
    var language = 'en';
    var volume = 0;
    var shown = {};
    var expiryMs = 8000;
    // What became of each card's image, in the cards' order (also after the card is gone).
    var icons = [];

    var texts = {
        en: {
            6: ['Game updated', '{game} is up to date.'],
            7: ['Update failed', '{game} could not be updated.'],
            8: ['Game installed', '{game} is ready to play.'],
            9: ['Installation failed', '{game} could not be installed.'],
            15: ['Scan finished', '{count} games imported.'],
            16: ['Scan failed', 'No games could be imported.'],
            17: ['Game imported', '{game} was added to your library.'],
            18: ['Import failed', '{game} could not be imported.'],
            20: ['Cloud saves synced', '{game}: your saves are up to date.'],
            21: ['Cloud sync failed', '{game}: your saves could not be synced.']
        },
        de: {
            6: ['Spiel aktualisiert', '{game} ist auf dem neuesten Stand.'],
            7: ['Aktualisierung fehlgeschlagen', '{game} konnte nicht aktualisiert werden.'],
            8: ['Spiel installiert', '{game} ist spielbereit.'],
            9: ['Installation fehlgeschlagen', '{game} konnte nicht installiert werden.'],
            15: ['Suche beendet', '{count} Spiele importiert.'],
            16: ['Suche fehlgeschlagen', 'Es konnten keine Spiele importiert werden.'],
            17: ['Spiel importiert', '{game} wurde deiner Bibliothek hinzugefügt.'],
            18: ['Import fehlgeschlagen', '{game} konnte nicht importiert werden.'],
            20: ['Cloud-Spielstände synchronisiert', '{game}: deine Spielstände sind aktuell.'],
            21: ['Cloud-Synchronisierung fehlgeschlagen', '{game}: deine Spielstände wurden nicht synchronisiert.']
        }
    };
    var failures = { 7: true, 9: true, 16: true, 18: true, 21: true };

    function send(command, args) {
        if (typeof window.sendToClient === 'function') {
            window.sendToClient(JSON.stringify({ Command: command, Arguments: args || {} }));
        }
    }

    function textsFor(type, data) {
        if (type === 100 || !texts.en[type]) {
            return [String(data.title || ''), String(data.body || '')];
        }
        var table = texts[language] || texts.en;
        var pair = table[type] || texts.en[type];
        var fill = function (text) {
            return text.replace('{game}', String(data.gameName || '')).replace('{count}', String(data.importedGamesCount || 0));
        };
        return [fill(pair[0]), fill(pair[1])];
    }

    function chime(params) {
        if (volume === 0 || (params && params.sound === false)) { return; }
        try {
            var Context = window.AudioContext || window.webkitAudioContext;
            var context = new Context();
            var gain = context.createGain();
            gain.gain.value = volume / 255;
            var tone = context.createOscillator();
            tone.frequency.value = 880;
            tone.connect(gain);
            gain.connect(context.destination);
            tone.start();
            tone.stop(context.currentTime + 0.15);
        } catch (e) { /* no audio device: the card is shown without its sound */ }
    }

    // Each card is answered at most once with its action, then removed once.
    function remove(id, answer) {
        var entry = shown[id];
        if (!entry) { return; }
        delete shown[id];
        clearTimeout(entry.timer);
        if (entry.element.parentNode) { entry.element.parentNode.removeChild(entry.element); }
        if (answer) { send(answer, { NotificationId: id }); }
        send('DesktopNotificationRemoved', { NotificationId: id });
        if (Object.keys(shown).length === 0) {
            send('DesktopNotificationsRenderingStopped', {});
        }
    }

    function add(args) {
        var id = String(args.NotificationId);
        var type = Number(args.NotificationType);
        var data = args.Data || {};
        if (shown[id]) { remove(id, null); }
        var pair = textsFor(type, data);
        var element = document.createElement('div');
        element.className = 'card' + (failures[type] ? ' failure' : '');
        element.setAttribute('data-id', id);
        // As on the main page: an image of the web over https only (no other scheme, no script). The
        // store names its images without a scheme ("//host/path"), which this page, a file of the
        // client, would read as a file: they are the web's, over https. The image takes its place
        // once it has loaded, so that one that cannot load leaves no empty frame.
        var address = typeof data.gameIcon === 'string' ? data.gameIcon : '';
        if (/^\/\/[^\/]/.test(address)) { address = 'https:' + address; }
        var image = { address: '', state: 'none' };
        icons.push(image);
        if (/^https:\/\/[^\/]/.test(address)) {
            image.address = address;
            image.state = 'waiting';
            var icon = document.createElement('img');
            icon.alt = '';
            icon.addEventListener('load', function () {
                image.state = 'shown';
                element.insertBefore(icon, element.firstChild);
            });
            icon.addEventListener('error', function () { image.state = 'failed'; });
            icon.src = address;
        }
        var text = document.createElement('div');
        text.className = 'text';
        var title = document.createElement('div');
        title.className = 'title';
        title.textContent = pair[0];
        var body = document.createElement('div');
        body.className = 'body';
        body.textContent = pair[1];
        text.appendChild(title);
        text.appendChild(body);
        element.appendChild(text);
        var close = document.createElement('button');
        close.className = 'close';
        close.textContent = '\u00d7';
        close.addEventListener('click', function (event) {
            event.stopPropagation();
            remove(id, 'DesktopNotificationDeclined');
        });
        element.appendChild(close);
        element.addEventListener('click', function () {
            remove(id, failures[type] ? 'DesktopNotificationAcknowledged' : 'DesktopNotificationAccepted');
        });
        cards.appendChild(element);
        shown[id] = { element: element, timer: setTimeout(function () { remove(id, null); }, expiryMs) };
        chime(data.additionalParams);
    }

    var handlers = {
        AddDesktopNotification: add,
        ChangeDesktopNotificationsConfiguration: function (args) {
            cards.className = args.vertical === 'bottom' ? 'bottom' : 'top';
            cards.style.alignItems = args.horizontal === 'left' ? 'flex-start' : 'flex-end';
        },
        ChangeNotificationsLanguage: function (args) {
            language = String(args.languageCode || 'en').split('-')[0].toLowerCase();
        },
        ChangeNotificationsVolume: function (args) {
            var value = Number(args.volume);
            volume = value >= 0 && value <= 255 ? value : 0;
        }
    };

    window.tolvanNotifications = {
        cards: function () { return Object.keys(shown); },
        language: function () { return language; },
        volume: function () { return volume; },
        placement: function () { return cards.className + ' ' + cards.style.alignItems; },
        icons: function () { return icons.map(function (image) { return image.address + ' ' + image.state; }); }
    };

    if (typeof window.registerCallbackWithNative === 'function') {
        window.registerCallbackWithNative(function (text) {
            var message;
            try { message = JSON.parse(text); } catch (e) { return; }
            var handler = message && handlers[message.Command];
            if (handler) { handler(message.Arguments || {}); }
        });
    }
})();
