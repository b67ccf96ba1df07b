/*
 * Fixes the request at construction and hands it unchanged to updateGameFromRepository, whose
 * return code becomes that of doWork.
 */
#include "app/UpdateGameFromRepositoryApplication.h"

#include "preferences/Preferences.h"
#include "user_library/AllCachedItemsProviders.h"

#include <utility>

namespace tolvan::client_application {

// A missing language is resolved once, here: m_request is const, so a later settings change does
// not reach doWork.
UpdateGameFromRepositoryApplication::UpdateGameFromRepositoryApplication(
    fundamentals::ProductId productId, file_system::Path repositoryPath,
    const fundamentals::Optional<fundamentals::language::Language>& language,
    fundamentals::Optional<std::vector<fundamentals::ProductId>> dlcs)
    : m_request{std::move(productId), std::move(repositoryPath),
                language ? *language : preferences::Preferences::Instance().preferredGameLanguage(), std::move(dlcs)}
{
    // The lambda captures this and reads the user id only when called, so no call may come after
    // the application's destruction.
    user_library::initializeAllCachedItemsProviders(
        httpManager(), [this] { return httpManager().userId(); }, fundamentals::nullOpt);
}

fundamentals::ReturnCode UpdateGameFromRepositoryApplication::doWork(const fundamentals::AbortSignal& abortSignal)
{
    return updateGameFromRepository(m_request, abortSignal);
}

}  // namespace tolvan::client_application
