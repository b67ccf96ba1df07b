#include "content_system/internals/ProductInformationRetrieval.h"

#include "content_system/BuildsList.h"
#include "content_system/RepositoryManifest.h"
#include "content_system/build_selection/BuildSelection.h"
#include "content_system/build_selection/BuildSelectionError.h"
#include "content_system/build_selection/ProductBuildSelector.h"
#include "content_system/internals/ContentFilters.h"
#include "content_system/internals/Depots.h"
#include "content_system/internals/ExtrasContentsRetrieval.h"
#include "content_system/internals/HashDerivedUri.h"
#include "content_system/internals/generation1/DepotManifests.h"
#include "content_system/internals/generation1/ProductManifest.h"
#include "content_system/internals/generation2/Dependencies.h"
#include "content_system/internals/generation2/ProductManifest.h"
#include "content_system/internals/multi_cdn/CdnData.h"
#include "content_system_base/ContentSystemErrors.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/Waiting.h"
#include "http/RequestSender.h"
#include "service_library/Logger.h"
#include "website_data_legacy/ProductDetails.h"

#include <Poco/Exception.h>

namespace tolvan::content_system::internals {

namespace {

using build_selection::BuildSelectionError;
using build_selection::RemoteManifestStatus;
using content_system_base::ManifestParsingError;
using fundamentals::Optional;
using fundamentals::ProductId;

// The product's builds list, checked to hold builds; empty when aborted.
Optional<BuildsList> informationBuildsList(http::AuthenticatedRequestSender& sender,
                                           const fundamentals::AbortSignal& abortSignal, const ProductId& productId,
                                           const Optional<std::string>& branchPassword)
{
    bool unknownManifest = false;
    std::string refusal;
    BuildsList buildsList =
        fetchProductBuildsList(sender, abortSignal, productId, branchPassword, unknownManifest, &refusal)
            .valueOr(BuildsList(productId));
    if (abortSignal) {
        return fundamentals::nullOpt;
    }
    if (!refusal.empty()) {
        throw build_selection::AnswerPastBoundError(refusal);
    }
    if (unknownManifest) {
        throw BuildSelectionError("Unknown manifest for product " + productId.str(),
                                  RemoteManifestStatus::UnknownManifest);
    }
    if (buildsList.isEmpty()) {
        throw BuildSelectionError("Failed to fetch builds list for product " + productId.str(),
                                  RemoteManifestStatus::FetchFailed);
    }
    return buildsList;
}

}  // namespace

RawProductInformation
fetchRawProductInformation(const ProductId& productId, BuildSelectionStrategy strategy,
                           const Optional<std::string>& branch, const Optional<std::string>& branchPassword,
                           const Optional<std::uint64_t>& buildId, const fundamentals::AbortSignal& abortSignal,
                           http::AuthenticatedRequestSender& sender, RepositoryManifest& repositoryManifest)
{
    Optional<BuildsList> buildsList = informationBuildsList(sender, abortSignal, productId, branchPassword);
    if (!buildsList) {
        return {};
    }
    const Build build = strategy == BuildSelectionStrategy::Install
                            ? build_selection::selectBuildForInstallation(*buildsList, branch, buildId)
                            : build_selection::selectBuildForUpdate(*buildsList, branch, buildId);
    RawProductInformation raw;
    raw.manifestLink = build.urls.at(0)->url;
    const build_selection::ProductBuildSelector selector(sender, abortSignal);
    if (build.generation == 2) {
        const std::string hash = parseHashDerivedUri(raw.manifestLink).second;
        if (repositoryManifest.hash() != hash) {
            const std::string text = selector.fetchSelectedManifest(build, productId);
            if (abortSignal) {
                return {};
            }
            repositoryManifest.setManifest(text, hash);
        }
        raw.manifest = json::Object(repositoryManifest.parsedManifest());
        raw.depots = json::Array<json::Object>(repositoryManifest.depots());
    } else if (build.generation == 1) {
        const std::string text = selector.fetchSelectedManifest(build, productId);
        if (abortSignal) {
            return {};
        }
        generation1::ParsedManifest parsed = generation1::parseManifest(text);
        raw.manifest = json::Object(std::move(parsed.manifest));
        raw.depots = json::Array<json::Object>(std::move(parsed.depots));
    } else {
        throw ManifestParsingError("Failed to determine the generation of the repository.");
    }
    raw.buildsList = std::move(*buildsList);
    raw.generation = build.generation;
    raw.buildId = build.buildId;
    raw.tags = build.tags;
    raw.versionName = build.versionName;
    return raw;
}

ProductInformationRetrieval::ProductInformationRetrieval(http::AuthenticatedRequestSender& sender)
    : ProductInformationRetrieval(fundamentals::AbortSignal::nonAbortable_, fundamentals::PauseSignal::nonPauseable_,
                                  sender)
{
}

ProductInformationRetrieval::ProductInformationRetrieval(const fundamentals::AbortSignal& abortSignal,
                                                         const fundamentals::PauseSignal& pauseSignal,
                                                         http::AuthenticatedRequestSender& sender)
    : m_abortSignal(abortSignal), m_pauseSignal(pauseSignal), m_sender(sender)
{
}

ProductInformationRetrieval::ProductInformationRetrieval(const fundamentals::PauseSignal& pauseSignal,
                                                         http::AuthenticatedRequestSender& sender)
    : ProductInformationRetrieval(fundamentals::AbortSignal::nonAbortable_, pauseSignal, sender)
{
}

ProductInformationRetrieval::ProductInformationRetrieval(const fundamentals::AbortSignal& abortSignal,
                                                         http::AuthenticatedRequestSender& sender)
    : ProductInformationRetrieval(abortSignal, fundamentals::PauseSignal::nonPauseable_, sender)
{
}

Optional<ProductInformationRetrieval::ContentsAndDependencyDepots> ProductInformationRetrieval::fetchInformation(
    const ProductId& productId, BuildSelectionStrategy strategy, const fundamentals::language::Language& language,
    RepositoryManifest& repositoryManifest, const Optional<std::uint64_t>& buildId, const Optional<std::string>& branch,
    const Optional<std::string>& branchPassword,
    const Optional<fundamentals::platform::OperatingSystem>& operatingSystem,
    const Optional<fundamentals::platform::OsBitness>& osBitness) const
{
    fundamentals::waitWhenPaused(m_pauseSignal, m_abortSignal);
    if (m_abortSignal) {
        return fundamentals::nullOpt;
    }
    const RawProductInformation raw = fetchRawProductInformation(productId, strategy, branch, branchPassword, buildId,
                                                                 m_abortSignal, m_sender, repositoryManifest);
    if (m_abortSignal) {
        return fundamentals::nullOpt;
    }
    ProductContents contents(productId, raw.generation, Optional<std::uint64_t>(raw.buildId), language,
                             raw.versionName);
    std::map<std::string, RawDependencyDepot> dependencyDepots;
    if (raw.generation == 1) {
        generation1::fillProductContents(m_sender, m_abortSignal, m_pauseSignal, language, raw, contents);
        if (contents.containsDuplicates(m_abortSignal)) {
            service_library::Logger::Warning(
                "Discovered a duplicate file for a generation 1 product {}. Removing duplicates...", productId.str());
            applyToContents<AppliesTo::All>(m_abortSignal, contents, pcfs_filter::duplicateRemover);
        }
    } else {
        dependencyDepots =
            generation2::fillProductContents(m_sender, m_abortSignal, m_pauseSignal, language, raw, contents,
                                             operatingSystem.valueOr(fundamentals::platform::operatingSystem()),
                                             osBitness.valueOr(fundamentals::platform::osBitness()));
    }
    if (m_abortSignal) {
        return fundamentals::nullOpt;
    }
    if (contents.containsDuplicates(m_abortSignal)) {
        throw ProductContentsConsistencyError("Discovered a duplicate file for product " + productId.str() + ".");
    }
    return ContentsAndDependencyDepots(std::move(contents), std::move(dependencyDepots));
}

LatestProductInfo ProductInformationRetrieval::latestProductInfo(const ProductId& productId,
                                                                 BuildSelectionStrategy strategy,
                                                                 const Optional<std::string>& branch,
                                                                 const Optional<std::string>& branchPassword,
                                                                 const Optional<std::uint64_t>& buildId,
                                                                 RepositoryManifest& repositoryManifest) const
{
    const RawProductInformation raw = fetchRawProductInformation(productId, strategy, branch, branchPassword, buildId,
                                                                 m_abortSignal, m_sender, repositoryManifest);
    if (m_abortSignal) {
        return LatestProductInfo();
    }
    if (raw.generation == 2) {
        return LatestProductInfo(generation2::parseProductNames(raw), generation2::createAvailableProductLanguages(raw),
                                 raw.buildId, raw.tags.contains("disable_update"), productId,
                                 generation2::parseDlcProducts(productId, raw));
    }
    return LatestProductInfo(generation1::parseProductNames(raw), generation1::createAvailableProductLanguages(raw),
                             raw.buildId, generation1::parseDisableSync(raw), productId,
                             generation1::parseDlcProducts(productId, raw));
}

SizeEstimatePerLanguage ProductInformationRetrieval::estimateInstallationSizesPerLanguage(
    const ProductId& productId, const std::set<ProductId>& dlcs, const Optional<std::string>& branch,
    const Optional<std::string>& branchPassword, const Optional<std::uint64_t>& buildId,
    RepositoryManifest& repositoryManifest) const
{
    if (m_abortSignal) {
        return {};
    }
    const RawProductInformation raw =
        fetchRawProductInformation(productId, BuildSelectionStrategy::Install, branch, branchPassword, buildId,
                                   m_abortSignal, m_sender, repositoryManifest);
    if (m_abortSignal) {
        return {};
    }
    SizeEstimatePerLanguage sizes;
    if (raw.generation == 1) {
        sizes = generation1::estimateSizesForDepots(productId, dlcs, raw.depots.underlying());
    } else {
        std::vector<ProductDepot> productDepots;
        const Poco::JSON::Array& depots = raw.depots.underlying();
        for (std::size_t index = 0; index < depots.size(); ++index) {
            const Poco::JSON::Object::Ptr depot = depots.getObject(static_cast<unsigned>(index));
            if (depot.isNull()) {
                throw Poco::NullPointerException("A depot of the repository manifest is not an object");
            }
            productDepots.emplace_back(json::Object(*depot));
        }
        const std::vector<DependencyDepot> dependencyDepots =
            generation2::retrieveRequiredDependencyObjects(m_sender, m_abortSignal, m_pauseSignal, raw, false);
        sizes = generation2::estimateSizesForDepots(productId, dlcs, productDepots, dependencyDepots);
    }
    if (sizes.empty()) {
        sizes.emplace(fundamentals::language::Language::NeutralLanguage, std::make_pair(0, 0));
    }
    return sizes;
}

std::pair<std::uint64_t, std::string> ProductInformationRetrieval::fetchBuildIdAndInstallDirForInstallation(
    const ProductId& productId, const Optional<std::string>& branch, const Optional<std::string>& branchPassword,
    const Optional<std::uint64_t>& buildId) const
{
    const Optional<BuildsList> buildsList = informationBuildsList(m_sender, m_abortSignal, productId, branchPassword);
    if (!buildsList) {
        return {0, {}};
    }
    const Build build = build_selection::selectBuildForInstallation(*buildsList, branch, buildId);
    const std::string text =
        build_selection::ProductBuildSelector(m_sender, m_abortSignal).fetchSelectedManifest(build, productId);
    if (m_abortSignal) {
        return {0, {}};
    }
    try {
        if (build.generation == 1) {
            return {build.buildId, generation1::parseManifest(text).installDirectory};
        }
        return {build.buildId, generation2::parseManifest(text).installDirectory};
    } catch (const Poco::Exception& error) {
        throw ManifestParsingError(
            "Failed getting installation directory for product " + productId.str() + "; manifest: " + text, error);
    }
}

std::future<Optional<std::map<std::string, fundamentals::language::Language>>>
retrieveProductLanguages(http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                         const ProductId& productId, const fundamentals::language::Language& language)
{
    return std::async(std::launch::async,
                      [&sender, &abortSignal, productId,
                       language]() -> Optional<std::map<std::string, fundamentals::language::Language>> {
                          const auto details = website_data_legacy::getManyProductDetails(
                              sender, abortSignal, {productId}, language, false,
                              "retrieveProductDetails for preview build of " + productId.str());
                          // A failed download leaves an empty record: nothing is known.
                          if (details.empty() || details.front().empty()) {
                              return fundamentals::nullOpt;
                          }
                          return website_data_legacy::productAvailableLanguages(details.front());
                      });
}

ProductContents ProductInformationRetrieval::fetchInformation(const ProductId& productId,
                                                              const client_base::ExtrasId& extrasId,
                                                              const std::vector<std::string>& links) const
{
    return ExtrasContentsRetrieval(m_abortSignal, m_pauseSignal, m_sender).fetchInformation(productId, extrasId, links);
}

ProductContents ProductInformationRetrieval::fetchInformation(const ProductId& productId,
                                                              const client_base::ExtrasId& extrasId,
                                                              const std::vector<ExtrasDownlinkPair>& linkPairs) const
{
    return ExtrasContentsRetrieval(m_abortSignal, m_pauseSignal, m_sender)
        .fetchInformation(productId, extrasId, linkPairs);
}

std::uint64_t ProductInformationRetrieval::fetchExtraFileSize(const std::string& url, const ProductId& productId) const
{
    return ExtrasContentsRetrieval(m_abortSignal, m_pauseSignal, m_sender).fetchExtraFileSize(url, productId);
}

}  // namespace tolvan::content_system::internals
