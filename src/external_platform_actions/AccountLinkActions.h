#pragma once

#include "communication/Action.h"
#include "communication/ActionVisitor.h"
#include "external_platforms_fundamentals/ExternalUserId.h"
#include "external_platforms_fundamentals/PluginId.h"
#include "fundamentals/Optional.h"

#include <memory>
#include <string>
#include <utility>

// The linking of another platform's logged-in account with the backend: asked for after a login,
// failed, and the user details to import once linked. Each takes its platform from the external
// user id it is built from. Immutable values.
namespace tolvan::external_platforms {

// A platform reports a logged-in user: link that account with the backend.
class PlatformLoginLinkAccountAction : public communication::PlatformAction {
public:
    // Whether the plug-in was logged in already when asked to log in.
    class AlreadyLoggedIn {
    public:
        explicit AlreadyLoggedIn(bool value) : m_value(value) {}
        bool value() const { return m_value; }

    private:
        bool m_value;
    };
    // Whether the login ran without the user (no window, no page).
    class IsSilentLogin {
    public:
        explicit IsSilentLogin(bool value) : m_value(value) {}
        bool value() const { return m_value; }

    private:
        bool m_value;
    };

    PlatformLoginLinkAccountAction(external_platforms_fundamentals::ExternalUserId userId,
                                   external_platforms_fundamentals::PluginId pluginId,
                                   fundamentals::Optional<std::string> userName, AlreadyLoggedIn alreadyLoggedIn,
                                   IsSilentLogin isSilentLogin)
        : PlatformAction(userId.platform()), m_userId(std::move(userId)), m_pluginId(std::move(pluginId)),
          m_userName(std::move(userName)), m_alreadyLoggedIn(alreadyLoggedIn), m_isSilentLogin(isSilentLogin)
    {
    }

    const external_platforms_fundamentals::ExternalUserId& userId() const { return m_userId; }
    const external_platforms_fundamentals::PluginId& pluginId() const { return m_pluginId; }
    const fundamentals::Optional<std::string>& userName() const { return m_userName; }
    const AlreadyLoggedIn& alreadyLoggedIn() const { return m_alreadyLoggedIn; }
    const IsSilentLogin& isSilentLogin() const { return m_isSilentLogin; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<PlatformLoginLinkAccountAction>(*this);
    }

private:
    external_platforms_fundamentals::ExternalUserId m_userId;
    external_platforms_fundamentals::PluginId m_pluginId;
    fundamentals::Optional<std::string> m_userName;
    AlreadyLoggedIn m_alreadyLoggedIn;
    IsSilentLogin m_isSilentLogin;
};

// Linking the account with the backend failed, or another account is linked for its platform.
class LinkAccountFailedAction : public communication::PlatformAction {
public:
    explicit LinkAccountFailedAction(external_platforms_fundamentals::ExternalUserId externalUserAttemptedLink)
        : PlatformAction(externalUserAttemptedLink.platform()),
          m_externalUserAttemptedLink(std::move(externalUserAttemptedLink))
    {
    }
    const external_platforms_fundamentals::ExternalUserId& externalUserAttemptedLink() const
    {
        return m_externalUserAttemptedLink;
    }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<LinkAccountFailedAction>(*this);
    }

private:
    external_platforms_fundamentals::ExternalUserId m_externalUserAttemptedLink;
};

// Import the details of this user of the platform.
class ImportExternalUserDetailsAction : public communication::PlatformAction {
public:
    explicit ImportExternalUserDetailsAction(external_platforms_fundamentals::ExternalUserId userId)
        : PlatformAction(userId.platform()), m_userId(std::move(userId))
    {
    }
    const external_platforms_fundamentals::ExternalUserId& userId() const { return m_userId; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<ImportExternalUserDetailsAction>(*this);
    }
    // Two requests are the same only for the same user: requests for several users of a platform
    // that waits for its login are each kept.
    friend bool operator==(const ImportExternalUserDetailsAction& left, const ImportExternalUserDetailsAction& right)
    {
        return communication::samePlatform(left, right) && left.m_userId == right.m_userId;
    }

private:
    external_platforms_fundamentals::ExternalUserId m_userId;
};

}  // namespace tolvan::external_platforms
