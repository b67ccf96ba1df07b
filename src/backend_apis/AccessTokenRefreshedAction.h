#pragma once

#include "communication/Action.h"
#include "http/AuthenticationTokens.h"

#include <memory>

namespace tolvan::backend_apis {

// Published by the client core after the access token was refreshed.
class AccessTokenRefreshedAction : public communication::Action {
public:
    explicit AccessTokenRefreshedAction(http::AuthenticationTokens tokens) : m_tokens(std::move(tokens)) {}

    const http::AuthenticationTokens& result() const { return m_tokens; }
    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    http::AuthenticationTokens m_tokens;
};

}  // namespace tolvan::backend_apis
