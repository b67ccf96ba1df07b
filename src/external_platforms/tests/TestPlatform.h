#pragma once

#include "error_handling/TracedError.h"
#include "external_platforms_fundamentals/Platform.h"
#include "external_platforms_fundamentals/plugins/Features.h"
#include "fundamentals/SupportedPlatform.h"

#include <string>

namespace tolvan::external_platforms::testing_support {

// An authentication whose logged-in flag the test sets; every request to it is ignored.
class TestAuthentication : public external_platforms_fundamentals::Authentication {
public:
    bool isAuthenticated() const override { return authenticated; }
    bool isAuthenticationInProgress() const override { return false; }
    bool hasPersistedCredentials() const override { return persisted; }
    fundamentals::Optional<external_platforms_fundamentals::ExternalUserId> userId() const override
    {
        return fundamentals::nullOpt;
    }
    void initAuthentication() override {}
    void initAuthentication(const external_platforms_fundamentals::CredentialsMap&) override {}
    void passLoginCredentials(const std::string&, const external_platforms_fundamentals::CredentialsMap&,
                              const http::Cookies&) override
    {
    }
    void clearPersistedCredentials() override {}
    void markUnauthenticated() override { authenticated = false; }
    void loginCredentialsRefreshSuccess(const external_platforms_fundamentals::CredentialsMap&) override {}
    void
    loginCredentialsRefreshFailure(external_platforms_fundamentals::PlatformLoginCredentialsRefreshErrorReason) override
    {
    }

    bool authenticated = false;
    bool persisted = false;
};

// A platform object of the tests' own: a display name, a platform, the features it is given.
class TestPlatform : public external_platforms_fundamentals::Platform {
public:
    explicit TestPlatform(const std::string& platform, std::string name = {})
        : Platform("plugin-" + platform), m_platform(platform), m_name(name.empty() ? platform : std::move(name))
    {
    }

    const std::string& name() const override { return m_name; }
    const fundamentals::SupportedPlatform& platform() const override { return m_platform; }
    external_platforms_fundamentals::Authentication& authentication() override { return testAuthentication; }
    void processData() override {}
    void addFeature(external_platforms_fundamentals::Feature feature) { m_supportedFeatures.insert(feature); }

    TestAuthentication testAuthentication;

private:
    fundamentals::SupportedPlatform m_platform;
    std::string m_name;
};

}  // namespace tolvan::external_platforms::testing_support
