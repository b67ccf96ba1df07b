#pragma once

#include "app/HeadlessApplication.h"
#include "client_application/GameRepositoryUpdate.h"
#include "file_system/Path.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"

#include <vector>

namespace tolvan::client_application {

// The windowless run that brings an installed game in line with a local game repository: it
// switches the game's files to another language and records the product again. It needs no
// signed-in user and no backend.
class UpdateGameFromRepositoryApplication : public HeadlessApplication {
    Q_OBJECT

public:
    // Without a language, the preferred game language of the settings; without a DLC list, the
    // product's whole family.
    UpdateGameFromRepositoryApplication(fundamentals::ProductId productId, file_system::Path repositoryPath,
                                        const fundamentals::Optional<fundamentals::language::Language>& language,
                                        fundamentals::Optional<std::vector<fundamentals::ProductId>> dlcs);

    const GameRepositoryRequest& request() const { return m_request; }

protected:
    fundamentals::ReturnCode doWork(const fundamentals::AbortSignal& abortSignal) override;
    bool requiresLogin() const override { return false; }

private:
    const GameRepositoryRequest m_request;
};

}  // namespace tolvan::client_application
