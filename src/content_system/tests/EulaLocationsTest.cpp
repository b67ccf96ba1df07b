/*
 * Checks how locations() finds the licence texts of a product by asking the content service
 * whether each candidate path exists, and how createEulaExistanceTestRequest() builds one such
 * question. The fixture puts a scripted server behind the sender: a test fills `existing` with the
 * paths the server holds, calls locations(), then compares the returned URLs, the paths asked and
 * the log lines. The server's handler and the test share the recorded fields, so both go through
 * the mutex for the asked paths. The last test needs no server and inspects the built request
 * itself.
 */
#include "content_system/eula/EulaLocations.h"

#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Language.h"
#include "fundamentals/ProductId.h"
#include "http/HttpRequest.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/LogCapture.h"
#include "test_support/LocalCdn.h"

#include "CdnTestSupport.h"

#include <Poco/URI.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <stdexcept>

namespace tolvan::content_system::eula {
namespace {

using fundamentals::ProductId;
using fundamentals::language::Language;

// The content service answers the existence tests: 200 for the "path" values it holds, 404 for
// every other one.
class EulaLocationsTest : public ::testing::Test {
protected:
    // The handler looks into `existing` when a request comes, not when it is registered, so a test
    // can fill the set after SetUp has run.
    void SetUp() override
    {
        cdn.contentService().on("/open_link/download", [this](const test_support::RecordedRequest& request) {
            // Held over the lookup too: asked.back() is then this request's own path even if two
            // answers run at once.
            const std::lock_guard guard(mutex);
            asked.push_back(eulaPathOf(request));
            methods.insert(request.method);
            // Stays true once one request carried the header, so a single check at the end covers
            // the whole run.
            authorized = authorized || request.header("Authorization").has_value();
            return test_support::ScriptedResponse::text(existing.count(asked.back()) ? 200 : 404, "");
        });
    }

    // Expects "path=" at the start of the query: five characters are cut off without a look, and
    // the rest is decoded as the value. Escapes such as %2F become plain characters, so the tests
    // can list readable paths.
    static std::string eulaPathOf(const test_support::RecordedRequest& request)
    {
        const std::string prefix = "path=";
        std::string decoded;
        Poco::URI::decode(request.query.substr(prefix.size()), decoded);
        return decoded;
    }

    // The port belongs to the running server, so an expected URL has to be built during the test
    // and cannot be a literal.
    std::string urlOf(const std::string& path)
    {
        return fmt::format("https://127.0.0.1:{}/open_link/download?path={}", cdn.contentService().port(),
                           http::encodeQueryValue(path));
    }

    // Returns a copy, so that the caller compares it without holding the lock.
    std::vector<std::string> askedPaths()
    {
        const std::lock_guard guard(mutex);
        return asked;
    }

