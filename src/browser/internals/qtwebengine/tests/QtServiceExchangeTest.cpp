#include "browser/internals/qtwebengine/QtServiceExchange.h"
#include "browser/internals/qtwebengine/QtServiceCors.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QUrl>
#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::browser::internals::qtwebengine {
namespace {

// Every request the client sends for a page carries the client's headers and the store's cookies:
// an answer of another origin is read only as one to a request with credentials.
TEST(QtServiceExchangeTest, ThePageReadsAServiceAnswerOnlyAsTheServiceAllows)
{
    struct Row {
        const char* name;
        const char* asker;
        bool readsAnyOrigin;
        bool readsAnswer;
        const char* answeredFrom;
        std::optional<QByteArray> allowOrigin;
        std::optional<QByteArray> allowCredentials;
        bool readable;
    };
    const char* own = "https://www.own.example/api/x";
    const char* store = "https://store.own.example";
    const std::optional<QByteArray> none;
    const std::vector<Row> rows = {
        {"same origin, nothing allowed", "https://www.own.example", false, true, own, none, none, true},
        {"same origin, the default port written", "https://www.own.example", false, true,
         "https://www.own.example:443/api", none, none, true},
        {"another origin, nothing allowed", store, false, true, own, none, none, false},
        {"another origin, it allowed with credentials", store, false, true, own, store, "true", true},
        {"another origin, it allowed with spaces", store, false, true, own, " https://store.own.example ", " true ",
         true},
        {"another origin, it allowed without credentials", store, false, true, own, store, none, false},
        {"another origin, credentials in capitals", store, false, true, own, store, "TRUE", false},
        {"another origin, credentials twice", store, false, true, own, store, "true, true", false},
        {"another origin, credentials refused", store, false, true, own, store, "false", false},
        {"another origin, any allowed", store, false, true, own, "*", none, false},
        {"another origin, any allowed with credentials", store, false, true, own, "*", "true", false},
        {"another origin, a third allowed", store, false, true, own, "https://www.own.example", "true", false},
        {"another origin, its host in capitals", store, false, true, own, "https://STORE.own.example", "true", false},
        {"another origin, two allowed", store, false, true, own, "https://store.own.example, https://www.own.example",
         "true", false},
        {"another origin, empty allowed", store, false, true, own, "", "true", false},
        {"another port", "https://www.own.example:8443", false, true, own, none, none, false},
        {"another scheme", "http://www.own.example", false, true, own, none, none, false},
        {"an opaque asker, nothing allowed", "null", false, true, own, none, none, false},
        {"an opaque asker, null allowed", "null", false, true, own, "null", "true", true},
        {"an opaque asker, its former origin allowed", "null", false, true, own, store, "true", false},
        {"no asker named, nothing allowed", "", false, true, own, none, none, false},
        {"no asker named, empty allowed", "", false, true, own, "", "true", false},
        {"no asker named, any allowed", "", false, true, own, "*", "true", false},
        {"a client page reads any origin", "file://", true, true, own, none, none, true},
        {"an image is not read", store, false, false, own, none, none, true},
    };
    for (const Row& row : rows) {
        ServiceAnswerReading reading;
        reading.askerOrigin = QString::fromUtf8(row.asker);
        reading.askerReadsAnyOrigin = row.readsAnyOrigin;
        reading.readsAnswer = row.readsAnswer;
        reading.answeredFrom = QUrl(QString::fromUtf8(row.answeredFrom));
        reading.allowOrigin = row.allowOrigin;
        reading.allowCredentials = row.allowCredentials;
        EXPECT_EQ(serviceAnswerReadable(reading), row.readable) << row.name;
    }
    // Back at the asker's origin after another one, the answer must allow the asker too.
    ServiceAnswerReading back;
    back.askerOrigin = QStringLiteral("null");
    back.readsAnswer = true;
    back.answeredFrom = QUrl(QString::fromUtf8(own));
    back.crossedOrigins = true;
    EXPECT_FALSE(serviceAnswerReadable(back));
    back.askerOrigin = QStringLiteral("https://www.own.example");
    EXPECT_FALSE(serviceAnswerReadable(back));
    back.allowOrigin = "https://www.own.example";
    EXPECT_FALSE(serviceAnswerReadable(back));
    back.allowCredentials = "true";
    EXPECT_TRUE(serviceAnswerReadable(back));
}

// The page's headers a preflight asks about, as the engine counts them.
TEST(QtServiceExchangeTest, APreflightAsksAboutThePagesHeadersTheEngineWould)
{
    struct Row {
        const char* name;
        QMap<QByteArray, QByteArray> headers;
        QList<QByteArray> unsafe;
    };
    const QByteArray long129(129, 'a');
    const std::vector<Row> rows = {
        {"the engine's own", {{"Accept", "*/*"}, {"User-Agent", "engine"}}, {}},
        {"an image's accept", {{"Accept", "image/avif,image/webp,*/*;q=0.8"}}, {}},
        {"a custom header", {{"X-Custom", "1"}, {"Accept", "*/*"}}, {"x-custom"}},
        {"two, in order", {{"X-Zeta", "1"}, {"X-Alpha", "1"}}, {"x-alpha", "x-zeta"}},
        {"a JSON body's type", {{"Content-Type", "application/json"}}, {"content-type"}},
        {"a text type with a charset", {{"Content-Type", "text/plain; charset=utf-8"}}, {}},
        {"a form's type", {{"Content-Type", "application/x-www-form-urlencoded"}}, {}},
        {"a type with an unsafe byte", {{"Content-Type", "text/plain; a=\"b\""}}, {"content-type"}},
        {"languages", {{"Accept-Language", "en-US,en;q=0.9"}, {"Content-Language", "de"}}, {}},
        {"a language with an unsafe byte", {{"Content-Language", "de("}}, {"content-language"}},
        {"a value too long", {{"Accept", long129}}, {"accept"}},
        {"a simple range", {{"Range", "bytes=0-10"}}, {}},
        {"a range from its end", {{"Range", "bytes=-10"}}, {"range"}},
        {"two ranges", {{"Range", "bytes=0-1,3-4"}}, {"range"}},
        {"a range backwards", {{"Range", "bytes=9-1"}}, {"range"}},
        {"the page's own authorization", {{"Authorization", "Bearer page"}}, {"authorization"}},
        {"what no page writes", {{"Cookie", "a=b"}, {"Origin", "x"}, {"Sec-Fetch-Mode", "cors"}}, {}},
        {"an event stream's", {{"Accept", "text/event-stream"}, {"Cache-Control", "no-cache"}}, {}},
        {"an event stream's reconnection",
         {{"Accept", "text/event-stream"}, {"Cache-Control", "no-cache"}, {"Last-Event-ID", "7:a(b)"}},
         {}},
        {"an event stream's with one of the page's",
         {{"Accept", "text/event-stream"}, {"Cache-Control", "no-cache"}, {"X-Custom", "1"}},
         {"x-custom"}},
        {"another cache control beside an event stream's accept",
         {{"Accept", "text/event-stream"}, {"Cache-Control", "max-age=0"}},
         {"cache-control"}},
        {"an event stream's headers without its accept",
         {{"Accept", "*/*"}, {"Cache-Control", "no-cache"}, {"Last-Event-ID", "7"}},
         {"cache-control", "last-event-id"}},
        // The client hints the engine safelists, of the forms it takes.
        {"client hints",
         {{"DPR", "1.5"}, {"Width", "100"}, {"Viewport-Width", "640"}, {"Device-Memory", "0.5"}, {"Save-Data", "On"}},
         {}},
        {"client hints of other forms",
         {{"DPR", "two"}, {"Width", "1.5"}, {"Viewport-Width", ""}, {"Device-Memory", "8 GB"}, {"Save-Data", "off"}},
         {"device-memory", "dpr", "save-data", "viewport-width", "width"}},
        {"client hints of a sign or an exponent", {{"DPR", "-1"}, {"Device-Memory", "1e3"}}, {"device-memory", "dpr"}},
        {"client hints of a point at an end", {{"DPR", ".5"}, {"Device-Memory", "5."}}, {"device-memory", "dpr"}},
        {"client hints of two points or a plus", {{"DPR", "1.2.3"}, {"Device-Memory", "+8"}}, {"device-memory", "dpr"}},
        {"client hints the engine asks about",
         {{"Downlink", "10"}, {"RTT", "50"}, {"ECT", "4g"}},
         {"downlink", "ect", "rtt"}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(corsUnsafeHeaderNames(row.headers), row.unsafe) << row.name;
    }
}

// A preflight of a request with credentials, as every request the client sends for a page is: the
// origin exactly, credentials allowed, every header named ("*" is a name like any other there).
TEST(QtServiceExchangeTest, APreflightLetsThroughOnlyWhatItNames)
{
    struct Row {
        const char* name;
        int status;
        std::optional<QByteArray> allowOrigin;
        std::optional<QByteArray> allowCredentials;
        QByteArray allowHeaders;
        QList<QByteArray> unsafe;
        bool allows;
    };
    const char* asker = "https://store.own.example";
    const std::optional<QByteArray> none;
    const std::vector<Row> rows = {
        {"named", 204, asker, "true", "X-Custom", {"x-custom"}, true},
        {"named among others, spaced", 200, asker, "true", " x-other , X-CUSTOM ", {"x-custom"}, true},
        {"named, twice over (two fields joined)", 200, asker, "true", "x-other, x-custom", {"x-custom"}, true},
        {"named, without credentials", 204, asker, none, "X-Custom", {"x-custom"}, false},
        {"named, any origin", 204, "*", "true", "X-Custom", {"x-custom"}, false},
        {"none named", 204, asker, "true", "", {"x-custom"}, false},
        {"another named", 204, asker, "true", "X-Other", {"x-custom"}, false},
        {"one of two named", 204, asker, "true", "X-Custom", {"x-custom", "x-zeta"}, false},
        {"any is no wildcard with credentials", 204, asker, "true", "*", {"x-custom", "x-zeta"}, false},
        {"authorization named", 204, asker, "true", "*, Authorization", {"authorization"}, true},
        {"no origin allowed", 204, none, "true", "X-Custom", {"x-custom"}, false},
        {"the origin twice (two fields joined)",
         204,
         "https://store.own.example, https://store.own.example",
         "true",
         "X-Custom",
         {"x-custom"},
         false},
        {"another origin allowed", 204, "https://www.own.example", "true", "X-Custom", {"x-custom"}, false},
        {"a redirect", 302, asker, "true", "X-Custom", {"x-custom"}, false},
        {"a failure", 403, asker, "true", "X-Custom", {"x-custom"}, false},
    };
    for (const Row& row : rows) {
        CorsPreflightAnswer answer;
        answer.status = row.status;
        answer.allowOrigin = row.allowOrigin;
        answer.allowCredentials = row.allowCredentials;
        answer.allowHeaders = row.allowHeaders;
        EXPECT_EQ(corsPreflightAllows(answer, QString::fromUtf8(asker), row.unsafe), row.allows) << row.name;
    }
}

TEST(QtServiceExchangeTest, AnOriginIsWrittenAsDocumentsHaveIt)
{
    const std::vector<std::pair<const char*, const char*>> rows = {
        {"https://Www.Own.Example:443/path?query#fragment", "https://www.own.example"},
        {"https://www.own.example:8443/", "https://www.own.example:8443"},
        {"http://www.own.example:80/", "http://www.own.example"},
        {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080"},
        {"https://[::1]:8443/x", "https://[::1]:8443"},
        {"https://b\xc3\xbc"
         "cher.example/",
         "https://xn--bcher-kva.example"},
        {"https://user:secret@www.own.example/", "https://www.own.example"},
        {"file:///home/pages/main.html", ""},
        {"null", ""},
    };
    for (const auto& [url, origin] : rows) {
        EXPECT_EQ(serviceOriginOf(QUrl(QString::fromUtf8(url))).toStdString(), origin) << url;
    }
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine
