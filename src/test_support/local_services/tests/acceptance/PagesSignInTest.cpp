#include "test_support/AuthServiceStandIn.h"
#include "test_support/PageDriver.h"
#include "test_support/local_services/tests/acceptance/RunRoot.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Stringifier.h>
#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace tolvan::test_support::run_acceptance {
namespace {

namespace fs = std::filesystem;

// Generous: a page's state follows the client's messages, on a loaded machine too.
constexpr std::chrono::seconds signInStepTimeout{240};

std::string signInLiteral(const std::string& text)
{
    std::ostringstream literal;
    Poco::JSON::Stringifier::stringify(Poco::Dynamic::Var(text), literal);
    return literal.str();
}

// The last lines of the client's log, for a failure's message.
std::string signInLogTail(const std::string& log)
{
    return log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
}

// Fills the form as a user types and sends it with its button.
std::string signInSubmit(const std::string& user, const std::string& password)
{
    return "(function () { var button = document.getElementById('login-submit');"
           " if (document.getElementById('login-form').hidden || button.disabled) { return false; }"
           " document.getElementById('login-username').value = " +
           signInLiteral(user) + "; document.getElementById('login-password').value = " + signInLiteral(password) +
           "; button.click(); return true; })()";
}

// The client started without a stored token, in a root of its own, with its windows offscreen.
class PagesSignInTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_root.startServicesForPages()) << "the local services did not start"; }

    // Waits for the page's state; on a time-out the page is saved as a screenshot beside the root.
    bool step(PageDriver& page, const std::string& what, const std::string& script)
    {
        if (page.waitUntil(script, signInStepTimeout)) {
            return true;
        }
        const fs::path shot = fs::current_path() / ("pages-sign-in-" + std::to_string(++m_failures) + ".png");
        const auto png = page.screenshot();
        std::ofstream(shot, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        ADD_FAILURE() << "the page did not reach: " << what << " (screenshot " << shot << ")";
        return false;
    }

    RunRoot m_root;
    int m_failures = 0;
};

TEST_F(PagesSignInTest, PagesAUserSignsInOnTheLoginPageAfterAWrongPassword)
{
    // Not signed in, the core waits for the sign-in: the client is ready once its main loop runs.
    const std::string failure = m_root.startInteractiveClient({}, "The client runs its main loop.");
    ASSERT_TRUE(failure.empty()) << failure;
    std::unique_ptr<PageDriver> login =
        PageDriver::connect(m_root.pageDrivingSocket(), "/login.html", signInStepTimeout);
    ASSERT_NE(login, nullptr) << "the login page did not open";
    ASSERT_TRUE(step(*login, "the form is shown", "!document.getElementById('login-form').hidden"));

    // A wrong password: the service's own message, and the form stays usable.
    const std::string wrongPassword = "wrong & wrong+1";
    ASSERT_TRUE(step(*login, "the form is sent", signInSubmit(AuthServiceStandIn::username, wrongPassword)));
    ASSERT_TRUE(step(*login, "a refusal is shown", "document.getElementById('login-error').textContent !== ''"));
    ASSERT_EQ(login->evaluate("document.getElementById('login-error').textContent"),
              std::optional<std::string>(signInLiteral(AuthServiceStandIn::wrongCredentialsMessage)))
        << signInLogTail(m_root.logText());
    ASSERT_TRUE(step(*login, "the form can be sent again", "!document.getElementById('login-submit').disabled"));

    // The right one (spaces, "&" and "+" reach the service as typed): the client signs in with the
    // code and its main page shows the library.
    ASSERT_TRUE(step(*login, "the form is sent again",
                     signInSubmit(AuthServiceStandIn::username, AuthServiceStandIn::password)));
    std::unique_ptr<PageDriver> main = PageDriver::connect(m_root.pageDrivingSocket(), "/main.html", signInStepTimeout);
    ASSERT_NE(main, nullptr) << "the main page did not open";
    ASSERT_TRUE(step(*main, "the library shows the sample games",
                     "Array.prototype.slice.call(document.querySelectorAll('#library .tile .title')).map(function (t) "
                     "{ return t.textContent; }).indexOf('Harbour Lights') >= 0"));

    // No password, code or page fault reaches the client's log.
    const std::string log = m_root.logText();
    EXPECT_EQ(log.find(AuthServiceStandIn::password), std::string::npos);
    EXPECT_EQ(log.find(wrongPassword), std::string::npos);
    EXPECT_EQ(log.find(AuthServiceStandIn::authorizationCode), std::string::npos);
    EXPECT_EQ(log.find("Page error: "), std::string::npos) << log;
}

}  // namespace
}  // namespace tolvan::test_support::run_acceptance
