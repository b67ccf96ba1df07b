#include "external_platforms/LoginStepActions.h"

#include "communication/ActionVisitor.h"

#include <utility>

namespace tolvan::external_platforms {

ShowLoginStepAction::ShowLoginStepAction(fundamentals::SupportedPlatform platform,
                                         std::map<std::string, std::string> params, std::vector<http::Cookie> cookies,
                                         std::unordered_multimap<std::string, std::string> js, bool shouldAddQovHeaders)
    : PlatformAction(std::move(platform)), m_params(std::move(params)), m_cookies(std::move(cookies)),
      m_js(std::move(js)), m_shouldAddQovHeaders(shouldAddQovHeaders)
{
}

ShowLoginStepAction::ShowLoginStepAction(fundamentals::SupportedPlatform platform, std::string step,
                                         std::map<std::string, std::string> params, std::vector<http::Cookie> cookies,
                                         std::unordered_multimap<std::string, std::string> js, bool shouldAddQovHeaders)
    : PlatformAction(std::move(platform)), m_step(std::move(step)), m_params(std::move(params)),
      m_cookies(std::move(cookies)), m_js(std::move(js)), m_shouldAddQovHeaders(shouldAddQovHeaders)
{
}

void ShowLoginStepAction::execute(communication::ActionVisitor& visitor) const
{
    visitor.visit(*this);
}

std::unique_ptr<communication::Action> ShowLoginStepAction::clone() const
{
    return std::make_unique<ShowLoginStepAction>(*this);
}

PlatformStoppedAction::PlatformStoppedAction(fundamentals::SupportedPlatform platform)
    : PlatformAction(std::move(platform))
{
}

void PlatformStoppedAction::execute(communication::ActionVisitor& visitor) const
{
    visitor.visit(*this);
}

std::unique_ptr<communication::Action> PlatformStoppedAction::clone() const
{
    return std::make_unique<PlatformStoppedAction>(*this);
}

}  // namespace tolvan::external_platforms
