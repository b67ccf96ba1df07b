#pragma once

#include "content_system/ContentPaths.h"
#include "fundamentals/ProductId.h"
#include "preferences/Preferences.h"
#include "product_modification/GameFolderOwnership.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace TolvanClient::core_test {

// Marks an existing folder as the one the client's install of the product made, as that install
// does (a folder not there is left so): only such a folder is ever removed by the client. A test
// that records a game the client installed marks its folder; one that records a folder of the
// user's does not.
inline void markInstalledByTheClient(const std::string& id, const std::filesystem::path& folder)
{
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        return;
    }
    tolvan::product_modification::markGameFolderAsOwn(
        tolvan::fundamentals::ProductId(id), folder.string(),
        tolvan::content_system::supportPrefix(tolvan::preferences::Preferences::Instance().supportPath(),
                                              tolvan::fundamentals::ProductId(id)),
        true);
}

}  // namespace TolvanClient::core_test
