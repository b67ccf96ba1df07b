#pragma once

#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/SimpleClock.h"
#include "offline_products/ProductsInstalledExternally.h"

#include <chrono>
#include <string>

namespace tolvan::fundamentals {
class AbortSignal;
}
namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::sql_fundamentals {
class DatabaseSession;
}
namespace tolvan::website_data_legacy {
struct ProductDetails;
}

namespace tolvan::offline_products {

class MiniManifestContents;

// Imports one named game from a folder the user points at: by its mini-manifests when it has
// usable ones, otherwise by finding enough files of the product's current build there. The caller
// stores the outcome. The sender and the signal must outlive the object.
class ProductImportation {
public:
    ProductImportation(http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abortSignal);

    // "OK" or "NoProductAtPath"; the content system's errors and TracedError for a folder holding
    // another product pass. Writes the file-name path's rows through the caller's session.
    ProductInstalledExternally singleProduct(const std::string& folder, const fundamentals::ProductId& productId,
                                             const fundamentals::language::Language& language, const std::string& title,
                                             MiniManifestContents& contents,
                                             sql_fundamentals::DatabaseSession& session) const;

private:
    const fundamentals::AbortSignal& m_abortSignal;
    http::AuthenticatedRequestSender& m_sender;
};

// The file-name check of a single import: reads no file, only tests whether files of the current
// build's listing exist in the folder.
class SingleProductImport {
public:
    static constexpr unsigned requiredExistingFiles = 5;
    static constexpr std::chrono::nanoseconds checkTimeLimit{60'000'000'000};

    SingleProductImport(http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                        const fundamentals::SimpleClock<std::chrono::steady_clock>& clock);
    SingleProductImport(http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abortSignal);

    // True when five listed files exist and no abort came; `buildId` then holds the listing's build.
    // TracedError when the check runs for 60 s or the file system fails it.
    bool verifyLocation(const std::string& folder, const fundamentals::ProductId& productId,
                        const fundamentals::language::Language& language,
                        fundamentals::Optional<unsigned long long>& buildId) const;

private:
    const fundamentals::AbortSignal& m_abortSignal;
    http::AuthenticatedRequestSender& m_sender;
    const fundamentals::SimpleClock<std::chrono::steady_clock>& m_clock;
};

// Takes over a product changed outside the client (patched, or a DLC installed beside it): it
// becomes offline, its installed files are forgotten, and build, language and DLCs come from its
// reloaded mini-manifests. False (after an error line) when it could not be done.
bool processProductExternallyChanged(const fundamentals::ProductId& productId,
                                     const fundamentals::Optional<fundamentals::ProductId>& dlcId);
bool processGamePatchedExternallyCommand(const fundamentals::ProductId& productId);
bool processDlcInstalledCommand(const fundamentals::ProductId& productId, const fundamentals::ProductId& dlcId);

// Store details made up for a game the store data does not describe: its title, a macOS game.
website_data_legacy::ProductDetails
synthesiseProductDetailsForOfflineProduct(const product_management::InstalledProduct& product,
                                          const fundamentals::language::Language& language,
                                          const MiniManifestContents& contents);

}  // namespace tolvan::offline_products
