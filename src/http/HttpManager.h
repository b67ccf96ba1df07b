#pragma once

#include "fundamentals/Optional.h"
#include "http/AuthenticationTokens.h"
#include "http/BytesPerSecond.h"
#include "http/RequestSender.h"
#include "http/TokenExchanges.h"

#include <QObject>

#include <memory>

namespace tolvan::http {

// The HTTP layer as the rest of the client sees it: sending, the signed-in state, the processor
// counts and the bandwidth limit. Authentication events leave it as signals, on the thread that
// caused them.
class HttpManager : public QObject, public AuthenticatedRequestSender {
    Q_OBJECT

public:
    explicit HttpManager(QObject* parent);
    ~HttpManager() override;

public slots:
    virtual void signOut() = 0;
    virtual void clearAuthentication() = 0;
    virtual void setAsAuthenticated(const tolvan::http::AuthenticationTokens& tokens) = 0;
    virtual void setAsAuthenticatedOffline(const unsigned long long& userId) = 0;
    // The service refused the credentials of a sign-in that did not go through this manager.
    virtual void noteSignInRefused() = 0;
    virtual void registerAuthListener(std::shared_ptr<tolvan::http::internals::AuthenticationListener> listener) = 0;
    virtual void deregisterAuthListener(std::shared_ptr<tolvan::http::internals::AuthenticationListener> listener) = 0;
    virtual void changeNormalProcessorCount(unsigned long count) = 0;
    virtual void changeGameDownloadProcessorCount(unsigned long count) = 0;
    virtual void changeBandwidthLimit(const tolvan::fundamentals::Optional<tolvan::http::BytesPerSecond>& limit) = 0;

public:
    virtual bool isBandwidthLimitActive() const = 0;
    // The exchanges of a refresh token under way through this manager: each one the client sends
    // holds one of these, and the stop waits for them before it aborts the requests.
    virtual TokenExchanges& tokenExchanges() = 0;

signals:
    void accessTokenRefreshed(const tolvan::http::AuthenticationTokens& tokens);
    void accessTokenExpired();
    void authLost();
};

}  // namespace tolvan::http
