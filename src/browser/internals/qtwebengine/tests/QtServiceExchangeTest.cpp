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

TEST(QtServiceExchangeTest, ThePageReadsAServiceAnswerOnlyAsTheServiceAllows)
{
    struct Row {
        const char* name;
        const char* asker;
        bool readsAnyOrigin;
        bool readsAnswer;
        const char* answeredFrom;
        std::optional<QByteArray> allowOrigin;
        bool readable;
    };
    const char* own = "https://www.own.example/api/x";
    const std::vector<Row> rows = {
        {"same origin, nothing allowed", "https://www.own.example", false, true, own, std::nullopt, true},
        {"same origin, the default port written", "https://www.own.example", false, true,
         "https://www.own.example:443/api", std::nullopt, true},
        {"another origin, nothing allowed", "https://store.own.example", false, true, own, std::nullopt, false},
        {"another origin, any allowed", "https://store.own.example", false, true, own, "*", true},
        {"another origin, it allowed", "https://store.own.example", false, true, own, "https://store.own.example",
         true},
        {"another origin, it allowed with spaces", "https://store.own.example", false, true, own,
         " https://store.own.example ", true},
        {"another origin, a third allowed", "https://store.own.example", false, true, own, "https://www.own.example",
         false},
        {"another origin, its host in capitals", "https://store.own.example", false, true, own,
         "https://STORE.own.example", false},
        {"another origin, two allowed", "https://store.own.example", false, true, own,
         "https://store.own.example, https://www.own.example", false},
        {"another origin, empty allowed", "https://store.own.example", false, true, own, "", false},
        {"another port", "https://www.own.example:8443", false, true, own, std::nullopt, false},
        {"another scheme", "http://www.own.example", false, true, own, std::nullopt, false},
        {"an opaque asker, nothing allowed", "null", false, true, own, std::nullopt, false},
        {"an opaque asker, null allowed", "null", false, true, own, "null", true},
        {"an opaque asker, its former origin allowed", "null", false, true, own, "https://store.own.example", false},
        {"no asker named, nothing allowed", "", false, true, own, std::nullopt, false},
        {"no asker named, empty allowed", "", false, true, own, "", false},
        {"no asker named, any allowed", "", false, true, own, "*", true},
        {"a client page reads any origin", "file://", true, true, own, std::nullopt, true},
        {"an image is not read", "https://store.own.example", false, false, own, std::nullopt, true},
    };
    for (const Row& row : rows) {
        ServiceAnswerReading reading;
        reading.askerOrigin = QString::fromUtf8(row.asker);
        reading.askerReadsAnyOrigin = row.readsAnyOrigin;
        reading.readsAnswer = row.readsAnswer;
        reading.answeredFrom = QUrl(QString::fromUtf8(row.answeredFrom));
        reading.allowOrigin = row.allowOrigin;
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
    };
    for (const Row& row : rows) {
        EXPECT_EQ(corsUnsafeHeaderNames(row.headers), row.unsafe) << row.name;
    }
}

TEST(QtServiceExchangeTest, APreflightLetsThroughOnlyWhatItNames)
{
    struct Row {
        const char* name;
        int status;
        std::optional<QByteArray> allowOrigin;
        QByteArray allowHeaders;
        QList<QByteArray> unsafe;
        bool allows;
    };
    const char* asker = "https://store.own.example";
    const std::vector<Row> rows = {
        {"named", 204, asker, "X-Custom", {"x-custom"}, true},
        {"named among others, spaced", 200, "*", " x-other , X-CUSTOM ", {"x-custom"}, true},
        {"none named", 204, asker, "", {"x-custom"}, false},
        {"another named", 204, asker, "X-Other", {"x-custom"}, false},
        {"one of two named", 204, asker, "X-Custom", {"x-custom", "x-zeta"}, false},
        {"any", 204, asker, "*", {"x-custom", "x-zeta"}, true},
        {"any leaves out authorization", 204, asker, "*", {"authorization"}, false},
        {"authorization named", 204, asker, "*, Authorization", {"authorization"}, true},
        {"no origin allowed", 204, std::nullopt, "X-Custom", {"x-custom"}, false},
        {"another origin allowed", 204, "https://www.own.example", "X-Custom", {"x-custom"}, false},
        {"a redirect", 302, asker, "X-Custom", {"x-custom"}, false},
        {"a failure", 403, asker, "X-Custom", {"x-custom"}, false},
    };
    for (const Row& row : rows) {
        CorsPreflightAnswer answer;
        answer.status = row.status;
        answer.allowOrigin = row.allowOrigin;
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
