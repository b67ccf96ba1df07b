#pragma once

#include "test_support/HttpsStandIn.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tolvan::test_support {

// The authentication, users and API status services on an HttpsStandIn, speaking their real
// formats: the "token" grants (authorization code and refresh token), the user details
// "users/{id}" that accept only the current bearer, the status document and two protected routes
// ("protected/echo", which accepts only the current bearer or "token" parameter, and
// "protected/always401") and the sign-in form's "login" (user name and password, answered with the
// authorization code the "token" grant takes; open to the client's pages across origins). Every token it hands out is
// new and random; rotate() retires the current access token as a real service does. Thread-safe.
class AuthServiceStandIn {
public:
    // How the grants answer.
    enum class GrantMode {
        Tokens,            // 200 with every field
        BadRequest,        // 400 with an error
        Forbidden,         // 403 with "error_description"
        Unauthorized,      // 401 with "error_description"
        WithoutSessionId,  // 200 lacking "session_id"
        NoAnswer,          // answers only after `noAnswerDelay`
        ConnectionReset,   // the connection is reset before anything is answered
    };
    enum class StatusMode { Online, CapitalisedOnline, Unavailable };

    static constexpr std::uint64_t userId = 4242;
    static constexpr const char* username = "tolvan_player";
    static constexpr const char* authorizationCode = "code+/=xyz";
    // The sample user's password on the sign-in form.
    static constexpr const char* password = "lantern & harbour+7";
    static constexpr const char* loginPath = "/login";
    static constexpr const char* wrongCredentialsMessage = "The user name or the password is wrong.";
    static constexpr const char* sessionId = "session-77";
    static constexpr const char* tokenPath = "/token";
    static constexpr const char* statusPath = "/desktop-tolvan-client/config.json";
    static constexpr const char* echoPath = "/protected/echo";
    static constexpr const char* always401Path = "/protected/always401";

    explicit AuthServiceStandIn(HttpsStandIn& standIn);
    // Lets every held grant go and waits until no grant is being answered.
    ~AuthServiceStandIn();
    AuthServiceStandIn(const AuthServiceStandIn&) = delete;
    AuthServiceStandIn& operator=(const AuthServiceStandIn&) = delete;

    void setCodeGrantMode(GrantMode mode);
    void setRefreshGrantMode(GrantMode mode);
    void setExpiresIn(int seconds);
    void setHiddenEmailTag(bool hidden);
    void setStatusMode(StatusMode mode);
    void setNoAnswerDelay(std::chrono::milliseconds delay);
    // From now on each refresh grant is taken and held unanswered until releaseRefreshGrants(); it
    // is then answered as the grant mode of that moment says.
    void holdRefreshGrants();
    void releaseRefreshGrants();
    // The refresh grants held so far (the released ones too).
    int heldRefreshGrants() const;
    // As holdRefreshGrants(), for the grants of an authorization code; released with them.
    void holdCodeGrants();
    int heldCodeGrants() const;

    std::string currentAccessToken() const;
    std::string currentRefreshToken() const;
    // The current access token stops being accepted; the next refresh grant gives a new one.
    void rotate();
    // Makes the given refresh token the one the refresh grant accepts (a token stored earlier).
    void acceptRefreshToken(const std::string& token);
    // Every token handed out so far.
    std::vector<std::string> issuedTokens() const;

    std::string userPath() const;

    // The parameters of a raw query, percent-decoded ("+" stays "+").
    static std::multimap<std::string, std::string> decodeQuery(const std::string& query);
    static std::string percentDecode(const std::string& text);

private:
    ScriptedResponse grant(const RecordedRequest& request);
    ScriptedResponse answerGrant(const RecordedRequest& request);
    ScriptedResponse login(const RecordedRequest& request) const;
    ScriptedResponse issueTokens(GrantMode mode);
    bool bearerAccepted(const RecordedRequest& request) const;
    std::string freshToken(const char* prefix);

    HttpsStandIn& m_standIn;
    mutable std::mutex m_mutex;
    GrantMode m_codeMode = GrantMode::Tokens;
    GrantMode m_refreshMode = GrantMode::Tokens;
    StatusMode m_statusMode = StatusMode::Online;
    int m_expiresIn = 3600;
    bool m_hiddenEmail = false;
    std::chrono::milliseconds m_noAnswerDelay{25000};
    std::string m_accessToken;
    std::string m_refreshToken;
    std::vector<std::string> m_issued;
    std::uint64_t m_counter = 0;

    // The hold of the refresh grants, apart from `m_mutex`: a held grant must not keep the other
    // routes waiting.
    mutable std::mutex m_holdMutex;
    std::condition_variable m_holdChanged;
    bool m_holding = false;
    bool m_holdingCodes = false;
    int m_held = 0;
    int m_heldCodes = 0;
    int m_grantsUnderWay = 0;
};

}  // namespace tolvan::test_support
