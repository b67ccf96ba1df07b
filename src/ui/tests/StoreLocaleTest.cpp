#include "browser/internals/WindowInfoCreationQueue.h"
#include "browser/internals/WindowManager.h"
#include "browser/tests/BrowserTestSupport.h"
#include "browser/tests/WindowTestSupport.h"
#include "file_system/Path.h"
#include "http/PlatformSetup.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/LogCapture.h"
#include "service_library/tests/ChildProcess.h"
#include "test_support/EventLoopTurns.h"
#include "test_support/HttpsStandIn.h"
#include "ui/internals/BrowserManager.h"
#include "json/Object.h"

#include <Poco/JSON/Parser.h>
#include <QCoreApplication>
#include <fmt/format.h>
#include <gmock/gmock.h>

#include <future>
#include <thread>

namespace tolvan::ui {
namespace {

using internals::BrowserManager;
using test_support::HttpsStandIn;

// One case of the store locale, in a child of its own with an application loop on its main thread
// and the embed service pointed at the stand-in; the answer and the log lines that matter.
struct StoreLocaleCase {
    const char* name;
    std::string cookie;
    std::function<test_support::ScriptedResponse()> userData;
    std::string expected;
};

std::string runStoreLocaleCase(const StoreLocaleCase& row, std::chrono::milliseconds wait)
{
    return service_library::testing_support::runInChild([&row, wait] {
        int argc = 1;
        char name[] = "store-locale";
        char* argv[] = {name, nullptr};
        QCoreApplication application(argc, argv);
        HttpsStandIn standIn;
        standIn.on("/userData.json", [&row](const test_support::RecordedRequest&) { return row.userData(); });
        http::loadSslCertificates(file_system::Path(HttpsStandIn::caCertificateFile()));
        const std::string remote = R"({"end_points": {"embed": ")" + standIn.host() + R"("}})";
        preferences::ConfigurationProvider::initialize(
            json::Object(*Poco::JSON::Parser().parse(remote).extract<Poco::JSON::Object::Ptr>()),
            preferences::EndpointOverrides::Disabled);
        browser::testing_support::RecordingBrowserHost host;
        browser::internals::WindowInfoCreationQueue queue;
        browser::NativeWindowListener listener;
        browser::testing_support::NoIconResources icons;
        browser::internals::WindowManager windows(icons, queue, listener, host);
        browser::testing_support::SignedOutToken token;
        BrowserManager manager(windows, token);
        manager.setStoreLocaleWaitForTesting(wait);
        manager.setStoreCookieSource([&row] {
            std::vector<http::Cookie> cookies{http::Cookie("other", "1")};
            if (!row.cookie.empty()) {
                cookies.emplace_back("qov_lc", row.cookie);
            }
            return cookies;
        });
        service_library::LogCapture log;
        const auto onMain = manager.storeLocale();
        std::future<fundamentals::Optional<website_data::StoreLocale>> answer =
            std::async(std::launch::async, [&manager] { return manager.storeLocale(); });
        test_support::processEventsUntil(
            [&answer] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        const auto locale = answer.get();
        std::string text = fmt::format("main={} locale={} requests={}", onMain.hasValue(),
                                       locale ? locale->country.str() + "/" + locale->currency.str() : "none",
                                       standIn.hits("/userData.json"));
        for (const std::string& line : log.lines()) {
            for (const char* fragment :
                 {"Cookie 'qov_lc'", "Failed to retrieve store locale", "Store locale was", "User data response",
                  "Could not find", "selectedCurrency\":", "main thread"}) {
                if (line.find(fragment) != std::string::npos) {
                    text += " | " + line.substr(line.find("]: ") + 3);
                    break;
                }
            }
        }
        standIn.releaseStalls();
        return text;
    });
}

test_support::ScriptedResponse storeLocaleJson(const std::string& body)
{
    return test_support::ScriptedResponse::json(200, body);
}

TEST(StoreLocaleTest, FromTheCookieOrTheUsersData)
{
    const std::string mainLine = " | The store locale was asked for on the main thread, which must answer it; none "
                                 "is given.";
    const std::vector<StoreLocaleCase> rows = {
        {"cookie", "PL_PLN_pl-PL", [] { return storeLocaleJson("{}"); },
         "main=false locale=PL/PLN requests=0" + mainLine},
        {"extra fields", "PL_PLN_pl_extra", [] { return storeLocaleJson("{}"); },
         "main=false locale=PL/PLN requests=0" + mainLine},
        {"empty currency", "PL__pl-PL",
         [] { return storeLocaleJson(R"({"country":"DE","selectedCurrency":{"code":"EUR"}})"); },
         "main=false locale=DE/EUR requests=1" + mainLine +
             " | Cookie 'qov_lc' has an empty currency code. Value: PL__pl-PL. | Failed to retrieve store locale from "
             "the cookie. Requesting user data. | Store locale was successfully extracted from user data: country "
             "'DE', currency 'EUR'."},
        {"two fields", "PL_PLN", [] { return storeLocaleJson(R"({"country":"DE"})"); },
         "main=false locale=none requests=1" + mainLine +
             " | Cookie 'qov_lc' value doesn't conform to the expected format: '<geolocation>_<currency>_<language>'. "
             "Value: PL_PLN. | Failed to retrieve store locale from the cookie. Requesting user data. | Failed to "
             "retrieve store locale from user data response: User data: no object 'selectedCurrency'."},
        {"no cookie, not JSON", "", [] { return storeLocaleJson("<html>"); },
         "main=false locale=none requests=1" + mainLine +
             " | Could not find the 'qov_lc' cookie. | Failed to retrieve store locale from the cookie. Requesting "
             "user data. | User data response failed to be parsed as a JSON object: <6 bytes>"},
    };
    for (const StoreLocaleCase& row : rows) {
        EXPECT_EQ(runStoreLocaleCase(row, std::chrono::seconds(10)), row.expected) << row.name;
    }
}

TEST(StoreLocaleTest, AServiceThatNeverAnswersEndsTheWait)
{
    const StoreLocaleCase row{"stalled", "",
                              [] {
                                  test_support::ScriptedResponse response = storeLocaleJson("{}");
                                  response.fault = test_support::TransportFault::Stall;
                                  return response;
                              },
                              ""};
    const std::string result = runStoreLocaleCase(row, std::chrono::milliseconds(300));
    EXPECT_THAT(result, ::testing::StartsWith("main=false locale=none requests="));
    EXPECT_THAT(result, ::testing::HasSubstr("Store locale was not known within 10 s."));
}

}  // namespace
}  // namespace tolvan::ui
