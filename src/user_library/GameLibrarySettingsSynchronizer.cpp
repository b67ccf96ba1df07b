#include "user_library/GameLibrarySettingsSynchronizer.h"

#include "error_handling/TracedError.h"
#include "external_platform_actions/LibraryDataActions.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Join.h"
#include "http/FailureAtStop.h"
#include "http/RequestSender.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/EntryOperations.h"
#include "user_library/MyIsHidden.h"
#include "user_library/internals/GameInformationSource.h"
#include "user_library/internals/GameReleaseInformation.h"
#include "user_library/internals/MyTags.h"
#include "user_library/internals/SynchronizerOperations.h"
#include "user_library/internals/TolvanLibraryApi.h"

#include <fmt/format.h>

#include <set>
#include <string>
#include <vector>

namespace tolvan::user_library {

using external_platforms::ImportedGameLibrarySettingsAction;
using service_library::Logger;

namespace {

// Whether the imported tags differ from the user's stored set; exact texts, so a change of letter
// case counts. Nothing stored: only a non-empty import is a change.
bool libraryTagsChanged(sql_fundamentals::DatabaseSession& session, const fundamentals::GameReleaseKey& key,
                        unsigned long long userId, const std::set<std::string>& imported)
{
    internals::MyTags stored(key, userId);
    if (!sql_fundamentals::hasEntry(session, stored)) {
        return !imported.empty();
    }
    session >> stored;
    return stored.tags() != imported;
}

// Whether the imported flag differs from the stored one; nothing stored: only hidden is a change.
bool libraryHiddenChanged(sql_fundamentals::DatabaseSession& session, const fundamentals::GameReleaseKey& key,
                          unsigned long long userId, bool imported)
{
    MyIsHidden stored(key, userId);
    if (!sql_fundamentals::hasEntry(session, stored)) {
        return imported;
    }
    session >> stored;
    return stored.isHidden() != imported;
}

void synchronizeLibrarySettings(const ImportedGameLibrarySettingsAction& action,
                                http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abort)
{
    if (abort) {
        return;
    }
    const fundamentals::GameReleaseKey key = action.key();
    const auto& settings = action.gameLibrarySettings();
    product_storage::tolvan_db::TolvanDb database("GameLibrarySettingsSynchronizer");
    const unsigned long long userId = sender.userId();
    const bool tagsChanged = libraryTagsChanged(database.session(), key, userId, settings.tags);
    const bool hiddenChanged = libraryHiddenChanged(database.session(), key, userId, settings.hidden);
    if (!tagsChanged && !hiddenChanged) {
        Logger::Info("Skipping upload of game library settings to backend for game '{}'.", key.str());
        database.release();
        return;
    }
    internals::GameReleaseInformation information(key);
    if (tagsChanged) {
        if (settings.tags.empty()) {
            information.tags.action = internals::GameReleaseInformation::Action::Unset;
            Logger::Debug("Will delete tags on backend for '{}'.", key.str());
        } else {
            information.tags.value = std::vector<std::string>(settings.tags.begin(), settings.tags.end());
            information.tags.action = internals::GameReleaseInformation::Action::Set;
            Logger::Debug("Will set tags for game '{}' to ['{}'].", key.str(),
                          fundamentals::string_algorithms::join(*information.tags.value, "', '"));
        }
    }
    if (hiddenChanged) {
        information.hidden.value = settings.hidden;
        information.hidden.action = internals::GameReleaseInformation::Action::Set;
        Logger::Debug("Will set hidden status for game '{}' to '{}'.", key.str(), settings.hidden ? "true" : "false");
    }
    internals::TolvanLibraryApi(sender, abort).update(information, internals::GameInformationSource::Manual);
    database.release();
}

}  // namespace

GameLibrarySettingsSynchronizer::GameLibrarySettingsSynchronizer(http::AuthenticatedRequestSender& sender,
                                                                 scheduling::OperationExecutor& executor)
    : m_sender(sender), m_executor(executor)
{
}

GameLibrarySettingsSynchronizer::~GameLibrarySettingsSynchronizer() = default;

void GameLibrarySettingsSynchronizer::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void GameLibrarySettingsSynchronizer::visit(const ImportedGameLibrarySettingsAction& action)
{
    internals::runVisitKeepingFailures(
        "GameLibrarySettingsSynchronizer::visit(ImportedGameLibrarySettingsAction)", [&] {
            m_executor.runProducer(
                fmt::format("Synchronizing game library settings for game '{}' for user '{}'", action.key().str(),
                            m_sender.userId()),
                [action, &sender = m_sender](const fundamentals::AbortSignal& abort) {
                    synchronizeLibrarySettings(action, sender, abort);
                    return true;
                },
                [action](bool&&) {
                    Logger::Info("Successfully synchronized game library settings for game '{}'", action.key().str());
                },
                [action, &sender = m_sender](const std::exception& error) {
                    http::logFailureUnlessTheStop(
                        sender, error,
                        fmt::format("Failed to synchronize game library settings for game '{}', error",
                                    action.key().str()),
                        fmt::format("The game library settings of game '{}' are not synchronized", action.key().str()));
                });
        });
}

}  // namespace tolvan::user_library
