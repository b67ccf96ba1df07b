/*
 * Passes requests about games already on disk to the product operations and returns their answers
 * unchanged. Importing a single game goes on in the background after the call returns, and its
 * success or failure is reported through notifications.
 */
#include "client_core/ClientCore.h"

#include "client_core/ClientCoreProductOperations.h"

// The core's entries for games already on disk; the product operations do the work.
namespace TolvanClient {

void ClientCore::importSingleGame(const std::string& folderPath, const tolvan::fundamentals::ProductId& productId,
                                  const std::string& gameTitle)
{
    productOperations().importSingleGame(folderPath, productId, gameTitle);
}

bool ClientCore::addImportedOfflineProduct(const tolvan::product_management::InstalledProduct& product,
                                           const tolvan::offline_products::MiniManifestContents& contents)
{
    return productOperations().addImportedOfflineProduct(product, contents);
}

// Added means the import was requested, not that it succeeded; even a refusal arrives as a
// notification. An empty path yields NothingToAdd.
tolvan::client_application::SingleProductAdding
ClientCore::handleAddSingleProduct(const tolvan::fundamentals::ProductId& productId, const std::string& path)
{
    return productOperations().handleAddSingleProduct(productId, path);
}

std::uint64_t ClientCore::fetchBuildIdForScanAndImport(const tolvan::fundamentals::ProductId& productId)
{
    return productOperations().fetchBuildIdForScanAndImport(productId);
}

}  // namespace TolvanClient
