/*
 * Each execute passes the action as its own concrete type, so the visitor runs the handling for
 * that class rather than for the base. Each clone copies the whole action into a new object that
 * the caller owns.
 */
#include "backend_apis/AccessTokenRefreshedAction.h"
#include "backend_apis/SendFrontEndProblemReportAction.h"

#include "communication/ActionVisitor.h"

namespace tolvan::backend_apis {

void AccessTokenRefreshedAction::execute(communication::ActionVisitor& visitor) const
{
    visitor.visit(*this);
}

std::unique_ptr<communication::Action> AccessTokenRefreshedAction::clone() const
{
    return std::make_unique<AccessTokenRefreshedAction>(*this);
}

void SendFrontEndProblemReportAction::execute(communication::ActionVisitor& visitor) const
{
    visitor.visit(*this);
}

std::unique_ptr<communication::Action> SendFrontEndProblemReportAction::clone() const
{
    return std::make_unique<SendFrontEndProblemReportAction>(*this);
}

}  // namespace tolvan::backend_apis
