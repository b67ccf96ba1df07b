#include "http/PlatformSetup.h"

#include "backend_apis/ClientConventions.h"
#include "error_handling/TracedError.h"
#include "file_system/Path.h"
#include "test_support/HttpsStandIn.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <gmock/gmock.h>

#include <cstdlib>

namespace tolvan::http {
namespace {

// Holds copies, so the result outlives the reply it was read from. The status stays 0 when no HTTP
// answer came, since an invalid attribute converts to 0.
struct StandInReplyResult {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
};

StandInReplyResult getThroughQt(const std::string& url)
{
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(QString::fromStdString(url))));
    QEventLoop loop;
    // Connected before the loop runs: finished is the only thing that ends the loop.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    StandInReplyResult result{reply->error(), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                              reply->readAll()};
    // The reply is deleted after its last read and before the manager, its parent, goes.
    delete reply;
    return result;
}

TEST(CertificatesTest, AMissingCertificateFileIsNotRecoverable)
{
    // In a child, so that the process-wide trust store of this process stays unset here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code carries the verdict out of the child: 0 for the expected message, 2 for
    // another message, 1 when the load threw nothing.
    EXPECT_EXIT(
        {
            try {
                loadSslCertificates(file_system::Path("/nonexistent/rootCA.pem"));
            } catch (const error_handling::NonRecoverableErrorNotification& error) {
                std::exit(error.message() == "The certificate file was not found. This is an essential component. "
                                             "Please reinstall the application."
                              ? 0
                              : 2);
            }
            std::exit(1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(CertificatesTest, TheStandInIsTrustedOnlyThroughTheTestAuthority)
{
    loadSslCertificates(file_system::Path(test_support::HttpsStandIn::caCertificateFile()));
    // A second load, even of another file, changes nothing.
    loadSslCertificates(backend_apis::certificatePath());
    // A single entry shows two things: the system's own authorities are not in the list, and the
    // second load added none.
    const QList<QSslCertificate> trusted = QSslConfiguration::defaultConfiguration().caCertificates();
    ASSERT_EQ(trusted.size(), 1);
    EXPECT_THAT(trusted.front().subjectInfo(QSslCertificate::CommonName).join("").toStdString(),
                testing::HasSubstr("trusted test CA"));

    test_support::HttpsStandIn standIn;
    standIn.on("/hello", [](const test_support::RecordedRequest& request) {
        return test_support::ScriptedResponse::text(200, "hello " + request.query);
    });
    const StandInReplyResult result = getThroughQt(standIn.url("/hello?name=x"));
    EXPECT_EQ(result.error, QNetworkReply::NoError);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, "hello name=x");
    ASSERT_EQ(standIn.hits("/hello"), 1u);
    EXPECT_EQ(standIn.requests().front().target, "/hello?name=x");
    EXPECT_EQ(standIn.requests().front().method, "GET");

    test_support::HttpsStandIn foreign({.address = "127.0.0.2", .foreignCertificate = true});
    foreign.on("/hello", [](const test_support::RecordedRequest&) {
        return test_support::ScriptedResponse::text(200, "must not be read");
    });
    const StandInReplyResult refused = getThroughQt(foreign.url("/hello"));
    // The handshake fails before any HTTP is exchanged, so the handler does not run and the hit
    // count stays 0.
    EXPECT_EQ(refused.error, QNetworkReply::SslHandshakeFailedError);
    EXPECT_TRUE(refused.body.isEmpty());
    EXPECT_EQ(foreign.hits("/hello"), 0u);
}

// A listener on a port that another listener of the same user holds fails to start: it never
// shares that listener's connections (the kernel splits them between sockets that both asked to
// reuse the port), so a run whose port was taken meanwhile chooses another.
TEST(StandInListenerTest, APortAnotherListenerHoldsIsRefusedNotShared)
{
    test_support::HttpsStandIn first(test_support::HttpsStandIn::Options{});
    test_support::HttpsStandIn::Options same;
    same.address = "127.0.0.1";
    same.port = first.port();
    // The braces matter: with parentheses this statement would declare a new variable named same
    // instead of passing the options.
    EXPECT_ANY_THROW(test_support::HttpsStandIn{same});
}

}  // namespace
}  // namespace tolvan::http
