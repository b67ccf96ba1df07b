/*
 * Derives a product's screenshot folder from the name in its mini-manifest and checks whether that
 * folder is on disk. Nothing is cached, so both functions read the manifest again on each call for
 * an installed product.
 */
#include "user_library/ScreenshotLocation.h"

#include "file_system/FileAttributes.h"
#include "file_system/FileSystemErrors.h"
#include "file_system/Path.h"
#include "fundamentals/Constants.h"
#include "fundamentals/PathAlgorithms.h"
#include "offline_products/MiniManifestContents.h"
#include "product_management/InstalledProducts.h"
#include "service_library/Logger.h"

#include <exception>

namespace tolvan::user_library {

using service_library::Logger;

std::string screenshotLocation(const fundamentals::ProductId& productId)
{
    auto& installed = product_management::InstalledProducts::Instance();
    if (!installed.hasProduct(productId)) {
        return {};
    }
    // Failures to look up the product, read its manifest or build the path end in a log entry and
    // an empty result, which a caller cannot tell from a product that is not installed.
    try {
        const auto product = installed.product(productId);
        const offline_products::MiniManifestContents contents(product.installPath(), productId, false);
        // The replacement runs before the check below, so the check sees the folder name that
        // would really be used.
        const auto folderName = fundamentals::path_algorithms::replaceIllegalFilenameCharacters(contents.name, "-");
        // A name that is nothing or a step up would point at the screenshots folder itself or
        // outside it.
        if (folderName.empty() || folderName == "." || folderName == "..") {
            return {};
        }
        return fundamentals::path_algorithms::appendPath(fundamentals::constants::defaultScreenshotsPath, folderName);
    } catch (const std::exception& error) {
        Logger::Error("Failed to get screenshot location via mini-manifest. {}", error.what());
    }
    return {};
}

bool screenshotLocationExists(const fundamentals::ProductId& productId)
{
    const auto location = screenshotLocation(productId);
    if (location.empty()) {
        return false;
    }
    try {
        return file_system::fileOrDirectoryExists(file_system::Path(location));
    } catch (const file_system::PathError&) {
        // A location refused with a PathError counts as not existing; other exceptions reach the
        // caller.
        return false;
    }
}

}  // namespace tolvan::user_library
