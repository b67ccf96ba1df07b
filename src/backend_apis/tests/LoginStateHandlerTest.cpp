/*
 * Checks how web frames that met an expired access token are handled: each is cleared when the
 * expiry is announced and reloaded once a token refresh has finished. The handler remembers frames
 * by their identifier between the two actions. The test's frames write into a common log, so the
 * order of clears and reloads can be compared as one list.
 */
#include "backend_apis/LoginStateHandler.h"
#include "backend_apis/AccessTokenRefreshedAction.h"
#include "browser/QovAccessTokenExpiredForWebContentAction.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace tolvan::backend_apis {
namespace {

// What happened to the frames, in order.
using LoginFrameEvents = std::vector<std::string>;

// A frame whose copies all write into one shared log.
class LoginStateFrame : public browser::WebContent {
public:
    LoginStateFrame(std::uint64_t id, std::string url, std::shared_ptr<LoginFrameEvents> events)
        : m_id(id), m_url(std::move(url)), m_events(std::move(events))
    {
    }
    void clearContent() override { m_events->push_back("clear " + std::to_string(m_id)); }
    void reload() override { m_events->push_back("reload " + std::to_string(m_id)); }
    std::string url() const override { return m_url; }
    std::uint64_t identifier() const override { return m_id; }
    // The copy gets the same log pointer. Without it, events on a copy would be lost to the test,
    // which passes in temporary frames and keeps only the log.
    std::unique_ptr<browser::WebContent> clone() const override
    {
        return std::make_unique<LoginStateFrame>(m_id, m_url, m_events);
    }

private:
    std::uint64_t m_id;
    std::string m_url;
    std::shared_ptr<LoginFrameEvents> m_events;
};

TEST(LoginStateHandlerTest, FramesThatMetAnExpiredTokenReloadOnceAfterTheRefresh)
{
    auto events = std::make_shared<LoginFrameEvents>();
    LoginStateHandler handler;
    handler.handleAction(browser::QovAccessTokenExpiredForWebContentAction(LoginStateFrame(9, "https://a/9", events)));
    handler.handleAction(browser::QovAccessTokenExpiredForWebContentAction(LoginStateFrame(3, "https://a/3", events)));
    // A repeated identifier, with another URL, is cleared again but not remembered twice: three
    // actions, two waiting frames.
    handler.handleAction(browser::QovAccessTokenExpiredForWebContentAction(LoginStateFrame(9, "https://a/9b", events)));
    EXPECT_EQ(handler.framesWithExpiredTokenCount(), 2u);

    // Also after a failed refresh: the result is not looked at.
    handler.handleAction(
        AccessTokenRefreshedAction(http::AuthenticationTokens(http::AuthenticationTokens::Status::Error)));
    // Reloads come in ascending order of the identifier, not of arrival: 9 was announced first,
    // yet 3 is reloaded first. Frame 9 was cleared twice and is reloaded once.
    EXPECT_THAT(*events, testing::ElementsAre("clear 9", "clear 3", "clear 9", "reload 3", "reload 9"));
    EXPECT_EQ(handler.framesWithExpiredTokenCount(), 0u);
    handler.handleAction(
        AccessTokenRefreshedAction(http::AuthenticationTokens(http::AuthenticationTokens::Status::Success)));
    // The first refresh emptied the set, so a second one adds nothing to the five events. Frames
    // left in it would be reloaded at each refresh.
    EXPECT_EQ(events->size(), 5u);
}

}  // namespace
}  // namespace tolvan::backend_apis
