#pragma once

#include "content_system/BuildSelectionStrategy.h"
#include "content_system/LatestProductInfo.h"
#include "content_system/ProductContents.h"
#include "content_system/RawDependencyDepot.h"
#include "content_system/RawProductInformation.h"
#include "content_system/internals/ExtrasLinks.h"
#include "fundamentals/Language.h"
#include "fundamentals/OperatingSystem.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"

#include <cstdint>
#include <future>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::client_base {
class ExtrasId;
}

namespace tolvan::fundamentals {
class AbortSignal;
class PauseSignal;
}  // namespace tolvan::fundamentals

namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::content_system {
class RepositoryManifest;
}

namespace tolvan::content_system::internals {

// The first questions of every content operation on one product: which build, what its repository
// manifest says and which files of the base product, its DLCs and its dependencies it holds; and
// the smaller answers drawn from the same first stage. Holds references to the signals and the
// sender only; made for one call on a worker thread, where every operation blocks on its requests.
// An operation that finds the abort signal raised gives its empty result.
class ProductInformationRetrieval {
public:
    using ContentsAndDependencyDepots = std::pair<ProductContents, std::map<std::string, RawDependencyDepot>>;

    // A signal not given is the process-wide one that is never raised.
    explicit ProductInformationRetrieval(http::AuthenticatedRequestSender& sender);
    ProductInformationRetrieval(const fundamentals::AbortSignal& abortSignal,
                                const fundamentals::PauseSignal& pauseSignal, http::AuthenticatedRequestSender& sender);
    ProductInformationRetrieval(const fundamentals::PauseSignal& pauseSignal, http::AuthenticatedRequestSender& sender);
    ProductInformationRetrieval(const fundamentals::AbortSignal& abortSignal, http::AuthenticatedRequestSender& sender);

    // The files of the selected build for the language. A generation-2 manifest whose hash the
    // repository manifest holds is not fetched again; another one replaces it there. Generation-1
    // duplicates are removed; duplicates that remain throw ProductContentsConsistencyError.
    fundamentals::Optional<ContentsAndDependencyDepots>
    fetchInformation(const fundamentals::ProductId& productId, BuildSelectionStrategy strategy,
                     const fundamentals::language::Language& language, RepositoryManifest& repositoryManifest,
                     const fundamentals::Optional<std::uint64_t>& buildId,
                     const fundamentals::Optional<std::string>& branch,
                     const fundamentals::Optional<std::string>& branchPassword,
                     const fundamentals::Optional<fundamentals::platform::OperatingSystem>& operatingSystem,
                     const fundamentals::Optional<fundamentals::platform::OsBitness>& osBitness) const;

    // Names, languages, DLCs and the disable-sync mark of the selected build.
    LatestProductInfo latestProductInfo(const fundamentals::ProductId& productId, BuildSelectionStrategy strategy,
                                        const fundamentals::Optional<std::string>& branch,
                                        const fundamentals::Optional<std::string>& branchPassword,
                                        const fundamentals::Optional<std::uint64_t>& buildId,
                                        RepositoryManifest& repositoryManifest) const;

    // Installed and download size per language of the build an installation would select; the
    // neutral language with nothing when no depot counts.
    SizeEstimatePerLanguage estimateInstallationSizesPerLanguage(
        const fundamentals::ProductId& productId, const std::set<fundamentals::ProductId>& dlcs,
        const fundamentals::Optional<std::string>& branch, const fundamentals::Optional<std::string>& branchPassword,
        const fundamentals::Optional<std::uint64_t>& buildId, RepositoryManifest& repositoryManifest) const;

    // The build id and install folder an installation would select, whatever the caller's job.
    std::pair<std::uint64_t, std::string>
    fetchBuildIdAndInstallDirForInstallation(const fundamentals::ProductId& productId,
                                             const fundamentals::Optional<std::string>& branch,
                                             const fundamentals::Optional<std::string>& branchPassword,
                                             const fundamentals::Optional<std::uint64_t>& buildId) const;

    // The extras of a product, which have no builds: see ExtrasContentsRetrieval.
    ProductContents fetchInformation(const fundamentals::ProductId& productId, const client_base::ExtrasId& extrasId,
                                     const std::vector<std::string>& links) const;
    ProductContents fetchInformation(const fundamentals::ProductId& productId, const client_base::ExtrasId& extrasId,
                                     const std::vector<ExtrasDownlinkPair>& linkPairs) const;
    std::uint64_t fetchExtraFileSize(const std::string& url, const fundamentals::ProductId& productId) const;

private:
    const fundamentals::AbortSignal& m_abortSignal;
    const fundamentals::PauseSignal& m_pauseSignal;
    http::AuthenticatedRequestSender& m_sender;
};

// The builds list, the selected build and its repository manifest with its depots. Throws
// BuildSelectionError for a product the service does not know (UnknownManifest) and for a missing
// or empty builds list (FetchFailed), and ManifestParsingError for an unknown generation.
RawProductInformation fetchRawProductInformation(
    const fundamentals::ProductId& productId, BuildSelectionStrategy strategy,
    const fundamentals::Optional<std::string>& branch, const fundamentals::Optional<std::string>& branchPassword,
    const fundamentals::Optional<std::uint64_t>& buildId, const fundamentals::AbortSignal& abortSignal,
    http::AuthenticatedRequestSender& sender, RepositoryManifest& repositoryManifest);

// The languages the store offers the product in, by name, looked up on a thread of its own; empty
// when the store gave no details.
std::future<fundamentals::Optional<std::map<std::string, fundamentals::language::Language>>>
retrieveProductLanguages(http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                         const fundamentals::ProductId& productId, const fundamentals::language::Language& language);

}  // namespace tolvan::content_system::internals
