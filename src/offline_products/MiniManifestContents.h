#pragma once

#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"

#include <map>
#include <string>
#include <utility>

namespace tolvan::offline_products {

// What the mini-manifests of an installation say of its product: id, folder, installed DLCs,
// language, title and build. A plain value. Only the record that holds an installation folder and
// nothing read from disk is made here.
class MiniManifestContents {
public:
    MiniManifestContents() = default;
    // No product data; only the folder. Reads nothing.
    explicit MiniManifestContents(std::string installationPath) : installationPath(std::move(installationPath)) {}

    fundamentals::ProductId productId;
    std::string installationPath;
    std::map<fundamentals::ProductId, std::string> dlcs;
    fundamentals::language::Language language = fundamentals::language::Language::NeutralLanguage;
    std::string name;
    fundamentals::Optional<unsigned long long> buildId;
};

}  // namespace tolvan::offline_products
