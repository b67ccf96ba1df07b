/*
 * Plays the sign-in backend for tests by registering handlers on an HttpsStandIn. The login form
 * yields an authorization code, the token route trades that code or a refresh token for a new
 * token pair, and the user and echo routes check the current access token. Tokens and answer modes
 * are guarded by m_mutex, the holding of grants by m_holdMutex; the two are never held together. A
 * grant first passes the hold, then is answered with the modes and tokens of that later moment.
 */
#include "test_support/AuthServiceStandIn.h"

#include <random>
#include <sstream>

namespace tolvan::test_support {
namespace {

// The values go into the JSON without escaping, so they must hold no quotes or backslashes.
// "user_id" is written as a string, "expires_in" as a number.
std::string authStandInTokenBody(const std::string& access, const std::string& refresh, int expiresIn, bool withSession)
{
    std::ostringstream body;
    body << R"({"access_token":")" << access << R"(","token_type":"bearer","refresh_token":")" << refresh
         << R"(","user_id":")" << AuthServiceStandIn::userId << R"(","expires_in":)" << expiresIn;
    if (withSession) {
        body << R"(,"session_id":")" << AuthServiceStandIn::sessionId << '"';
    }
    body << '}';
    return body.str();
}

// Gives 0 to 15 for a hexadecimal digit of either case, and -1 for any other character so that
// percentDecode() can leave a malformed escape as it is.
int authStandInHexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

AuthServiceStandIn::AuthServiceStandIn(HttpsStandIn& standIn) : m_standIn(standIn)
{
    m_standIn.on(tokenPath, [this](const RecordedRequest& request) { return grant(request); });
    m_standIn.onPrefix("/users/", [this](const RecordedRequest& request) {
        // Another user's path gets the same 401 as a bad token.
        if (request.path != userPath() || !bearerAccepted(request)) {
            return ScriptedResponse::json(401, R"({"error":"invalid_token"})");
        }
        // Taken after bearerAccepted(), which locks the same non-recursive mutex itself; locking
        // earlier would deadlock.
        const std::lock_guard guard(m_mutex);
        std::ostringstream body;
        body << R"({"id":")" << userId << R"(","username":")" << username
             << R"(","avatar":{"small":"https://images.invalid/a.png"},"tags":)"
             << (m_hiddenEmail ? R"(["hidden_email"])" : R"(["beta"])") << '}';
        return ScriptedResponse::json(200, body.str());
    });
    m_standIn.on(statusPath, [this](const RecordedRequest&) {
        const std::lock_guard guard(m_mutex);
        switch (m_statusMode) {
        case StatusMode::Online:
            return ScriptedResponse::json(200, R"({"status":"online"})");
        case StatusMode::CapitalisedOnline:
            return ScriptedResponse::json(200, R"({"status":"Online"})");
        case StatusMode::Unavailable:
            // Leaves the switch for the 503 below, which serves as the answer for any mode without
            // a case of its own.
            break;
        }
        return ScriptedResponse::json(503, R"({"status":"maintenance"})");
    });
    m_standIn.on(echoPath, [this](const RecordedRequest& request) {
        if (!bearerAccepted(request)) {
            return ScriptedResponse::json(401, R"({"error":"invalid_token"})");
        }
        return ScriptedResponse::text(200, "echo");
    });
    m_standIn.on(always401Path,
                 [](const RecordedRequest&) { return ScriptedResponse::json(401, R"({"error":"invalid_token"})"); });
    m_standIn.on(loginPath, [this](const RecordedRequest& request) { return login(request); });
}

