/*
 * Turns a folder choice into a background scan and a short sequence of published states. A request
 * without a folder publishes Aborted alone; otherwise Started is published at once and the scan is
 * handed to the executor. The scan's lambda emits games as they turn up, while the two lambdas
 * after it publish the closing Success or Error.
 */
#include "client_application/GameImportController.h"

#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "offline_products/MiniManifestContents.h"
#include "offline_products/OfflineGamesAdder.h"
#include "product_management/InstalledProduct.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

#include <memory>
#include <string>

namespace tolvan::client_application {

using communication::ScanAndImportState;
using communication::ScanAndImportStateChangeAction;
using offline_products::OfflineGamesAdder;
using service_library::Logger;

GameImportController::GameImportController(QObject* parent) : QObject(parent), m_executor("Game Importer", 1) {}

GameImportController::~GameImportController()
{
    // Must happen while the object is still whole, since the scan emits through this and both
    // closing lambdas publish through it.
    m_executor.shutdown();
}

void GameImportController::scanAndImport(const fundamentals::Optional<file_system::Path>& folder,
                                         unsigned long long userId)
{
    if (!folder) {
        Logger::Info("Scan and import was aborted by the user.");
        publishAction<ScanAndImportStateChangeAction>(ScanAndImportState::Aborted, fundamentals::nullOpt);
        return;
    }
    // The lambdas below run after this call has returned, so they capture this copy by value and
    // never the caller's folder reference.
    const std::string folderText = folder->string();
    Logger::Info("Starting to scan and import games under: {}.", folderText);
    publishAction<ScanAndImportStateChangeAction>(ScanAndImportState::Started, fundamentals::nullOpt);
    m_executor.runProducer(
        fmt::format("Import offline games from '{}'", folderText),
        [this, folderText, userId](const fundamentals::AbortSignal& abort) {
            // Every game found is taken: the core records it while the scan goes on.
            OfflineGamesAdder adder(abort, [this](const product_management::InstalledProduct& product,
                                                  const offline_products::MiniManifestContents& miniManifest) {
                // Receivers connected directly run inside this call, so the scan goes on only
                // after they return.
                emit importedProduct(product, miniManifest);
                return true;
            });
            return adder.scanDirectory(folderText, userId);
        },
        [this, folderText](OfflineGamesAdder::ImportingResult&& result) {
            // A failed result still carries its count: a scan that fails after 3 games publishes
            // Error with 3, and those games have already been emitted.
            if (result.isSuccess()) {
                Logger::Info("Scan and import from '{}' succeeded, found {} game(s).", folderText, result.getCount());
            } else {
                Logger::Error("Scan and import from '{}' failed, found {} game(s).", folderText, result.getCount());
            }
            publishAction<ScanAndImportStateChangeAction>(result.isSuccess() ? ScanAndImportState::Success
                                                                             : ScanAndImportState::Error,
                                                          fundamentals::Optional<std::uint32_t>(result.getCount()));
        },
        [this, folderText](const std::exception& error) {
            Logger::Error("Scan and import from '{}' failed: {}", folderText, error_handling::shortErrorMessage(error));
            // No result exists after an exception, so the count is left empty, which differs from
            // a count of 0.
            publishAction<ScanAndImportStateChangeAction>(ScanAndImportState::Error, fundamentals::nullOpt);
        });
}

void GameImportController::runConsumers()
{
    // A finished scan stays unreported until this runs.
    m_executor.runConsumers();
}

}  // namespace tolvan::client_application
