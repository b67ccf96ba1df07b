// The login page: the client signs in with the stored token on its own; the page shows where the
// sign-in is, as the client tells it ("AuthenticationStateChanged").
(function () {
    'use strict';
    var page = window.tolvanPage;
    var states = {
        initializing: 'Signing in…',
        loginInProgress: 'Signing in…',
        loginForm: 'Sign-in needed: start the client with a refresh token (--loginUser).',
        loggedIn: 'Signed in.'
    };
    page.on('AuthenticationStateChanged', function (args) {
        var state = String(args.state !== undefined ? args.state : args.authenticationState);
        document.getElementById('state').textContent = states[state] || state;
    });
})();