// Reads nothing but the request and constants, so it takes no lock. The steps run from preflight
// through method check to credentials, and the credentials are read from the form body, not the
// query.
ScriptedResponse AuthServiceStandIn::login(const RecordedRequest& request) const
{
    // The form posts from the client's own pages, another origin than the service's: the answer
    // names the page's origin, and the preflight of a browser is answered without a body.
    const std::string origin = request.header("Origin").value_or("");
    // Applied to the error answers as well, since a browser hides a cross-origin answer without
    // this header from the page, which could then not show the message. "Vary" tells caches that
    // the answer depends on the origin. Without an Origin header nothing is added.
    const auto withOrigin = [&origin](ScriptedResponse response) {
        if (!origin.empty()) {
            response.headers.emplace_back("Access-Control-Allow-Origin", origin);
            response.headers.emplace_back("Vary", "Origin");
        }
        return response;
    };
    if (request.method == "OPTIONS") {
        ScriptedResponse response = withOrigin(ScriptedResponse::text(204, ""));
        response.headers.emplace_back("Access-Control-Allow-Methods", "POST");
        // The engine adds the client's own headers to the pages' requests: the ones it asks for.
        response.headers.emplace_back("Access-Control-Allow-Headers",
                                      request.header("Access-Control-Request-Headers").value_or("Content-Type"));
        // A browser asks this before a page may reach a server on a more private network, such as
        // the local machine, and gives up without the consent.
        if (request.header("Access-Control-Request-Private-Network")) {
            response.headers.emplace_back("Access-Control-Allow-Private-Network", "true");
        }
        return response;
    }
    if (request.method != "POST") {
        return withOrigin(ScriptedResponse::json(405, R"({"error":"method_not_allowed"})"));
    }
    // decodeQuery() keeps "+" as it is, so a space in the form must be sent as "%20" to match.
    const auto parameters = decodeQuery(request.body);
    // A missing field reads as empty, which matches neither the user name nor the password and so
    // ends in the 401.
    const auto value = [&parameters](const std::string& name) {
        const auto found = parameters.find(name);
        return found == parameters.end() ? std::string() : found->second;
    };
    if (value("username") != username || value("password") != password) {
        return withOrigin(
            ScriptedResponse::json(401, std::string(R"({"error":"invalid_credentials","error_description":")") +
                                            wrongCredentialsMessage + "\"}"));
    }
    return withOrigin(ScriptedResponse::json(200, std::string(R"({"code":")") + authorizationCode + "\"}"));
}

void AuthServiceStandIn::setCodeGrantMode(GrantMode mode)
{
    const std::lock_guard guard(m_mutex);
    m_codeMode = mode;
}

void AuthServiceStandIn::setRefreshGrantMode(GrantMode mode)
{
    const std::lock_guard guard(m_mutex);
    m_refreshMode = mode;
}

void AuthServiceStandIn::setExpiresIn(int seconds)
{
    const std::lock_guard guard(m_mutex);
    m_expiresIn = seconds;
}

void AuthServiceStandIn::setHiddenEmailTag(bool hidden)
{
    const std::lock_guard guard(m_mutex);
    m_hiddenEmail = hidden;
}

void AuthServiceStandIn::setStatusMode(StatusMode mode)
{
    const std::lock_guard guard(m_mutex);
    m_statusMode = mode;
}

void AuthServiceStandIn::setNoAnswerDelay(std::chrono::milliseconds delay)
{
    const std::lock_guard guard(m_mutex);
    m_noAnswerDelay = delay;
}

std::string AuthServiceStandIn::currentAccessToken() const
{
    const std::lock_guard guard(m_mutex);
    return m_accessToken;
}

std::string AuthServiceStandIn::currentRefreshToken() const
{
    const std::lock_guard guard(m_mutex);
    return m_refreshToken;
}

// The refresh token stays valid, so a client that meets a 401 can still obtain a new pair with it.
void AuthServiceStandIn::rotate()
{
    const std::lock_guard guard(m_mutex);
    m_accessToken = "retired";
}

// One refresh token is accepted at a time: this replaces the former one. It is not added to the
// issued tokens.
void AuthServiceStandIn::acceptRefreshToken(const std::string& token)
{
    const std::lock_guard guard(m_mutex);
    m_refreshToken = token;
}

std::vector<std::string> AuthServiceStandIn::issuedTokens() const
{
    const std::lock_guard guard(m_mutex);
    return m_issued;
}

std::string AuthServiceStandIn::userPath() const
{
    return "/users/" + std::to_string(userId);
}

