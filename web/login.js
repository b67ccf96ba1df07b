// The login page: the client signs in with the stored token on its own; without one the page shows
// the sign-in form, posts the user name and password to the sign-in service and hands the
// authorization code it answers to the client ("LoginSuccess"), which signs in with it. The page
// shows where the sign-in is, as the client tells it ("AuthenticationStateChanged").
(function () {
    'use strict';
    var page = window.tolvanPage;
    var states = {
        initializing: 'Signing in…',
        loginInProgress: 'Signing in…',
        loginForm: 'Sign in with your user name and password.',
        loggedIn: 'Signed in.'
    };
    var form = document.getElementById('login-form');
    var submit = document.getElementById('login-submit');
    var password = document.getElementById('login-password');

    function showError(text) {
        document.getElementById('login-error').textContent = text || '';
    }

    // The sign-in service the client names for this page, as an https URL of its "login" route.
    function loginUrl() {
        var data = window.loginInitData || {};
        var endpoints = data.endpoints || {};
        var host = endpoints.Login || endpoints.login;
        if (typeof host !== 'string' || host === '') { return null; }
        var base = /^https:\/\//i.test(host) ? host.replace(/\/+$/, '') : 'https://' + host;
        return base + '/login';
    }

    function formField(name, value) {
        return encodeURIComponent(name) + '=' + encodeURIComponent(value);
    }

    // The service's own message of a refusal, else one that names the status.
    function refusal(status, body) {
        if (body && typeof body.error_description === 'string' && body.error_description !== '') {
            return body.error_description;
        }
        return 'The sign-in failed (status ' + status + ').';
    }

    function signIn(event) {
        event.preventDefault();
        var url = loginUrl();
        if (!url) {
            showError('The client names no sign-in service.');
            page.log('ERROR', 'The login page has no sign-in endpoint.');
            return;
        }
        showError('');
        submit.disabled = true;
        // A form post: a plain cross-origin request, without a preflight and without cookies.
        fetch(url, {
            method: 'POST',
            mode: 'cors',
            credentials: 'omit',
            cache: 'no-store',
            headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
            body: formField('username', document.getElementById('login-username').value) + '&' +
                formField('password', password.value) +
                (campaign !== null ? '&' + formField('campaign_params', campaign) : '')
        }).then(function (response) {
            return response.text().then(function (text) {
                var body = null;
                try { body = JSON.parse(text); } catch (e) { body = null; }
                if (response.ok && body && typeof body.code === 'string' && body.code !== '') {
                    password.value = '';
                    page.send('LoginSuccess', { AuthorizationCode: body.code });
                    document.getElementById('state').textContent = states.loginInProgress;
                    return;
                }
                if (response.ok) {
                    page.log('ERROR', 'The sign-in service answered without an authorization code.');
                }
                showError(refusal(response.status, body));
                submit.disabled = false;
            });
        }).catch(function (error) {
            page.log('WARNING', 'The sign-in service could not be reached: ' + (error && error.message ? error.message : error));
            showError('The sign-in service cannot be reached.');
            submit.disabled = false;
        });
    }

    // The campaign the client was started for (a link of the store's), sent with the sign-in.
    var campaign = null;

    form.addEventListener('submit', signIn);
    // The client asks for the form (the stored token no longer signs in); the page has no
    // registration of its own, so a registration is asked for with the same form.
    function showForm() {
        document.getElementById('state').textContent = states.loginForm;
        form.hidden = false;
        submit.disabled = false;
    }
    page.on('ShowLoginForm', showForm);
    page.on('ShowRegisterForm', showForm);
    page.on('ShowOfflinePage', function () {
        document.getElementById('state').textContent = 'The client is offline: signing in waits for the connection.';
    });
    page.on('CampaignParamsForLogin', function (args) {
        campaign = typeof args.campaignParamsForLogin === 'string' ? args.campaignParamsForLogin : null;
    });
    page.on('AuthenticationStateChanged', function (args) {
        var state = String(args.state !== undefined ? args.state : args.authenticationState);
        document.getElementById('state').textContent = states[state] || state;
        form.hidden = state !== 'loginForm';
        submit.disabled = state !== 'loginForm';
    });
})();
