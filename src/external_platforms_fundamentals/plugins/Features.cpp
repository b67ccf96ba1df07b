#include "external_platforms_fundamentals/plugins/Features.h"

namespace tolvan::external_platforms_fundamentals {

const std::string unknownLoginStep = "UnknownStep";

fundamentals::Optional<std::string> Authentication::userName() const
{
    return fundamentals::nullOpt;
}

void Authentication::registerListener(Listener* listener)
{
    m_listeners.push_back(listener);
}

void Authentication::onLogIn(const std::string& userId)
{
    for (Listener* listener : m_listeners) {
        listener->onLogIn(userId);
    }
}

void Authentication::onLogOut()
{
    for (Listener* listener : m_listeners) {
        listener->onLogOut();
    }
}

}  // namespace tolvan::external_platforms_fundamentals