// Turns each "%" followed by two hexadecimal digits into one byte: "%2B" gives 2 * 16 + 11 = 43,
// which is "+". A cut-off or malformed escape such as "%4" or "%G1" is copied unchanged.
std::string AuthServiceStandIn::percentDecode(const std::string& text)
{
    std::string plain;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '%' && index + 2 < text.size()) {
            const int high = authStandInHexValue(text[index + 1]);
            const int low = authStandInHexValue(text[index + 2]);
            if (high >= 0 && low >= 0) {
                plain.push_back(static_cast<char>(high * 16 + low));
                // Skips the two digits; the loop's own step passes the "%".
                index += 2;
                continue;
            }
        }
        plain.push_back(text[index]);
    }
    return plain;
}

// Splits first and decodes afterwards, so an encoded "&" or "=" stays inside its value. "a=1&&b"
// gives a with "1" and b with an empty value; the empty piece is dropped. Repeated names are all
// kept, which bearerAccepted() relies on to count them.
std::multimap<std::string, std::string> AuthServiceStandIn::decodeQuery(const std::string& query)
{
    std::multimap<std::string, std::string> parameters;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) {
            end = query.size();
        }
        const std::string pair = query.substr(start, end - start);
        if (!pair.empty()) {
            // The first "=" separates name and value, so "code=x=y" has the value "x=y".
            const auto equals = pair.find('=');
            if (equals == std::string::npos) {
                parameters.emplace(percentDecode(pair), "");
            } else {
                parameters.emplace(percentDecode(pair.substr(0, equals)), percentDecode(pair.substr(equals + 1)));
            }
        }
        // After the last piece this is one past the size, which ends the loop.
        start = end + 1;
    }
    return parameters;
}

// The caller must hold m_mutex, which guards the counter and the issued list. The counter keeps
// tokens distinct whatever the random part is: the first pair starts with "acc-1-" and "ref-2-".
std::string AuthServiceStandIn::freshToken(const char* prefix)
{
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    std::ostringstream token;
    token << prefix << ++m_counter << '-' << std::hex << generator() << generator();
    m_issued.push_back(token.str());
    return token.str();
}

// The caller must hold m_mutex. The failing modes return before the tokens are replaced, so the
// former pair stays current after them.
ScriptedResponse AuthServiceStandIn::issueTokens(GrantMode mode)
{
    switch (mode) {
    case GrantMode::BadRequest:
        return ScriptedResponse::json(400, R"({"error":"invalid_grant"})");
    case GrantMode::Forbidden:
        return ScriptedResponse::json(403, R"({"error":"access_denied","error_description":"Account is banned"})");
    case GrantMode::Unauthorized:
        return ScriptedResponse::json(401, R"({"error":"unauthorized","error_description":"Bad client"})");
    case GrantMode::ConnectionReset: {
        ScriptedResponse response = ScriptedResponse::json(500, "{}");
        response.fault = test_support::TransportFault::ConnectionReset;
        return response;
    }
    case GrantMode::NoAnswer: {
        ScriptedResponse response = ScriptedResponse::json(504, R"({"error":"late"})");
        // The delay is handed over in the response rather than slept here, so m_mutex is not held
        // while the client waits.
        response.delay = m_noAnswerDelay;
        return response;
    }
    case GrantMode::Tokens:
    case GrantMode::WithoutSessionId:
        break;
    }
    // Both tokens are replaced together: after a successful refresh, the refresh token just used
    // is no longer accepted.
    m_accessToken = freshToken("acc-");
    m_refreshToken = freshToken("ref-");
    return ScriptedResponse::json(
        200, authStandInTokenBody(m_accessToken, m_refreshToken, m_expiresIn, mode != GrantMode::WithoutSessionId));
}

AuthServiceStandIn::~AuthServiceStandIn()
{
    std::unique_lock lock(m_holdMutex);
    m_holding = false;
    m_holdingCodes = false;
    m_holdChanged.notify_all();
    // Waiting gives up m_holdMutex, which the woken grants need to leave their hold and to count
    // themselves out. With no grant under way it returns at once.
    m_holdChanged.wait(lock, [this] { return m_grantsUnderWay == 0; });
}

void AuthServiceStandIn::holdRefreshGrants()
{
    const std::lock_guard guard(m_holdMutex);
    m_holding = true;
}

