/*
 * Two actions work together through one map keyed by frame identifier: an expired token stores a
 * handle to the frame, and a refreshed token reloads what is stored. Both arrive through
 * handleAction(), where the action picks its visit() overload. Sign-in results take a separate
 * path to the preferences.
 */
#include "backend_apis/LoginStateHandler.h"

#include "authentication/SignInResult.h"
#include "backend_apis/AccessTokenRefreshedAction.h"
#include "browser/QovAccessTokenExpiredForWebContentAction.h"
#include "preferences/Preferences.h"
#include "service_library/Logger.h"

namespace tolvan::backend_apis {

using service_library::Logger;

LoginStateHandler::~LoginStateHandler() = default;

void LoginStateHandler::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void LoginStateHandler::handleSignIn(const authentication::SignInResult& result)
{
    if (result.state != authentication::SignInResult::State::Success) {
        return;
    }
    auto& preferences = preferences::Preferences::Instance();
    if (preferences.campaignParamsForLogIn().hasValue()) {
        preferences.setCampaignParamsForLogIn(fundamentals::nullOpt);
    }
}

void LoginStateHandler::handleAuthLost() {}

void LoginStateHandler::handleSignInFailed() {}

void LoginStateHandler::visit(const browser::QovAccessTokenExpiredForWebContentAction& action)
{
    const browser::WebContent& content = action.webContent();
    Logger::Warning("Token expired when requesting for URL: '{}'", content.url());
    content.clone()->clearContent();
    // The map owns its clone, independent of the action's lifetime. A second expiry in the same
    // frame replaces the entry, so the frame is reloaded once.
    m_framesWithExpiredToken[content.identifier()] = content.clone();
}

void LoginStateHandler::visit(const AccessTokenRefreshedAction&)
{
    Logger::Info("Reloading {} frame(s) that encountered expired token before.", m_framesWithExpiredToken.size());
    // Moved out first, so that an expiry reported during a reload is stored in the member and not
    // in the map being walked. clear() then gives the moved-from member a definite empty state.
    auto frames = std::move(m_framesWithExpiredToken);
    m_framesWithExpiredToken.clear();
    for (const auto& [identifier, content] : frames) {
        Logger::Info("Reloading frame (id: {}) with URL: {}", identifier, content->url());
        content->reload();
    }
}

}  // namespace tolvan::backend_apis
