#include "client_core/job_list/AddProductToInstallWithSerialize.h"

#include "client_core/job_list/StorageDBSerializer.h"
#include "etags_caching/ETagsDb.h"
#include "fundamentals/Constants.h"
#include "fundamentals/Language.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/UnknownLanguageError.h"
#include "offline_products/MiniManifestContents.h"
#include "product_storage/TolvanDb.h"
#include "product_storage/TolvanDbInitialization.h"
#include "service_library/Logger.h"

namespace tolvan {

offline_products::AddOfflineProductResult
addProductToInstallWithSerialize(const std::string& productId, const std::string& installationFolder,
                                 const std::string& languageCode, const std::string& gameName,
                                 const fundamentals::Optional<std::string>& branch,
                                 const fundamentals::Optional<std::string>& branchPassword)
{
    namespace language = fundamentals::language;
    const fundamentals::ProductId id(productId);
    language::Language chosen = language::defaultClientLanguage;
    try {
        chosen = language::Language(languageCode);
    } catch (const language::UnknownLanguageError&) {
        service_library::Logger::Warning(
            "Could not set the language to '{}' for '{}' ({}). Falling back to default ({}).", languageCode, gameName,
            productId, language::defaultClientLanguage.code());
    }
    const offline_products::MiniManifestContents contents(id, installationFolder, {}, chosen, gameName, {},
                                                          fundamentals::nullOpt);

    TolvanClient::StorageDBSerializer::Start();
    etags_caching::createOrUpgradeETagsDbIfNeeded(fundamentals::constants::clientETagsDbFilenameSuffix);
    data::initializeTolvanDb();
    offline_products::AddOfflineProductResult result = offline_products::AddOfflineProductResult::UnknownError;
    {
        product_storage::tolvan_db::TolvanDb db("tolvan::addProductToInstallWithSerialize");
        result = offline_products::addProductToInstall(contents, branch, branchPassword, db.session());
        db.release();
    }
    TolvanClient::StorageDBSerializer::Shutdown();
    return result;
}

}  // namespace tolvan