void AuthServiceStandIn::releaseRefreshGrants()
{
    const std::lock_guard guard(m_holdMutex);
    m_holding = false;
    // One release covers both kinds, so holding codes and refreshes separately still ends for both
    // here.
    m_holdingCodes = false;
    m_holdChanged.notify_all();
}

void AuthServiceStandIn::holdCodeGrants()
{
    const std::lock_guard guard(m_holdMutex);
    m_holdingCodes = true;
}

int AuthServiceStandIn::heldCodeGrants() const
{
    const std::lock_guard guard(m_holdMutex);
    return m_heldCodes;
}

int AuthServiceStandIn::heldRefreshGrants() const
{
    const std::lock_guard guard(m_holdMutex);
    return m_held;
}

// Wraps answerGrant() with the hold and with the count the destructor waits for. Which hold
// applies is told by the parameter present, "refresh_token" or "code", not by "grant_type".
ScriptedResponse AuthServiceStandIn::grant(const RecordedRequest& request)
{
    {
        std::unique_lock lock(m_holdMutex);
        // Counted before any waiting, so the destructor also waits for grants that are still held.
        ++m_grantsUnderWay;
        const auto parameters = decodeQuery(request.query);
        if (m_holding && parameters.count("refresh_token") > 0) {
            // Raised before the wait, so a test can poll heldRefreshGrants() to learn that the
            // request has arrived.
            ++m_held;
            m_holdChanged.wait(lock, [this] { return !m_holding; });
        } else if (m_holdingCodes && parameters.count("code") > 0) {
            ++m_heldCodes;
            m_holdChanged.wait(lock, [this] { return !m_holdingCodes; });
        }
    }
    // Runs after the inner scope has released m_holdMutex, so other grants can arrive and be held
    // in the meantime.
    ScriptedResponse response = answerGrant(request);
    const std::lock_guard guard(m_holdMutex);
    --m_grantsUnderWay;
    // Notified under the lock: the destructor cannot end its wait, and destroy the condition
    // variable, until this lock is released.
    m_holdChanged.notify_all();
    return response;
}

ScriptedResponse AuthServiceStandIn::answerGrant(const RecordedRequest& request)
{
    const auto parameters = decodeQuery(request.query);
    const auto value = [&parameters](const std::string& name) {
        const auto found = parameters.find(name);
        return found == parameters.end() ? std::string() : found->second;
    };
    const std::lock_guard guard(m_mutex);
    const std::string type = value("grant_type");
    if (type == "authorization_code") {
        // The code is checked in the Tokens mode alone; the other modes give their scripted answer
        // whatever was sent. A correct code is not used up and may be traded again.
        if (m_codeMode == GrantMode::Tokens && value("code") != authorizationCode) {
            return ScriptedResponse::json(400, R"({"error":"invalid_grant"})");
        }
        return issueTokens(m_codeMode);
    }
    if (type == "refresh_token") {
        // As for codes, the Tokens mode alone compares the token, here with the latest one issued
        // or set by acceptRefreshToken().
        if (m_refreshMode == GrantMode::Tokens && value("refresh_token") != m_refreshToken) {
            return ScriptedResponse::json(400, R"({"error":"invalid_grant"})");
        }
        return issueTokens(m_refreshMode);
    }
    return ScriptedResponse::json(400, R"({"error":"unsupported_grant_type"})");
}

// Locks m_mutex itself, so it must not be called with that mutex held.
bool AuthServiceStandIn::bearerAccepted(const RecordedRequest& request) const
{
    const std::lock_guard guard(m_mutex);
    // Before the first grant there is no token, and an empty "token" parameter would otherwise
    // equal it.
    if (m_accessToken.empty()) {
        return false;
    }
    if (const auto header = request.header("Authorization")) {
        // A header decides alone: a wrong one is refused even when the query carries the right
        // token.
        return *header == "Bearer " + m_accessToken;
    }
    const auto parameters = decodeQuery(request.query);
    const auto range = parameters.equal_range("token");
    // Exactly one "token" is required; a repeated one is refused even if both copies are right.
    // The count also guards the reading of range.first.
    return std::distance(range.first, range.second) == 1 && range.first->second == m_accessToken;
}

}  // namespace tolvan::test_support
