#include "client_core/tasks/FetchInstallationData.h"
#include "client_core/tasks/internals/InstallationLanguages.h"

#include "client_application/DlcSelection.h"
#include "content_system/ProductRetrieval.h"
#include "content_system/build_selection/BuildSelection.h"
#include "content_system/eula/EulaLocations.h"
#include "content_system_base/ContentSystemErrors.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "http/RequestSender.h"
#include "product_management/ProductConfiguration.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "website_data/ProductAuthorization.h"
#include "website_data_content/ProductConfigurationRetrieval.h"
#include "json/JsonSerializer.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/URI.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <exception>
#include <set>
#include <string>
#include <vector>

namespace TolvanClient::ContentSystem::Tasks {

namespace {

using tolvan::fundamentals::ProductId;
using tolvan::fundamentals::language::Language;
using tolvan::service_library::Logger;
using Result = tolvan::website_data::InstallationData::Result;

Poco::URI iconOf(const tolvan::website_data_legacy::ProductDetails& details)
{
    if (!details.images) {
        return Poco::URI();
    }
    try {
        Poco::JSON::Object::Ptr images;
        if (!tolvan::json::JsonSerializer::readFromBuffer(images, *details.images) || !images) {
            Logger::Warning("The images of product {} are not a JSON object; its icon is left empty.",
                            details.productId.str());
            return Poco::URI();
        }
        if (!images->has("icon")) {
            return Poco::URI();
        }
        return Poco::URI(images->getValue<std::string>("icon"));
    } catch (const std::exception& error) {
        Logger::Warning("The icon of product {} cannot be read ({}); it is left empty.", details.productId.str(),
                        tolvan::error_handling::shortErrorMessage(error));
    }
    return Poco::URI();
}

std::vector<std::string> dependencyIds(const tolvan::content_system::RepositoryManifest& manifest,
                                       const ProductId& productId)
{
    std::vector<std::string> ids;
    const Poco::JSON::Object& object = manifest.parsedManifest();
    if (!object.has("dependencies") || !object.isArray("dependencies")) {
        return ids;
    }
    const Poco::JSON::Array::Ptr array = object.getArray("dependencies");
    for (std::size_t index = 0; index < array->size(); ++index) {
        try {
            ids.push_back(array->get(static_cast<unsigned int>(index)).convert<std::string>());
        } catch (const Poco::Exception& error) {
            Logger::ExceptionError(error, "Could not retrieve dependency IDs of product '{}'.", productId.str());
        }
    }
    return ids;
}

}  // namespace

namespace internals {

bool reconcileInstallationLanguages(tolvan::website_data::InstallationData& data,
                                    const tolvan::website_data_legacy::ProductDetails& details,
                                    const ProductId& productId)
{
    auto& sizes = data.sizesPerLanguage;
    if (sizes.empty()) {
        Logger::Warning("No matching depots found for {} - cannot fetch installation data", productId.str());
        data.setResult(Result::NoMatchingDepots);
        return false;
    }
    if (sizes.size() > 1) {
        data.inGameLanguages = false;
        return true;
    }
    const Language buildLanguage = sizes.begin()->first;
    const auto buildSizes = sizes.begin()->second;
    const auto offered = tolvan::website_data_legacy::productAvailableLanguages(details);
    data.inGameLanguages = offered.size() > 1;
    if (offered.empty()) {
        Logger::Warning("No language for product '{}' was found in the product details. Using the language from the "
                        "product's manifest, '{}'.",
                        productId.str(), buildLanguage.code());
    } else if (offered.size() == 1) {
        const Language& only = offered.begin()->second;
        if (buildLanguage == Language::NeutralLanguage || buildLanguage == only) {
            sizes = {{only, buildSizes}};
        } else {
            Logger::Warning("The only language for product '{}' found in its manifest is '{}' which doesn't match the "
                            "one in product details, '{}'. Using the language from manifest and continuing.",
                            productId.str(), buildLanguage.code(), only.code());
        }
    } else {
        sizes.clear();
        for (const auto& entry : offered) {
            sizes.emplace(entry.second, buildSizes);
        }
    }
    return true;
}

}  // namespace internals

tolvan::website_data::InstallationData
fetchInstallationData(tolvan::http::AuthenticatedRequestSender& sender, const tolvan::fundamentals::AbortSignal& abort,
                      const tolvan::product_management::ProductSettings& settings,
                      const tolvan::website_data_legacy::ProductDetails& details,
                      const tolvan::content_system::BuildsList& buildsList,
                      tolvan::content_system::RepositoryManifest& manifest, std::uint8_t& generation)
{
    tolvan::fundamentals::Optional<tolvan::content_system::build_selection::RemoteManifestStatus> status;
    return fetchInstallationData(sender, abort, settings, details, buildsList, manifest, generation, status);
}

tolvan::website_data::InstallationData fetchInstallationData(
    tolvan::http::AuthenticatedRequestSender& sender, const tolvan::fundamentals::AbortSignal& abort,
    const tolvan::product_management::ProductSettings& settings,
    const tolvan::website_data_legacy::ProductDetails& details, const tolvan::content_system::BuildsList& buildsList,
    tolvan::content_system::RepositoryManifest& manifest, std::uint8_t& generation,
    tolvan::fundamentals::Optional<tolvan::content_system::build_selection::RemoteManifestStatus>& buildSelectionStatus)
{
    const ProductId& productId = details.productId;
    tolvan::website_data::InstallationData data(productId);
    if (details.title) {
        data.title = *details.title;
    }
    data.icon = iconOf(details);
    buildSelectionStatus = tolvan::fundamentals::nullOpt;
    try {
        const auto build = tolvan::content_system::build_selection::selectBuildForInstallation(
            buildsList, settings.selectedBranch, settings.selectedBuildId);
        generation = build.generation;
        data.simplePath = build.hasTag("needs_simple_path");
        data.versionName = build.versionName;

        const auto latest = tolvan::content_system::ProductRetrieval::latestProductInfo(
            productId, tolvan::content_system::BuildSelectionStrategy(0), settings.selectedBranch,
            settings.branchPassword, settings.selectedBuildId, abort, sender, manifest);
        if (abort) {
            data.setResult(Result::Aborted);
            return data;
        }
        data.availableLanguages = latest.languages;
        std::set<ProductId> contents;
        for (const ProductId& dlc : latest.dlcs) {
            data.downloadableContents.insert(tolvan::fundamentals::GameReleaseKey(dlc));
            contents.insert(dlc);
        }
        if (const auto authorization = manifest.productAuthorization()) {
            Logger::Info("Retrieving product '{}' configuration to filter DLCs for size estimation.", productId.str());
            tolvan::product_storage::tolvan_db::TolvanDb db("fetchInstallationData");
            tolvan::website_data::ProductConfigurationRetrieval retrieval(sender, abort);
            const auto configuration =
                retrieval.retrieve(db.session(), productId, authorization->clientId(), authorization->clientSecret());
            db.release();
            contents = tolvan::client_application::selectDlcsDuringInstallation(productId, contents, configuration);
            std::vector<std::string> left;
            for (const ProductId& dlc : contents) {
                left.push_back(dlc.str());
            }
            Logger::Info("DLCs left after filtering: {}.", fmt::join(left, ", "));
        } else {
            Logger::Info("Product '{}' authorization not found in the manifest. Will not be able to retrieve product "
                         "configuration to filter out DLCs.",
                         productId.str());
        }
        const std::vector<std::string> dependencies = dependencyIds(manifest, productId);
        if (abort) {
            data.setResult(Result::Aborted);
            return data;
        }
        const auto sizes = tolvan::content_system::ProductRetrieval::estimateInstallationSizesPerLanguage(
            productId, contents, settings.selectedBranch, settings.branchPassword, settings.selectedBuildId, abort,
            sender, manifest);
        data.sizesPerLanguage.clear();
        for (const auto& entry : sizes) {
            data.sizesPerLanguage.emplace(
                entry.first, tolvan::website_data::InstallationData::Sizes(entry.second.first, entry.second.second));
        }
        if (!internals::reconcileInstallationLanguages(data, details, productId)) {
            data.sizesPerLanguage.clear();
            data.inGameLanguages = false;
            return data;
        }
        data.eulaLocations =
            tolvan::content_system::eula::locations(productId, dependencies, details.language, sender, abort);
        data.setResult(abort ? Result::Aborted : Result::Success);
    } catch (const tolvan::content_system::build_selection::BuildSelectionError& error) {
        Logger::Warning("Cannot fetch installation data for product {} - BuildSelectionError: {}", productId.str(),
                        tolvan::error_handling::shortErrorMessage(error));
        buildSelectionStatus = error.status();
        data.setResult(Result::BuildSelectionError);
    } catch (const tolvan::content_system_base::ContentSystemError& error) {
        Logger::Warning("Cannot fetch installation data for product {} - ContentSystemError: {}", productId.str(),
                        tolvan::error_handling::shortErrorMessage(error));
        data.setResult(Result::ContentSystemError);
    } catch (const std::exception& error) {
        Logger::Warning("Cannot fetch installation data for product {}: {}", productId.str(),
                        tolvan::error_handling::shortErrorMessage(error));
        data.setResult(Result::ContentSystemError);
    }
    return data;
}

}  // namespace TolvanClient::ContentSystem::Tasks
