/*
 * Assembles an installed product from its index entry, mini-manifest, settings and configuration,
 * and compares two of them. The two constructors differ only in whether the configuration is
 * passed in or read from a session. That read accepts a missing configuration and clears the error
 * it caused, but keeps a failure the session held before.
 */
#include "product_management_legacy/InstalledProduct.h"

#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseOperationResult.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"

#include <utility>

namespace tolvan::product_management_legacy {

using sql_fundamentals::DatabaseOperationResult;

namespace {

product_management::ProductConfiguration storedConfigurationOrEmpty(const fundamentals::ProductId& productId,
                                                                    sql_fundamentals::DatabaseSession& session)
{
    product_management::ProductConfiguration configuration(productId);
    // A failure the caller's session already recorded stays recorded.
    const bool sessionHadFailure = session.errorType() != DatabaseOperationResult::None;
    // The manipulator makes a missing entity show up in the session's error type instead of as an
    // exception, which is why the earlier state had to be noted first.
    session >> sql_fundamentals::noThrowMissingEntity >> configuration;
    if (session.errorType() == DatabaseOperationResult::MissingEntity) {
        service_library::Logger::Warning(
            "The product {} has no stored configuration; it is loaded with an empty configuration", productId.str());
        if (!sessionHadFailure) {
            session.reset();
        }
        // Returns a fresh object instead of the one handed to the failed read.
        return product_management::ProductConfiguration(productId);
    }
    return configuration;
}

}  // namespace

InstalledProduct::InstalledProduct(index::ProductIndexEntry entry, offline_products::MiniManifestContents miniManifest,
                                   product_management::ProductSettings settings,
                                   product_management::ProductConfiguration configuration)
    : index::ProductIndexEntry(std::move(entry)), miniManifest(std::move(miniManifest)), settings(std::move(settings)),
      configuration(std::move(configuration))
{
}

InstalledProduct::InstalledProduct(index::ProductIndexEntry entry, offline_products::MiniManifestContents miniManifest,
                                   product_management::ProductSettings settings,
                                   sql_fundamentals::DatabaseSession& session)
    : index::ProductIndexEntry(std::move(entry)), miniManifest(std::move(miniManifest)), settings(std::move(settings)),
      configuration(storedConfigurationOrEmpty(productId(), session))
{
}

bool InstalledProduct::operator==(const InstalledProduct& other) const
{
    // Only two mini-manifest fields count: products whose manifests differ elsewhere still compare
    // equal. indexEntry() limits the first comparison to the base part.
    return indexEntry() == other.indexEntry() && miniManifest.productId == other.miniManifest.productId &&
           miniManifest.installationPath == other.miniManifest.installationPath && settings == other.settings &&
           configuration == other.configuration;
}

}  // namespace tolvan::product_management_legacy