    // Declared before the sender, which is built from it.
    test_support::LocalCdn cdn;
    testing_support::CdnTestSender sender{cdn};
    fundamentals::AbortSignal abort;
    std::mutex mutex;
    // Written by the tests without the lock, hence before locations() is called.
    std::set<std::string> existing;
    // In order of arrival and with repeats kept, as the tests check both the order and the
    // retries.
    std::vector<std::string> asked;
    std::set<std::string> methods;
    bool authorized = false;
};

TEST_F(EulaLocationsTest, CustomLicenceIsTheOnlyOneLookedFor)
{
    // The store licence exists as well, so its absence from the result shows that the search
    // stopped at the custom one, not that nothing else was there to find.
    existing = {"content-system/v2/eulas/custom_eula/1207/osx/eula_en-US", "content-system/v2/eulas/eula_en-US"};
    const EulaLocations found =
        locations(ProductId("1207"), {"DirectX"}, fundamentals::language::defaultClientLanguage, sender, abort);
    EXPECT_EQ(found.customEula, urlOf("content-system/v2/eulas/custom_eula/1207/osx/eula_en-US"));
    EXPECT_TRUE(found.qovEula.empty());
    EXPECT_TRUE(found.dependencyEulas.empty());
    EXPECT_TRUE(found.developerEula.empty());
    EXPECT_EQ(askedPaths().size(), 1U) << "one request in all";
    EXPECT_EQ(methods, std::set<std::string>{"HEAD"});
    EXPECT_FALSE(authorized);
}

TEST_F(EulaLocationsTest, EveryKindInTheUserLanguageOrEnglish)
{
    // Chosen so that the kinds end differently: the store licence and MSVC2017 are there in
    // German, DirectX and the developer licence in English only, and the custom licence and
    // 'Missing' not at all.
    existing = {
        "content-system/v2/eulas/eula_de-DE",
        "content-system/v2/eulas/dependencies/DirectX/eula_en-US.html",
        "content-system/v2/eulas/dependencies/MSVC2017/eula_de-DE.html",
        "content-system/v2/eulas/1207/osx/eula_en-US",
    };
    service_library::LogCapture capture;
    const EulaLocations found =
        locations(ProductId("1207"), {"DirectX", "Missing", "MSVC2017"}, Language("de-DE"), sender, abort);
    EXPECT_EQ(found.qovEula, urlOf("content-system/v2/eulas/eula_de-DE"));
    // Three dependencies go in and two come out, in the order given: one without a licence is left
    // out instead of being paired with an empty URL.
    EXPECT_EQ(found.dependencyEulas,
              (std::vector<std::pair<std::string, std::string>>{
                  {"DirectX", urlOf("content-system/v2/eulas/dependencies/DirectX/eula_en-US.html")},
                  {"MSVC2017", urlOf("content-system/v2/eulas/dependencies/MSVC2017/eula_de-DE.html")}}));
    EXPECT_EQ(found.developerEula, urlOf("content-system/v2/eulas/1207/osx/eula_en-US"));
    EXPECT_TRUE(found.customEula.empty());
    // A dependency without a licence costs a log line only, whereas a missing store licence
    // throws.
    EXPECT_TRUE(capture.contains("Cannot find EULA for dependency 'Missing' of product '1207'."));
    EXPECT_FALSE(capture.contains("Unsupported EULA language"));
    // A hit ends the search for its location, so English is asked only after German failed: custom
    // 2, store 1, DirectX 2, Missing 2, MSVC2017 1 and developer 2 make the ten requests.
    EXPECT_EQ(askedPaths(), (std::vector<std::string>{
                                "content-system/v2/eulas/custom_eula/1207/osx/eula_de-DE",
                                "content-system/v2/eulas/custom_eula/1207/osx/eula_en-US",
                                "content-system/v2/eulas/eula_de-DE",
                                "content-system/v2/eulas/dependencies/DirectX/eula_de-DE.html",
                                "content-system/v2/eulas/dependencies/DirectX/eula_en-US.html",
                                "content-system/v2/eulas/dependencies/Missing/eula_de-DE.html",
                                "content-system/v2/eulas/dependencies/Missing/eula_en-US.html",
                                "content-system/v2/eulas/dependencies/MSVC2017/eula_de-DE.html",
                                "content-system/v2/eulas/1207/osx/eula_de-DE",
                                "content-system/v2/eulas/1207/osx/eula_en-US",
                            }));

    std::ostringstream text;
    text << found;
    EXPECT_EQ(text.str(),
              fmt::format("QOV='{}', Dependencies=( DirectX={} MSVC2017={} ), Developer='{}', Custom=''", found.qovEula,
                          found.dependencyEulas[0].second, found.dependencyEulas[1].second, found.developerEula));
    std::ostringstream empty;
    empty << EulaLocations{};
    // Each dependency is printed with a space after it, so an empty list leaves just the one space
    // between the brackets.
    EXPECT_EQ(empty.str(), "QOV='', Dependencies=( ), Developer='', Custom=''");
}

TEST_F(EulaLocationsTest, MissingStoreLicenceFailsAfterBothLanguages)
{
    try {
        (void)locations(ProductId("1207"), {"DirectX"}, Language("de-DE"), sender, abort);
        ADD_FAILURE() << "no store licence exists";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Could not find QOV EULA for 1207");
    }
    // The missing custom licence is passed over, but the missing store licence ends the search:
    // neither DirectX nor the developer licence is asked for.
    EXPECT_EQ(askedPaths(), (std::vector<std::string>{
                                "content-system/v2/eulas/custom_eula/1207/osx/eula_de-DE",
                                "content-system/v2/eulas/custom_eula/1207/osx/eula_en-US",
                                "content-system/v2/eulas/eula_de-DE",
                                "content-system/v2/eulas/eula_en-US",
                            }));
}

TEST_F(EulaLocationsTest, UnsupportedLanguageFallsBackToEnglish)
{
    existing = {"content-system/v2/eulas/eula_en-US"};
    service_library::LogCapture capture;
    const EulaLocations found = locations(ProductId("1207"), {}, Language("af-ZA"), sender, abort);
    EXPECT_EQ(found.qovEula, urlOf("content-system/v2/eulas/eula_en-US"));
    // Each missing location is tested in English twice: once in place of Afrikaans, once as the
    // fallback.
    EXPECT_EQ(askedPaths(), (std::vector<std::string>{
                                "content-system/v2/eulas/custom_eula/1207/osx/eula_en-US",
                                "content-system/v2/eulas/custom_eula/1207/osx/eula_en-US",
                                "content-system/v2/eulas/eula_en-US",
                                "content-system/v2/eulas/1207/osx/eula_en-US",
                                "content-system/v2/eulas/1207/osx/eula_en-US",
                            }));
    // Five requests but three warnings: the custom, store and developer locations each warn on
    // their first try, and the two English retries add none.
    EXPECT_EQ(capture.count("Unsupported EULA language: 'Afrikaans'. Falling back to English."), 3U)
        << "once per location, never for the English retry";
}

TEST_F(EulaLocationsTest, AbortCountsAsMissing)
{
    existing = {"content-system/v2/eulas/eula_en-US"};
    // Signalled before the call, so no request reaches the server. The store licence that exists
    // is then as good as missing, and the caller gets the same error type as for a real absence.
    abort.signal(fundamentals::AbortReason::ClientShutdown);
    EXPECT_THROW((void)locations(ProductId("1207"), {}, fundamentals::language::defaultClientLanguage, sender, abort),
                 error_handling::TracedError);
    EXPECT_TRUE(askedPaths().empty());
}

TEST(EulaExistenceRequestTest, RequestOfEachKind)
{
    const std::string host = preferences::ConfigurationProvider::instance().contentSystemHost(false);
    // The id is empty for the store licence, whose path has no place for one. Only the dependency
    // path ends in ".html" and goes without the "osx" folder.
    for (const auto& [type, id, path] : std::vector<std::tuple<EulaType, std::string, std::string>>{
             {EulaType::Qov, "", "content-system/v2/eulas/eula_fr-FR"},
             {EulaType::Dependency, "DirectX", "content-system/v2/eulas/dependencies/DirectX/eula_fr-FR.html"},
             {EulaType::Developer, "1207", "content-system/v2/eulas/1207/osx/eula_fr-FR"},
             {EulaType::Custom, "1207", "content-system/v2/eulas/custom_eula/1207/osx/eula_fr-FR"},
         }) {
        const http::HttpRequest request = internals::createEulaExistanceTestRequest(id, Language("fr-FR"), type);
        EXPECT_EQ(request.method, http::HttpMethod::Head);
        EXPECT_EQ(request.priority, http::HttpRequest::Priority::High);
        EXPECT_EQ(request.authenticationMethod, http::HttpRequest::AuthenticationMethod::NoAuthentication);
        EXPECT_EQ(request.type(), http::HttpRequest::Type::Normal);
        EXPECT_EQ(request.timeout, std::chrono::seconds(10));
        EXPECT_EQ(request.acceptEncodings, 0U);
        EXPECT_EQ(request.endpoint, http::httpsEndpoint(host));
        EXPECT_EQ(request.path.toStdString(), "open_link/download");
        // Has to stop the test on failure, since the next line dereferences the first entry.
        ASSERT_EQ(request.query.size(), 1U);
        // The value is stored in the query already encoded.
        EXPECT_EQ(request.query.begin()->second, http::encodeQueryValue(path)) << type;
    }
    // A kind outside the four above throws instead of yielding a request with some default path.
    EXPECT_THROW((void)internals::createEulaExistanceTestRequest("1", Language("fr-FR"), static_cast<EulaType>(9)),
                 std::logic_error);
}

}  // namespace
}  // namespace tolvan::content_system::eula
