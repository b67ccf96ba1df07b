#pragma once

// Header only: a game repository and an installed game for the repository-update tests, real
// folders and a real main database.

#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "content_system/InstalledFilesStore.h"
#include "content_system/ProductContents.h"
#include "content_system_base/ProductContentFile.h"
#include "fundamentals/Language.h"
#include "product_management/InstalledProduct.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_storage/TolvanDb.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/WriteStatement.h"

#include <Poco/Data/Session.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace tolvan::client_application::repository_support {

inline void writeTextFile(const std::filesystem::path& file, const std::string& text)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

inline std::string readTextFile(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// A "project.json" of the base product with one product entry per id; each depot is
// (folder, languages JSON list), for the recent macOS versions; a folder starting with "win" is a
// Windows depot.
inline std::string projectJson(const std::string& baseProductId,
                               const std::map<std::string, std::map<std::string, std::string>>& depotsByProduct)
{
    std::string products;
    for (const auto& [productId, depots] : depotsByProduct) {
        std::string list;
        for (const auto& [folder, languages] : depots) {
            list += (list.empty() ? "" : ",") +
                    ("{\"folder\": \"" + folder + "\", \"languages\": " + languages + ", \"os\": " +
                     (folder.starts_with("win") ? std::string("[\"win10\", \"win11\"]")
                                                : std::string("[\"macOS Ventura\", \"macOS Sonoma\"]")) +
                     "}");
        }
        products +=
            (products.empty() ? "" : ",") + ("{\"productId\": \"" + productId + "\", \"depots\": [" + list + "]}");
    }
    return "{\"project\": {\"baseProductId\": \"" + baseProductId + "\", \"products\": [" + products + "]}}";
}

// The rows an installed product needs in the main database of the current storage folder: the
// product (and its DLCs as children), the installed language of build 55 (the only one the store
// knows of), the installed record and an installed-files record of one file. Commits.
inline void storeInstalledGame(const std::string& productId, const std::set<std::string>& dlcs,
                               const std::string& installFolder, const std::string& language)
{
    using fundamentals::ProductId;
    using fundamentals::language::Language;
    std::set<ProductId> dlcIds;
    {
        product_storage::tolvan_db::TolvanDb db("repository test set-up");
        const auto execute = [&db](const std::string& sql) {
            sql_fundamentals::WriteStatement statement(db.session());
            statement << sql, sql_fundamentals::now;
        };
        execute("INSERT INTO Products (id) VALUES (" + productId + ")");
        for (const auto& dlc : dlcs) {
            execute("INSERT INTO Products (id, parentId) VALUES (" + dlc + ", " + productId + ")");
            dlcIds.emplace(dlc);
        }
        execute("INSERT INTO AvailableLanguages (productId, buildId, languageId) SELECT " + productId +
                ", 55, id FROM Languages WHERE code = '" + language + "'");
        db.release();
    }
    auto& installed = product_management::InstalledProducts::Instance();
    installed.resetForTesting();
    const product_management::InstalledProduct record(
        product_management::ProductBuildIdentification(ProductId(productId), 55ULL, dlcIds, Language(language),
                                                       std::string("main"), {}),
        2, installFolder, product_management::ProductSettings(fundamentals::GameReleaseKey(ProductId(productId))),
        product_management::ProductConfiguration(ProductId(productId)), {});
    product_storage::tolvan_db::TolvanDb db("repository test installed product");
    {
        const product_management::ProductLock lock =
            product_management::ProductLocker::Instance().lock(ProductId(productId), "repository test");
        installed.store(record, lock, db.session());
    }
    content_system::ProductContents contents(ProductId(productId), 2, std::uint64_t{55}, Language(language), "v1");
    contents.addBaseContent(std::make_unique<content_system_base::GameFile>(
        "common.dat", "md5-common", fundamentals::nullOpt, fundamentals::nullOpt,
        content_system_base::InstallFileAttributes::None));
    content_system::serializeInstalledFiles(contents, db);
    db.release();
}

// The recorded language code of the installed product, read from the main database.
inline std::string recordedLanguage(const std::string& productId)
{
    product_storage::tolvan_db::TolvanDb db("repository test language");
    product_management::InstalledProduct product{fundamentals::ProductId(productId)};
    db.session() >> product;
    return product.buildIdentification.language.code();
}

}  // namespace tolvan::client_application::repository_support
