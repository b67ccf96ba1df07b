#include "browser/internals/qtwebengine/QtServiceExchange.h"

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
