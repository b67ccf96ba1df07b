#pragma once

#include "communication/Action.h"
#include "communication/ActionVisitor.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SupportedPlatform.h"

#include <memory>
#include <string>
#include <utility>

// The actions of another store's login and of its linked account that the feature controllers
// hold work back for.
namespace tolvan::external_platforms {

// Start authenticating the platform; silent when no user asked for it.
class InitAuthenticationAction : public communication::PlatformAction {
public:
    InitAuthenticationAction(fundamentals::SupportedPlatform platform, bool silentLogin)
        : PlatformAction(std::move(platform)), m_silentLogin(silentLogin)
    {
    }

    bool silentLogin() const { return m_silentLogin; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<InitAuthenticationAction>(*this);
    }

private:
    bool m_silentLogin;
};

// The user abandoned the platform's login.
class PlatformLoginAbortAction : public communication::PlatformAction {
public:
    explicit PlatformLoginAbortAction(fundamentals::SupportedPlatform platform) : PlatformAction(std::move(platform)) {}

    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<PlatformLoginAbortAction>(*this);
    }
};

// The platform is logged in and its account linked.
class ShowLoginSuccessAction : public communication::PlatformAction {
public:
    explicit ShowLoginSuccessAction(fundamentals::SupportedPlatform platform) : PlatformAction(std::move(platform)) {}

    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<ShowLoginSuccessAction>(*this);
    }
};

// The backend accepted the request to delete the platform's linked account.
class DisconnectPlatformRequestSucceededAction : public communication::PlatformAction {
public:
    explicit DisconnectPlatformRequestSucceededAction(fundamentals::SupportedPlatform platform)
        : PlatformAction(std::move(platform))
    {
    }

    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<DisconnectPlatformRequestSucceededAction>(*this);
    }
    friend bool operator==(const DisconnectPlatformRequestSucceededAction& left,
                           const DisconnectPlatformRequestSucceededAction& right)
    {
        return communication::samePlatform(left, right);
    }
};

// The account being linked differs from the one already linked for the platform.
class ExternalAccountConflictAction : public communication::PlatformAction {
public:
    ExternalAccountConflictAction(fundamentals::SupportedPlatform platform,
                                  fundamentals::Optional<std::string> attemptedExternalUserName,
                                  fundamentals::Optional<std::string> linkedExternalUserName)
        : PlatformAction(std::move(platform)), m_attemptedExternalUserName(std::move(attemptedExternalUserName)),
          m_linkedExternalUserName(std::move(linkedExternalUserName))
    {
    }

    const fundamentals::Optional<std::string>& attemptedExternalUserName() const { return m_attemptedExternalUserName; }
    const fundamentals::Optional<std::string>& linkedExternalUserName() const { return m_linkedExternalUserName; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<ExternalAccountConflictAction>(*this);
    }

private:
    fundamentals::Optional<std::string> m_attemptedExternalUserName;
    fundamentals::Optional<std::string> m_linkedExternalUserName;
};

}  // namespace tolvan::external_platforms
