#include "client_application/GameRepositoryUpdate.h"

#include "client_application/GameFilesFromRepository.h"
#include "content_system/AvailableProductLanguages.h"
#include "content_system/InstalledFilesDeserializationFlags.h"
#include "content_system/InstalledFilesStore.h"
#include "content_system/ProductContents.h"
#include "content_system_base/ContentSystemErrors.h"
#include "file_system/FileContents.h"
#include "file_system/FileSystemErrors.h"
#include "fundamentals/ScopeTimer.h"
#include "preferences/Preferences.h"
#include "process_launching/ProcessInformation.h"
#include "product_management/GameFileWriters.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/ProductFamily.h"
#include "json/JsonError.h"
#include "json/Object.h"

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

namespace tolvan::client_application {

using file_system::Path;
using fundamentals::ProductId;
using fundamentals::ReturnCode;
using service_library::Logger;

namespace {

constexpr const char* gameRepositoryDescriptionName = "project.json";
constexpr const char* gameRepositoryUpdateName = "UpdateGameFromRepositoryApplication -- updateDatabase";

std::string gameRepositoryDlcText(const std::vector<ProductId>& dlcs)
{
    std::string text;
    for (const auto& id : dlcs) {
        text += (text.empty() ? "" : ",") + id.str();
    }
    return text;
}

// The first depot folder of the description that leaves the repository, with the reason.
fundamentals::Optional<std::pair<std::string, std::string>>
gameRepositoryUnsafeFolder(const offline_products::ProjectJson& description, const Path& repositoryDirectory)
{
    for (const auto& product : description.products) {
        for (const auto& depot : product.depots) {
            if (const auto problem = depotFolderProblem(repositoryDirectory, depot.folder)) {
                return std::make_pair(depot.folder.string(), *problem);
            }
        }
    }
    return fundamentals::nullOpt;
}

// The game's files held for the repository update, or why they are not (`claim` empty).
struct RepositoryUpdateFiles {
    std::unique_ptr<product_management::GameFileWriters::Claim> claim;
    ReturnCode refusal = ReturnCode::BusyMutex;
};

// The update runs once, without a queue to wait in: it never waits for the game's files.
//
// | what holds the game's files                           | the update                          |
// | ------------------------------------------------------ | ----------------------------------- |
// | its uninstall                                          | refused: UnknownProductId           |
// | nothing (no launch, no other change, no process of it) | has them                            |
// | anything else (a launch, another change, a process)    | refused: BusyMutex, nothing changed |
RepositoryUpdateFiles claimGameFilesAtOnce(const ProductId& productId, const std::string& folder)
{
    using product_management::GameFileWriter;
    auto& writers = product_management::GameFileWriters::Instance();
    if (const auto holding = writers.writer(productId); holding && *holding == GameFileWriter::Uninstall) {
        Logger::Error("Product '{}' is not updated from the repository: its uninstall is under way.", productId.str());
        return {nullptr, ReturnCode::UnknownProductId};
    }
    auto claim = writers.tryClaim(productId, GameFileWriter::Update,
                                  [&folder] { return !process_launching::processesRunningFrom(folder).empty(); });
    if (!claim) {
        Logger::Error("Product '{}' is not updated from the repository: it is being launched or changed.",
                      productId.str());
        return {nullptr, ReturnCode::BusyMutex};
    }
    return {std::move(claim), ReturnCode::Successful};
}

bool sameFolderOnDisk(const std::string& left, const std::string& right)
{
    if (left == right) {
        return true;
    }
    std::error_code error;
    return std::filesystem::equivalent(left, right, error) && !error;
}

// Why the update ends without writing, read again under the game's files and its lock:
//
// | the game's record now                                  | the update                           |
// | ------------------------------------------------------- | ------------------------------------ |
// | the game, its state not marked for its uninstall        | goes on, when the folder is the same |
// | marked for its uninstall                                | UnknownProductId: the uninstall's    |
// | gone                                                    | UnknownProductId: not installed      |
// | another folder                                          | BusyMutex: nothing changed           |
fundamentals::Optional<ReturnCode> gameChangedMeanwhile(const ProductId& productId, const std::string& folder)
{
    const auto current = product_management::InstalledProducts::Instance().tryProduct(productId);
    product_modification::ProductState state(productId);
    bool stored = false;
    {
        product_storage::tolvan_db::TolvanDb db("UpdateGameFromRepositoryApplication -- state");
        stored = sql_fundamentals::retrieveIfStored(db.session(), state);
        db.release();
    }
    // A record without a state row is a game no operation has touched yet (one taken in from its
    // folder): nothing marks it for an uninstall.
    if (current && !(stored && product_modification::isUninstalling(state.operationState()))) {
        if (sameFolderOnDisk(current->installPath(), folder)) {
            return fundamentals::nullOpt;
        }
        Logger::Error("Product '{}' is not updated from the repository: its record names another folder now ('{}', "
                      "not '{}').",
                      productId.str(), current->installPath(), folder);
        return ReturnCode::BusyMutex;
    }
    Logger::Error("Product '{}' is not updated from the repository: it is being uninstalled or is no longer "
                  "installed.",
                  productId.str());
    return ReturnCode::UnknownProductId;
}

}  // namespace

fundamentals::Optional<offline_products::ProjectJson>
readGameRepositoryDescription(const ProductId& productId, const Path& repositoryDirectory,
                              const fundamentals::AbortSignal& abortSignal)
{
    const fundamentals::ScopeTimer timer("UpdateGameFromRepositoryApplication -- parseGameRepositoryJson");
    const Path file = repositoryDirectory / gameRepositoryDescriptionName;
    Logger::Info("Parsing {} of product '{}' in repository directory '{:n}'.", gameRepositoryDescriptionName,
                 productId.str(), repositoryDirectory);
    if (abortSignal) {
        return fundamentals::nullOpt;
    }
    if (!file.doesExist()) {
        Logger::Error("Could not find '{:n}' file. Aborting.", file);
        return fundamentals::nullOpt;
    }
    const auto text = file_system::fileContents(file);
    if (!text) {
        Logger::Error("Failed to read file '{:n}'.", file);
    }
    const auto object = text ? json::Object::parse(*text) : fundamentals::nullOpt;
    if (!object) {
        Logger::Error("Failed to parse file '{:n}' as JSON.", file);
        return fundamentals::nullOpt;
    }
    try {
        return offline_products::ProjectJson::parse(*object);
    } catch (const content_system_base::ManifestParsingError& error) {
        Logger::Error("Failed to parse {}: {}", gameRepositoryDescriptionName,
                      error_handling::shortErrorMessage(error));
    } catch (const json::JsonError& error) {
        // A member of the wrong type, or a folder that is no path, says as much about the
        // description as a missing member.
        Logger::Error("Failed to parse {}: {}", gameRepositoryDescriptionName,
                      error_handling::shortErrorMessage(error));
    } catch (const file_system::PathError& error) {
        Logger::Error("Failed to parse {}: {}", gameRepositoryDescriptionName,
                      error_handling::shortErrorMessage(error));
    }
    return fundamentals::nullOpt;
}

std::set<ProductId> gameRepositoryIncludeSet(const ProductId& productId,
                                             const fundamentals::Optional<std::vector<ProductId>>& dlcs)
{
    std::set<ProductId> included{productId};
    if (dlcs) {
        included.insert(dlcs->begin(), dlcs->end());
        return included;
    }
    product_storage::tolvan_db::TolvanDb db("UpdateGameFromRepositoryApplication -- ProductFamily");
    auto& session = db.session();
    sql_fundamentals::ProductFamily family(sql_fundamentals::Product(productId), std::set<ProductId>{});
    session << sql_fundamentals::noThrowMissingEntity >> family;
    if (!session) {
        session.reset();
    }
    for (const auto& member : family.family()) {
        included.insert(member.id());
    }
    db.release();
    return included;
}

ReturnCode updateGameFromRepository(const GameRepositoryRequest& request, const fundamentals::AbortSignal& abortSignal)
{
    const fundamentals::ScopeTimer timer("UpdateGameFromRepositoryApplication::doWork");
    Logger::Info("Updating product '{}' from repository '{:n}' in language {}{}.", request.productId.str(),
                 request.repositoryPath, request.language.code(),
                 request.dlcs ? ", DLCs " + gameRepositoryDlcText(*request.dlcs) : std::string());

    auto includeTask = std::async(std::launch::async,
                                  [&request] { return gameRepositoryIncludeSet(request.productId, request.dlcs); });
    auto descriptionTask = std::async(std::launch::async, [&request, &abortSignal] {
        return readGameRepositoryDescription(request.productId, request.repositoryPath, abortSignal);
    });
    // Shared with its task, which may still read when this call returns early.
    const auto filesAbort = std::make_shared<fundamentals::AbortSignal>();
    std::future<content_system::ProductContents> filesTask =
        std::async(std::launch::async, [productId = request.productId, filesAbort] {
            const fundamentals::ScopeTimer filesTimer(
                "UpdateGameFromRepositoryApplication -- deserializeInstalledFiles");
            return content_system::deserializeInstalledFiles(
                productId, *filesAbort, static_cast<content_system::InstalledFilesDeserializationFlags>(15));
        });
    const auto stopReadingFiles = [&filesAbort] { filesAbort->signal(fundamentals::AbortReason::ClientShutdown); };

    auto product = product_management::InstalledProducts::Instance().tryProduct(request.productId);
    if (!product) {
        Logger::Error("Product '{}' is not installed. Updating from repository cannot continue.",
                      request.productId.str());
        stopReadingFiles();
        return ReturnCode::UnknownProductId;
    }
    const std::set<ProductId> included = includeTask.get();
    const auto description = descriptionTask.get();
    if (!description) {
        Logger::Error("Failed to retrieve and parse repository JSON in '{:n}'.", request.repositoryPath);
        stopReadingFiles();
        return ReturnCode::OfflineProductNotFound;
    }
    Logger::Info("Successfully parsed repository JSON in '{:n}'.", request.repositoryPath);
    if (description->baseProductId.str() != request.productId.str()) {
        Logger::Error("The game repository belongs to base product '{}', expected '{}'. Aborting execution.",
                      description->baseProductId.str(), request.productId.str());
        stopReadingFiles();
        return ReturnCode::OfflineProductNotFound;
    }
    if (const auto unsafe = gameRepositoryUnsafeFolder(*description, request.repositoryPath)) {
        Logger::Error("The depot folder '{}' of the game repository cannot be used ({}). Aborting execution.",
                      unsafe->first, unsafe->second);
        stopReadingFiles();
        return ReturnCode::OfflineProductNotFound;
    }

    // No file of a game changes while a process of it runs (a game started by a client that has
    // ended since runs on).
    if (const auto running = process_launching::processesRunningFrom(product->installPath()); !running.empty()) {
        Logger::Error("Product '{}' is not updated from the repository while it runs: {} process(es) run from '{}', "
                      "the first {} ({}).",
                      request.productId.str(), running.size(), product->installPath(), running.front().pid(),
                      running.front().command());
        stopReadingFiles();
        return ReturnCode::BusyMutex;
    }
    // The game's files first, then the product's lock, as every writer of a game takes them; the
    // files stay held until the last row is written, so no launch starts the game meanwhile.
    const auto files = claimGameFilesAtOnce(request.productId, product->installPath());
    if (!files.claim) {
        stopReadingFiles();
        return files.refusal;
    }
    // Held until the last row is written: the files change under the same lock as the records.
    const product_management::ProductLock lock =
        product_management::ProductLocker::Instance().lock(request.productId, gameRepositoryUpdateName);
    // The record read before the game was held may be out of date: an uninstall may have marked
    // or removed the game, or another copy may have been taken in.
    if (const auto refusal = gameChangedMeanwhile(request.productId, product->installPath())) {
        stopReadingFiles();
        return *refusal;
    }
    auto update = updateGameFilesFromRepository(*product, std::move(filesTask), *description, included,
                                                request.repositoryPath, request.language);
    if (!update) {
        stopReadingFiles();
        return ReturnCode::Successful;
    }
    const fundamentals::ScopeTimer databaseTimer("UpdateGameFromRepositoryApplication -- updateDatabase");
    if (!preferences::Preferences::Instance().updateDatabaseAfterUpdateFromRepository()) {
        Logger::Debug("Skipping database update: disabled via configuration.");
        return ReturnCode::Successful;
    }
    // The files are now in the chosen language; a record still naming the old one would make the
    // next switch delete what was just moved in.
    product->buildIdentification.language = update->language;
    product_storage::tolvan_db::TolvanDb db(gameRepositoryUpdateName);
    // The repository offers the language, so the build has it, even when the store never said so;
    // without the row the record of the switched game could not be written.
    db.session() << content_system::AvailableProductLanguages(request.productId, product->buildIdentification.buildId,
                                                              {{request.productId, {update->language}}});
    product_management::InstalledProducts::Instance().store(*product, lock, db.session());
    content_system::serializeInstalledFiles(update->installedFiles, db);
    db.release();
    return ReturnCode::Successful;
}

}  // namespace tolvan::client_application
