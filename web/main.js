// The main page: the library's tiles, a game view with the game's operations, the downloads list,
// a few settings and the notifications. Everything shown comes from the client's messages; the
// page keeps only what they told it.
(function () {
    'use strict';
    var page = window.tolvanPage;
    var element = page.element;
    var pieceIds = ['title', 'originalTitle', 'images', 'originalImages', 'localState', 'diskSize', 'myPlayTime',
        'availableOperations', 'isDlc', 'currentGameSession'];
    var releases = {};
    var order = [];
    var currentGame = null;
    var installData = null;
    var jobs = [];
    var currentView = 'library';

    function $(id) { return document.getElementById(id); }

    // A piece's text: the value itself, or its one text field.
    function pieceText(value, field) {
        if (value === null || value === undefined) { return ''; }
        if (typeof value !== 'object') { return String(value); }
        if (field && value[field] !== undefined && value[field] !== null) { return String(value[field]); }
        return '';
    }

    // What the store's product details say of a release: its title and whether it is a DLC.
    var details = {};

    // The title the pieces or the store's details give; empty while none did.
    function knownTitleOf(key) {
        var pieces = releases[key] || {};
        return pieceText(pieces.title, 'title') || pieceText(pieces.originalTitle, 'title') ||
            (details[key] && details[key].title ? String(details[key].title) : '');
    }

    // A release key is no name to show: a release the client could tell no title of is unnamed, one
    // whose title has not come yet is an unknown game (its key is the tile's tooltip).
    function titleOf(key) {
        return knownTitleOf(key) || (completeOf(key) ? 'Unnamed game' : 'Unknown game');
    }

    // Releases whose pieces the client answered again after the refresh: what it could not tell by
    // then it does not know. Until a release's title and kind are known, or it is settled, it is not
    // drawn (a release key is no title, and a DLC is no game of its own).
    var settled = {};

    function kindKnownOf(key) {
        var isDlc = (releases[key] || {}).isDlc;
        return typeof isDlc === 'boolean' || (isDlc && typeof isDlc.isDlc === 'boolean') ||
            (details[key] !== undefined && details[key].game_type !== undefined);
    }

    function isDlcOf(key) {
        var isDlc = (releases[key] || {}).isDlc;
        return isDlc === true || (isDlc && isDlc.isDlc === true) || (details[key] && details[key].game_type === 'dlc');
    }

    // Releases of the library whose title and kind have not come within a bounded wait: a game the
    // user owns is never silently missing, so it is drawn with what is known until a later answer
    // completes it (or tells it is downloadable content).
    var overdue = {};
    var overdueAfterMs = 20000;

    // Whether the release is drawn as the client told it: a title and kind known, or nothing more to
    // be told.
    function completeOf(key) {
        return settled[key] === true || (knownTitleOf(key) !== '' && kindKnownOf(key));
    }

    // Whether the release has a tile: a game (never downloadable content, which is shown with its
    // game) whose title and kind are known, that the client could tell nothing more of, or that is
    // overdue.
    function hasTile(key) {
        if (isDlcOf(key)) { return false; }
        return completeOf(key) || overdue[key] === true;
    }

    // The first image address of the pieces that the page may load (https or a file of the client).
    function imageOf(key) {
        var pieces = releases[key] || {};
        var sources = [pieces.images, pieces.originalImages, details[key] && details[key].images];
        for (var s = 0; s < sources.length; ++s) {
            var images = sources[s];
            if (!images || typeof images !== 'object') { continue; }
            var names = Object.keys(images);
            for (var i = 0; i < names.length; ++i) {
                var value = images[names[i]];
                if (typeof value === 'string' && /^https:\/\//.test(value)) { return value; }
            }
        }
        return '';
    }

    function installStateOf(key) {
        var state = pieceText((releases[key] || {}).localState, 'productInstallationState');
        return state === 'installed' ? 'Installed' : state === '' ? '' : 'Not installed';
    }

    function sizeOf(key) {
        var size = (releases[key] || {}).diskSize;
        return size && typeof size.diskSize === 'number' ? page.mib(size.diskSize) : '';
    }

    function playTimeOf(key) {
        var time = (releases[key] || {}).myPlayTime;
        var minutes = typeof time === 'number' ? time : time && typeof time.myPlayTime === 'number' ? time.myPlayTime :
            time && typeof time.time === 'number' ? time.time : null;
        if (minutes === null || minutes <= 0) { return ''; }
        return 'Played ' + (minutes >= 60 ? Math.floor(minutes / 60) + ' h ' + (minutes % 60) + ' min' : minutes + ' min');
    }

    // Whether the game runs, as the client last said ("GamePlayingState"), else as its current
    // session piece tells: a game that ran and stopped has ended.
    var playing = {};
    function sessionOf(key) {
        if (playing[key] === true) { return 'Running'; }
        if (playing[key] === false) { return 'Ended'; }
        var session = (releases[key] || {}).currentGameSession;
        return session && typeof session.playTimeMinutes === 'number' ? 'Running' : '';
    }

    function operationsOf(key) {
        var operations = (releases[key] || {}).availableOperations;
        return operations && Array.isArray(operations.availableOperations) ? operations.availableOperations : [];
    }

    var views = ['library', 'game', 'downloads', 'settings', 'store', 'friends', 'messages'];
    function showView(name) {
        currentView = views.indexOf(name) >= 0 ? name : 'library';
        views.forEach(function (view) {
            $('view-' + view).hidden = view !== currentView;
        });
        document.body.setAttribute('data-view', currentView);
        page.send('DownloadsChanged', { isVisible: currentView === 'downloads', downloadsCount: jobs.length });
    }

    // Marks for those who measure the page: the library asked for, its first tiles with their titles
    // and every release of the library drawn with its title (or known to be downloadable content).
    function markLibrary() {
        if (!window.performance || !performance.mark) { return; }
        var titled = function (key) { return knownTitleOf(key) !== '' && hasTile(key); };
        var done = function (key) { return isDlcOf(key) || titled(key); };
        if (performance.getEntriesByName('tolvan-library-first-tiles').length === 0 && order.some(titled)) {
            performance.mark('tolvan-library-first-tiles');
        }
        if (order.length > 0 && performance.getEntriesByName('tolvan-library-all-tiles').length === 0 &&
                order.every(done)) {
            performance.mark('tolvan-library-all-tiles');
        }
    }

    // The library is drawn again at most once per 50 ms however many messages change it: a large
    // library comes in many answers, and each drawing makes every tile anew.
    var libraryPending = null;
    function scheduleLibrary() {
        if (libraryPending !== null) { return; }
        libraryPending = setTimeout(function () {
            libraryPending = null;
            order.sort(function (a, b) { return titleOf(a).localeCompare(titleOf(b)); });
            renderLibrary();
        }, 50);
    }

    // The library's search: the tiles whose title holds the text, in any letter case.
    function matchesSearch(key) {
        var field = $('library-search');
        var text = field.hidden ? '' : field.value.trim().toLowerCase();
        return text === '' || titleOf(key).toLowerCase().indexOf(text) >= 0;
    }

    function renderLibrary() {
        var library = $('library');
        while (library.firstChild) { library.removeChild(library.firstChild); }
        order.forEach(function (key) {
            // Downloadable content is shown with its game, not as a game of its own.
            if (!hasTile(key) || !matchesSearch(key)) {
                return;
            }
            var image = imageOf(key);
            var picture = image ? element('img', { src: image, alt: '' }) : element('div', { 'class': 'image' });
            // An image the engine cannot load leaves the tile's plain background (no image of it
            // stays, so nothing waits for it to load).
            picture.addEventListener('error', function () {
                if (picture.parentNode) { picture.parentNode.replaceChild(element('div', { 'class': 'image' }), picture); }
            });
            var complete = completeOf(key);
            library.appendChild(element('div', { 'class': complete ? 'tile' : 'tile pending', 'data-key': key, title: complete ? '' : key,
                onclick: function () { openGame(key); } }, [
                picture,
                element('div', { 'class': 'title', text: titleOf(key) }),
                element('div', { 'class': 'state', text: installStateOf(key) }),
                element('div', { 'class': 'size', text: sizeOf(key) }),
                element('div', { 'class': 'playtime', text: playTimeOf(key) }),
                element('div', { 'class': 'session', text: sessionOf(key) })
            ]));
        });
        markLibrary();
    }

    // The game's downloadable content, as the store's details name it.
    function renderDlcs(key) {
        var list = $('game-dlcs');
        while (list.firstChild) { list.removeChild(list.firstChild); }
        var product = details[key];
        var dlcs = product && product.dlcs && Array.isArray(product.dlcs.products) ? product.dlcs.products : [];
        dlcs.forEach(function (dlc) {
            var dlcKey = 'qov_' + String(dlc.id);
            list.appendChild(element('li', { 'data-key': dlcKey, text: knownTitleOf(dlcKey) || dlcKey }));
        });
        if (dlcs.length === 0) { list.appendChild(element('li', { text: 'No downloadable content.' })); }
    }

    function renderGame() {
        if (currentGame === null) { return; }
        $('game-title').textContent = titleOf(currentGame);
        renderDlcs(currentGame);
        $('game-state').textContent = installStateOf(currentGame);
        $('game-size').textContent = sizeOf(currentGame);
        $('game-playtime').textContent = playTimeOf(currentGame);
        $('game-session').textContent = sessionOf(currentGame);
        var available = operationsOf(currentGame);
        Array.prototype.forEach.call($('game-buttons').querySelectorAll('button'), function (button) {
            button.disabled = available.indexOf(button.getAttribute('data-operation')) < 0;
        });
    }

    // The tabs of a game's view, by the names the client gives them; no tab named is the first.
    var gameTabs = ['activity', 'gamehub', 'captures', 'extras', 'store', 'shortcuts'];
    function showGameTab(name) {
        var tab = gameTabs.indexOf(name) >= 0 ? name : gameTabs[0];
        $('view-game').setAttribute('data-tab', tab);
        gameTabs.forEach(function (other) {
            $('game-tab-' + other).hidden = other !== tab;
        });
        Array.prototype.forEach.call($('game-tabs').querySelectorAll('[data-tab]'), function (button) {
            button.setAttribute('aria-selected', button.getAttribute('data-tab') === tab ? 'true' : 'false');
        });
    }

    function openGame(key, tab) {
        currentGame = key;
        installData = null;
        $('install-dialog').hidden = true;
        // A game the page has not asked about (a link to a game outside the library): its pieces
        // are asked for, and the view fills as they come.
        if (!releases[key]) { releases[key] = {}; }
        if (!asked[key]) {
            asked[key] = true;
            askForPieces([key]);
        }
        showGameTab(tab);
        renderGame();
        showView('game');
    }

    // The releases asked for that have no tile when the wait is over are drawn all the same.
    function watchOverdue(keys) {
        if (keys.length === 0) { return; }
        setTimeout(function () {
            var late = keys.filter(function (key) { return order.indexOf(key) >= 0 && !hasTile(key) && !isDlcOf(key); });
            late.forEach(function (key) { overdue[key] = true; });
            if (late.length > 0) { scheduleLibrary(); }
        }, overdueAfterMs);
    }

    // A large library is asked for in two requests: a screenful of releases first, then the rest.
    // The client serves requests of a kind in the order they came, so the first screenful's tiles
    // do not wait behind thousands of others.
    var firstScreenful = 60;
    function askForPieces(keys) {
        if (keys.length > 0) {
            if (window.performance && performance.mark &&
                    performance.getEntriesByName('tolvan-library-asked').length === 0) {
                performance.mark('tolvan-library-asked');
            }
            var parts = keys.length > 2 * firstScreenful ? [keys.slice(0, firstScreenful), keys.slice(firstScreenful)] : [keys];
            parts.forEach(function (part) {
                page.send('GetGamesPieces', { gameReleaseKeys: part, pieceIds: pieceIds });
            });
        }
    }

    // The library: the releases the user owns, and those installed. A release the user no longer
    // owns stays while it is installed.
    var owned = {};
    var ownedKnown = false;
    var installed = {};
    var detailed = {};
    // The releases whose pieces the page has asked for. The client may send pieces of a release
    // (its play time, say) before it names the release: that alone is no answer to the page's ask.
    var asked = {};
    function changeKeys(set, args) {
        var keys = Array.isArray(args.GameReleaseKeys) ? args.GameReleaseKeys.map(String) : [];
        if (args.UpdateType === 'set') {
            Object.keys(set).forEach(function (key) { delete set[key]; });
        }
        keys.forEach(function (key) {
            if (args.UpdateType === 'remove') { delete set[key]; } else { set[key] = true; }
        });
        var added = [];
        Object.keys(owned).concat(Object.keys(installed)).forEach(function (key) {
            if (!releases[key]) { releases[key] = {}; }
            if (!asked[key]) {
                asked[key] = true;
                added.push(key);
            }
        });
        if (set === owned) { ownedKnown = true; }
        // Until the client names the owned releases, every release it named stays (an uninstalled
        // game can be installed again).
        order = Object.keys(releases).filter(function (key) { return owned[key] || installed[key] || detailed[key] || !ownedKnown; });
        scheduleLibrary();
        askForPieces(added);
        watchOverdue(added);
    }
    page.on('OwnedGameReleaseKeys', function (args) { changeKeys(owned, args); });
    page.on('InstalledGameReleaseKeys', function (args) { changeKeys(installed, args); });

    // Pieces the library had not filled yet come without a value: they are asked once more from the
    // backend ("RefreshGamesPieces"), whose answer the client sends when it has it.
    var refreshed = {};
    page.on('GamesPiecesData', function (args) {
        var unfilled = [];
        Object.keys(args).forEach(function (key) {
            if (!releases[key]) { releases[key] = {}; }
            var pieces = args[key] || {};
            Object.keys(pieces).forEach(function (piece) { releases[key][piece] = pieces[piece]; });
            if (refreshed[key]) {
                // The refresh's answer names both (a puller's own message may name one alone).
                settled[key] = settled[key] === true || (pieces.title !== undefined && pieces.isDlc !== undefined);
            } else if ((pieces.title && pieces.title.title === null) || (pieces.isDlc && pieces.isDlc.isDlc === null)) {
                refreshed[key] = true;
                unfilled.push(key);
            }
        });
        if (unfilled.length > 0) {
            page.send('RefreshGamesPieces', { gameReleaseKeys: unfilled, pieceIds: pieceIds });
        }
        scheduleLibrary();
        renderGame();
    });

    // The install dialog: the client's candidate folders and the build's languages.
    page.on('FetchInstallationData', function (args) {
        var data = args.data || {};
        if (String(data.GameReleaseKey) !== currentGame) { return; }
        installData = data;
        var paths = $('install-path');
        var languages = $('install-language');
        [paths, languages].forEach(function (list) { while (list.firstChild) { list.removeChild(list.firstChild); } });
        (Array.isArray(data.paths) ? data.paths : []).forEach(function (path) {
            paths.appendChild(element('option', { value: path.path, text: path.path + ' (' + page.mib(path.freeSpace) + ' free)' }));
        });
        (Array.isArray(data.languages) ? data.languages : []).forEach(function (language) {
            languages.appendChild(element('option', { value: language.code, text: language.code + ' (' + page.mib(language.size) + ')' }));
        });
        $('install-dialog').hidden = false;
    });

    function timeLeft(seconds) {
        if (!isFinite(seconds) || seconds <= 0) { return '-- left'; }
        return (seconds >= 60 ? Math.floor(seconds / 60) + ' min ' : '') + Math.round(seconds % 60) + ' s left';
    }

    function renderDownloads(args) {
        var list = $('downloads');
        while (list.firstChild) { list.removeChild(list.firstChild); }
        var speed = typeof args.Speed === 'number' ? args.Speed : 0;
        jobs.forEach(function (job, index) {
            var name = job.Name && job.Name.parameters ? job.Name.parameters.gameName : job.GameReleaseKey;
            var percent = job.Progress && typeof job.Progress.OverallProgressValue === 'number' ? job.Progress.OverallProgressValue : 0;
            var remaining = typeof job.RemainingDownloadSize === 'number' ? job.RemainingDownloadSize : 0;
            var running = job.State === 'Running';
            list.appendChild(element('li', { 'data-job': job.JobId, 'data-key': job.GameReleaseKey }, [
                element('span', { 'class': 'name', text: name }),
                element('span', { text: ' ' }),
                element('span', { 'class': 'job-state', text: job.State + (job.Phase ? ' (' + job.Phase + ')' : '') }),
                element('span', { text: ' ' }),
                element('progress', { max: 100, value: percent }),
                element('span', { 'class': 'percent', text: ' ' + percent + '%' }),
                element('span', { 'class': 'rate', text: running ? ' ' + page.mib(speed) + '/s ' + timeLeft(speed > 0 ? remaining / speed : 0) : '' }),
                element('button', { 'class': 'up', text: 'Up', disabled: index === 0, onclick: function () {
                    var ids = jobs.map(function (other) { return other.JobId; });
                    ids.splice(index, 1);
                    ids.splice(index - 1, 0, job.JobId);
                    page.send('DownloadsListOrderChanged', { JobsIds: ids });
                } }),
                element('button', { 'class': 'remove', text: 'Remove', onclick: function () {
                    page.send('DownloadsListJobDeleted', { JobId: job.JobId });
                } })
            ]));
        });
        $('downloads-total').textContent = jobs.length === 0 ? 'No downloads.' :
            page.mib(args.RemainingSize) + ' of ' + page.mib(args.TotalSize) + ' left' +
            (Array.isArray(args.PauseReasons) && args.PauseReasons.length > 0 ? ', paused' : '');
    }

    function notify(text) {
        var list = $('notifications');
        list.insertBefore(element('li', { text: text }), list.firstChild);
        while (list.childNodes.length > 5) { list.removeChild(list.lastChild); }
    }

    var lastStates = {};
    page.on('JobQueueStateChanged', function (args) {
        jobs = Array.isArray(args.Jobs) ? args.Jobs : [];
        jobs.forEach(function (job) {
            var name = job.Name && job.Name.parameters ? job.Name.parameters.gameName : job.GameReleaseKey;
            if ((job.State === 'Completed' || job.State === 'Failed') && lastStates[job.JobId] !== job.State) {
                notify(name + ': ' + (job.State === 'Completed' ? 'done' : 'failed'));
            }
            lastStates[job.JobId] = job.State;
        });
        renderDownloads(args);
    });

    // The store's details of products: those of the installed games come when the page starts.
    page.on('ProductDetailsUpdate', function (args) {
        var keys = [];
        (Array.isArray(args.Values) ? args.Values : []).forEach(function (product) {
            if (product && product.id !== undefined) { keys.push('qov_' + String(product.id)); }
        });
        (Array.isArray(args.Values) ? args.Values : []).forEach(function (product) {
            if (!product || product.id === undefined) { return; }
            details['qov_' + String(product.id)] = product;
            // A game's DLCs are shown with it.
            var dlcs = product.dlcs && Array.isArray(product.dlcs.products) ? product.dlcs.products : [];
            dlcs.forEach(function (dlc) {
                var key = 'qov_' + String(dlc.id);
                if (!details[key]) { details[key] = { id: dlc.id, game_type: 'dlc' }; }
            });
        });
        changeKeys(detailed, { GameReleaseKeys: keys, UpdateType: 'add' });
        renderGame();
    });

    page.on('GamePlayingState', function (args) {
        var key = String(args.GameReleaseKey);
        playing[key] = args.State === true;
        scheduleLibrary();
        renderGame();
        askForPieces([key]);
    });
    page.on('GameSessionFinished', function (args) {
        askForPieces(args.GameReleaseKey ? [String(args.GameReleaseKey)] : order.slice());
    });

    // The settings the client sends: the plain ones (true or false, numbers, texts) can be changed.
    function renderSettings(settings) {
        var list = $('settings');
        while (list.firstChild) { list.removeChild(list.firstChild); }
        if (!settings || typeof settings !== 'object') { return; }
        Object.keys(settings).sort().forEach(function (key) {
            var value = settings[key];
            var input;
            if (typeof value === 'boolean') {
                input = element('input', { type: 'checkbox', checked: value, 'data-key': key });
                input.addEventListener('change', function () { page.send('UpdateSetting', { key: key, value: input.checked }); });
            } else if (typeof value === 'number' || typeof value === 'string') {
                input = element('input', { type: typeof value === 'number' ? 'number' : 'text', value: value, 'data-key': key });
                input.addEventListener('change', function () {
                    page.send('UpdateSetting', { key: key, value: typeof value === 'number' ? Number(input.value) : input.value });
                });
            } else {
                return;
            }
            list.appendChild(element('li', {}, [element('label', { text: key + ' ' }), input]));
        });
    }
    // A request the client refused (a folder it will not install into, a game that is not
    // installed): its reason, as text, until the next one.
    page.on('FrontendRequestFailed', function (args) {
        var shown = $('refusal');
        shown.textContent = String(args.requestedCommand || '') + ': ' + String(args.error || '');
        shown.hidden = false;
    });
    // The services the client names when the page starts, by name ("Qov" is the store).
    var endpoints = {};
    function endpoint(name) {
        var address = endpoints[name];
        return typeof address === 'string' && /^https:\/\/[^\/]/i.test(address) ? address.replace(/\/+$/, '') : '';
    }

    function storeState(text) { $('store-state').textContent = text; }

    // The store's frame at an address of the web (https only: never a file or a script), or where it
    // is when none is given.
    function showStore(address) {
        var frame = document.querySelector('#view-store iframe');
        if (address === undefined) {
            if (!frame.getAttribute('src')) { storeState('The store\'s address is not known.'); }
        } else if (typeof address === 'string' && /^https:\/\/[^\/]/i.test(address)) {
            if (frame.getAttribute('src') !== address) {
                storeState('Loading the store\u2026');
                frame.setAttribute('src', address);
            }
        } else {
            storeState('The store cannot show this address.');
        }
        showView('store');
    }

    // Where the client sends the page: the start page it names, the views of a link or of a second
    // start (with the window shown or hidden), the notices of the sign-in's state.
    var startPages = { library: 'library', store: 'store', downloads: 'downloads' };
    page.on('Initialize', function (args) {
        endpoints = args.Endpoints && typeof args.Endpoints === 'object' ? args.Endpoints : {};
        renderSettings(args.SettingsData);
        var start = String(args.StartupPage || '');
        if (start === 'game_view' && args.StartupPageGameId !== undefined) {
            openGame('qov_' + String(args.StartupPageGameId));
        } else if (startPages[start] === 'store') {
            showStore(endpoint('Qov') || undefined);
        } else {
            // The views the page does not have (discover, recent, the previous session) are the
            // library's.
            showView(startPages[start] || 'library');
        }
    });
    page.on('ShowGameView', function (args) {
        if (args.GameReleaseKey === undefined || args.GameReleaseKey === null) { return; }
        openGame(String(args.GameReleaseKey), String(args.TabId || ''));
    });
    page.on('OpenInstallationScreen', function (args) {
        if (args.GameReleaseKey === undefined || args.GameReleaseKey === null) { return; }
        openGame(String(args.GameReleaseKey));
        page.send('FetchInstallationData', { GameReleaseKey: currentGame });
    });
    page.on('ShowLibrary', function () { showView('library'); });
    page.on('ShowDownloads', function () { showView('downloads'); });
    page.on('ShowSettingsWindow', function () { showView('settings'); });
    page.on('ShowFriendsWindow', function () { showView('friends'); });
    page.on('ShowMessagesWindow', function () { showView('messages'); });
    page.on('ShowStore', function () { showStore(endpoint('Qov') || undefined); });
    page.on('ShowStoreUrl', function (args) { showStore(typeof args.Url === 'string' ? args.Url : null); });
    page.on('ShowRedeemPage', function () { showStore(endpoint('Redeem') || undefined); });
    page.on('ToggleSearch', function () {
        var field = $('library-search');
        field.hidden = !field.hidden;
        if (!field.hidden) {
            showView('library');
            field.focus();
        }
        renderLibrary();
    });
    // The store frame's loads, as the client saw them.
    page.on('FrameLoadEvent', function (args) {
        if (args.FrameName !== 'webContent') { return; }
        if (args.Event === 'LoadStart') {
            storeState('Loading the store\u2026');
        } else if (args.Event === 'LoadEnd') {
            var status = Number(args.HttpStatusCode);
            storeState(status === 0 || (status >= 200 && status < 400) ? '' :
                'The store page could not be loaded (status ' + status + ').');
        } else if (args.Event === 'LoadExternally') {
            storeState('The page was opened in your browser.');
        }
    });
    page.on('ShowOfflinePage', function () { $('offline').hidden = false; });
    function showSignIn(text) {
        $('signed-out-text').textContent = text;
        $('signed-out').hidden = false;
    }
    page.on('ShowLoginForm', function () { showSignIn('Your sign-in has ended: sign in again to reach the store.'); });
    page.on('ShowRegisterForm', function () { showSignIn('Sign in or create an account to reach the store.'); });
    page.on('SetOnlineState', function (args) {
        var online = args.State === 'online';
        $('offline').hidden = online || args.State === 'anonymous';
        if (online) { $('signed-out').hidden = true; }
    });
    page.on('SetUserInfo', function (args) {
        $('friends-user').textContent = args.State === true && args.Username ? 'Signed in as ' + String(args.Username) + '.' : '';
    });
    page.on('SetSettingsData', renderSettings);

    Array.prototype.forEach.call(document.querySelectorAll('[data-view]'), function (button) {
        button.addEventListener('click', function () {
            var view = button.getAttribute('data-view');
            if (view === 'store') { showStore(endpoint('Qov') || undefined); } else { showView(view); }
        });
    });
    Array.prototype.forEach.call($('game-tabs').querySelectorAll('[data-tab]'), function (button) {
        button.addEventListener('click', function () { showGameTab(button.getAttribute('data-tab')); });
    });
    $('game-store-page').addEventListener('click', function () {
        var product = details[currentGame];
        var path = product && product.links && typeof product.links.store === 'string' ? product.links.store : '';
        var base = endpoint('Qov');
        showStore(/^https:\/\//i.test(path) ? path : base && path.charAt(0) === '/' ? base + path : base || undefined);
    });
    $('library-search').addEventListener('input', function () { renderLibrary(); });
    $('sign-in-again').addEventListener('click', function () { page.send('LogoutUser', {}); });
    $('game-install').addEventListener('click', function () {
        page.send('FetchInstallationData', { GameReleaseKey: currentGame });
    });
    $('install-cancel').addEventListener('click', function () { $('install-dialog').hidden = true; });
    $('install-dialog').addEventListener('submit', function (event) {
        event.preventDefault();
        if (!installData) { return; }
        page.send('InstallGame', {
            GameReleaseKey: currentGame,
            SelectedLanguage: $('install-language').value,
            SelectedPath: $('install-path').value,
            Optionals: { DesktopShortcut: false, DisableAutoUpdating: false }
        });
        $('install-dialog').hidden = true;
        showView('downloads');
    });
    $('game-play').addEventListener('click', function () { page.send('LaunchPlayTask', { GameReleaseKey: currentGame }); });
    $('game-update').addEventListener('click', function () { page.send('StartGameUpdate', { GameReleaseKey: currentGame }); });
    $('game-verify').addEventListener('click', function () { page.send('Verify', { GameReleaseKey: currentGame }); });
    $('game-uninstall').addEventListener('click', function () {
        page.send('UninstallGame', { GameReleaseKey: currentGame, RemoveSaves: false });
    });
    $('game-extras').addEventListener('click', function () { page.send('DownloadGoodies', { GameReleaseKey: currentGame }); });
    $('game-cloud').addEventListener('click', function () { page.send('DownloadCloudSaves', { GameReleaseKey: currentGame }); });
    $('downloads-pause').addEventListener('click', function () { page.send('DownloadsListPauseAll', {}); });
    $('downloads-resume').addEventListener('click', function () { page.send('DownloadsListResumeAll', {}); });
})();
