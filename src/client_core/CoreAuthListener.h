#pragma once

#include "client_core/ListenerBase.h"

namespace tolvan::http {
class AuthenticationTokens;
}

namespace TolvanClient {

// Sign-in events of the application, delivered on the main thread.
class CoreAuthListener : public virtual ListenerBase {
public:
    ~CoreAuthListener() override;
    virtual void onAuthSuccess(const tolvan::http::AuthenticationTokens& tokens) = 0;
    virtual void onAuthLost() = 0;
    virtual void onAccessTokenRefreshedNotification(const tolvan::http::AuthenticationTokens& tokens) = 0;
};

}  // namespace TolvanClient
