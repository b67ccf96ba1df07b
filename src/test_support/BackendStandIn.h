#pragma once

// Header only: the test executables that include it link the HTTP layer.

#include "etags_caching/ETagsDb.h"
#include "file_system/Path.h"
#include "fundamentals/Constants.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "http/PlatformSetup.h"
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
inline int runBackendClientTests(int argc, char** argv, const char* marker, const std::vector<std::string>& services)
{
    return runWithIsolatedEnvironment(argv, marker, [&argc, argv, &services] {
        QCoreApplication application(argc, argv);
        http::registerQtMetaTypes();
        http::loadSslCertificates(file_system::Path(HttpsStandIn::caCertificateFile()));
        std::string endpoints;
        for (const std::string& service : services) {
            endpoints += (endpoints.empty() ? "\"" : ", \"") + service + "\": \"" + backendStandIn().host() + "\"";
        }
        const std::filesystem::path file(fundamentals::constants::environmentFilePath);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::trunc) << "{\"endpoints\": {" << endpoints << "}}";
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

}  // namespace tolvan::test_support
