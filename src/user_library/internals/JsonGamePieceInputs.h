#pragma once

#include "fundamentals/Optional.h"
#include "product_management/ProductOperationError.h"
#include "sql_fundamentals/PlayTask.h"
#include "user_library/internals/AvailableFeatures.h"
#include "user_library/internals/JsonGamePieces.h"
#include "website_data/StoreLocale.h"
#include "json/Object.h"

#include <Poco/Dynamic/Var.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>

namespace tolvan::product_management {
class ProductConfiguration;
}

// The inputs of the JSON-valued pieces that carry JSON values themselves, apart from the piece
// classes so that the JSON library stays out of the pieces' header.
namespace tolvan::user_library::internals {

struct PriceGamePiece::Data {
    // As the pricing service gave it for the product.
    json::Object price;
    fundamentals::Optional<std::uint64_t> lowestPrice;
    website_data::CountryCode country;
    website_data::CurrencyCode currency;
};

struct ErrorsGamePiece::ErrorValue {
    product_management::ProductOperationError error;
    std::map<std::string, Poco::Dynamic::Var> errorData;
};

struct FeatureSettingsGamePiece::Value {
    Value() = default;
    Value(fundamentals::Optional<std::uint64_t> selectedBuildId, fundamentals::Optional<std::string> selectedBranch,
          fundamentals::Optional<std::string> branchPassword, bool playTasksEnabled, bool autoUpdateEnabled,
          bool cloudStorageEnabled, bool overlayEnabled, bool desktopShortcut,
          std::unordered_set<sql_fundamentals::PlayTask> playTasks);

    fundamentals::Optional<std::uint64_t> selectedBuildId;
    fundamentals::Optional<std::string> selectedBranch;
    fundamentals::Optional<std::string> branchPassword;
    bool playTasksEnabled = false;
    bool autoUpdateEnabled = false;
    bool cloudStorageEnabled = false;
    bool overlayEnabled = false;
    bool desktopShortcut = false;
    std::unordered_set<sql_fundamentals::PlayTask> playTasks;
};

// The object of "localizations" and "preferredLocalization": absent languages give null.
json::Object createLocalizationsObject(
    const fundamentals::Optional<std::map<fundamentals::language::Language, std::set<std::string>>>& localizations);

// The cloud-saves, overlay and backup-download flags the configuration allows; no other flags.
AvailableFeatures featuresFromProductConfiguration(const product_management::ProductConfiguration& configuration);

}  // namespace tolvan::user_library::internals
