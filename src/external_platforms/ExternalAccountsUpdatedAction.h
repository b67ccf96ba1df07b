#pragma once

#include "communication/Action.h"
#include "communication/ActionVisitor.h"
#include "external_platforms/ExternalAccount.h"

#include <memory>
#include <utility>
#include <vector>

namespace tolvan::external_platforms {

// The signed-in user's linked accounts as the backend listed them last (or the stored ones when the
// backend could not be asked).
class ExternalAccountsUpdatedAction : public communication::Action {
public:
    explicit ExternalAccountsUpdatedAction(std::vector<ExternalAccount> accounts) : m_accounts(std::move(accounts)) {}
    const std::vector<ExternalAccount>& accounts() const { return m_accounts; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<ExternalAccountsUpdatedAction>(*this);
    }

private:
    std::vector<ExternalAccount> m_accounts;
};
}  // namespace tolvan::external_platforms
