#pragma once

// Header only: the test executables that include it link the HTTP layer.

#include "etags_caching/ETagsDb.h"
#include "file_system/Path.h"
#include "fundamentals/Constants.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "http/PlatformSetup.h"
#include "http/internals/AuthenticatedHttpClient.h"
#include "http/internals/ThreadedHttpClient.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/StoragePath.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/IsolatedEnvironment.h"
#include "test_support/PlainAuthenticatedSender.h"
#include "test_support/TemporaryDirectory.h"
#include "json/Object.h"

#include <QCoreApplication>
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tolvan::test_support {

// The one backend stand-in of a test process. The developer's endpoint overrides name it, and
// they are read once per process, so every test of the process shares it (routes are replaced
// per test).
inline HttpsStandIn& backendStandIn()
{
    static HttpsStandIn standIn;
    return standIn;
}

// The main of the backend clients' tests: in a fresh HOME, with a Qt application for the
// network layer, trusting only the stand-in's authority, and with "environment.json" pointing
// each named service at the stand-in before anything reads it.
// `environmentMembers`, when given, are further members of that file's object ("\"a\": 1").
inline int runBackendClientTests(int argc, char** argv, const char* marker, const std::vector<std::string>& services,
                                 const std::string& environmentMembers = "")
{
    return runWithIsolatedEnvironment(argv, marker, [&argc, argv, &services, &environmentMembers] {
        QCoreApplication application(argc, argv);
        http::registerQtMetaTypes();
        http::loadSslCertificates(file_system::Path(HttpsStandIn::caCertificateFile()));
        std::string endpoints;
        for (const std::string& service : services) {
            endpoints += (endpoints.empty() ? "\"" : ", \"") + service + "\": \"" + backendStandIn().host() + "\"";
        }
        const std::filesystem::path file(fundamentals::constants::environmentFilePath);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::trunc) << "{\"endpoints\": {" << endpoints << "}"
                                             << (environmentMembers.empty() ? "" : ", " + environmentMembers) << "}";
        preferences::ConfigurationProvider::initialize(fundamentals::nullOpt, preferences::EndpointOverrides::Enabled);
        ::testing::InitGoogleMock(&argc, argv);
        return RUN_ALL_TESTS();
    });
}

// A fresh storage folder with the ETag database that clients made with ETags use, for as long as
// it lives; declared before those clients, it outlives them. The earlier folder comes back after.
class StandInETagStorage {
public:
    StandInETagStorage() : m_previous(preferences::StoragePath::storagePath())
    {
        preferences::StoragePath::setStoragePath(m_folder.string());
        etags_caching::createOrUpgradeETagsDbIfNeeded("");
    }
    ~StandInETagStorage() { preferences::StoragePath::setStoragePath(m_previous); }
    StandInETagStorage(const StandInETagStorage&) = delete;
    StandInETagStorage& operator=(const StandInETagStorage&) = delete;

private:
    TemporaryDirectory m_folder;
    std::string m_previous;
};

// A threaded client's normal group behind a sender that reports the user id given. With ETags
// the client keeps them in the database "etags.db" of the storage folder, which must exist.
class StandInClient {
public:
    explicit StandInClient(std::uint64_t userId = 0, bool withETags = false)
        : m_client(fundamentals::stdChronoClock, std::string("TolvanTest/1.0"), 0, fundamentals::nullOpt,
                   fundamentals::PauseSignal::nonPauseable_,
                   withETags ? fundamentals::Optional<std::string>(std::string()) : fundamentals::nullOpt, 2),
          m_sender(m_client.selectSender(http::HttpRequest::Type::Normal), userId)
    {
    }
    http::AuthenticatedRequestSender& sender() { return m_sender; }

private:
    http::internals::ThreadedHttpClient m_client;
    PlainAuthenticatedSender m_sender;
};

// Signed in once, never refreshed: tells nobody anything.
class SilentAuthenticationListener : public http::internals::AuthenticationListener {
public:
    void onAuthSuccess(const http::AuthenticationTokens&) override {}
    void onAuthFailure(const http::AuthenticationTokens&) override {}
    void onAuthLost() override {}
    void onAuthRefresh(const http::AuthenticationTokens&) override {}
    void onAuthRefreshFailure(const http::AuthenticationTokens&) override {}
    void onAccessTokenExpired() override {}
};

// The client's own authenticated HTTP client, signed in as `userId` with a fixed access token, so
// that requests made with authentication carry it as a bearer token; sender() reports that user.
class SignedInStandInClient : public http::RequestSender {
public:
    static constexpr const char* accessToken = "stand-in-access-token";

    explicit SignedInStandInClient(std::uint64_t userId = 7)
        : m_client("stand-in-client", "stand-in-secret", fundamentals::stdChronoClock, std::string("TolvanTest/1.0"), 1,
                   fundamentals::nullOpt, fundamentals::PauseSignal::nonPauseable_, fundamentals::nullOpt, 2,
                   std::make_shared<SilentAuthenticationListener>(),
                   [](http::RequestSender&, const std::string&, const std::string_view&, const std::string_view&,
                      const fundamentals::Optional<std::string>&) { return http::AuthenticationTokens(); }),
          m_sender(*this, PlainAuthenticatedSender::SignedIn{userId, accessToken})
    {
        m_client.setAsAuthenticated(http::AuthenticationTokens(accessToken, "stand-in-refresh", userId,
                                                               std::chrono::hours(1), fundamentals::nullOpt,
                                                               http::AuthenticationTokens::Status::Success));
    }
    SignedInStandInClient(const SignedInStandInClient&) = delete;
    SignedInStandInClient& operator=(const SignedInStandInClient&) = delete;

    http::AuthenticatedRequestSender& sender() { return m_sender; }

    void sendRequest(http::HttpRequest& request, std::shared_ptr<http::ResponseListener> listener) override
    {
        m_client.sendRequest(request, std::move(listener));
    }
    void sendRequestAfter(const std::chrono::milliseconds& delay, http::HttpRequest& request,
                          std::shared_ptr<http::ResponseListener> listener) override
    {
        m_client.sendRequestAfter(delay, request, std::move(listener));
    }
    void sendRequestAt(const std::chrono::steady_clock::time_point& when, http::HttpRequest& request,
                       std::shared_ptr<http::ResponseListener> listener) override
    {
        m_client.sendRequestAt(when, request, std::move(listener));
    }
    void abortAllRequests() override { m_client.abortAllRequests(); }
    bool hasAbortedAllRequests() const override { return m_client.hasAbortedAllRequests(); }
    void addExtraHeadersProvider(http::ExtraHeadersProvider provider) override
    {
        m_client.addExtraHeadersProvider(provider);
    }

private:
    http::internals::AuthenticatedHttpClient m_client;
    PlainAuthenticatedSender m_sender;
};

}  // namespace tolvan::test_support
