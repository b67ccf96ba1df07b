#pragma once

#include "fundamentals/EnumTraits.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "product_management/InstalledProduct.h"
#include "product_modification/ProductState.h"

#include <fmt/core.h>

#include <cstdint>
#include <iosfwd>
#include <string>

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::offline_products {

class MiniManifestContents;

// The outcome of checking, and of storing, a game found on disk.
enum class AddOfflineProductResult : std::int32_t {
    OK = 0,
    NoProductAtPath = 1,
    ProductAlreadyAdded = 2,
    OverwriteOldProduct = 3,
    UnknownError = 4,
    // Something of the product is under way (its install, update, uninstall, or a check of it):
    // nothing is written.
    ProductBusy = 5,
};

}  // namespace tolvan::offline_products

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::offline_products::AddOfflineProductResult>
    : ValueNameTable<tolvan::offline_products::AddOfflineProductResult> {
    using E = tolvan::offline_products::AddOfflineProductResult;
    static constexpr std::string_view typeName = "AddOfflineProductResult";
    static constexpr ValueName<E> valueNames[] = {{E::OK, "OK"},
                                                  {E::NoProductAtPath, "NoProductAtPath"},
                                                  {E::ProductAlreadyAdded, "ProductAlreadyAdded"},
                                                  {E::OverwriteOldProduct, "OverwriteOldProduct"},
                                                  {E::UnknownError, "UnknownError"},
                                                  {E::ProductBusy, "ProductBusy"}};
};

}  // namespace tolvan::fundamentals::enum_traits

// "{}" writes the number: the results are logged as numbers, their names come from
// AddOfflineProductResultToString.
template <>
struct fmt::formatter<tolvan::offline_products::AddOfflineProductResult> : fmt::formatter<int> {
    fmt::format_context::iterator format(const tolvan::offline_products::AddOfflineProductResult& value,
                                         fmt::format_context& context) const
    {
        return fmt::formatter<int>::format(static_cast<int>(value), context);
    }
};

namespace tolvan::offline_products {

// The value name; std::logic_error "unknown AddOfflineProductResult" for a number outside the table.
std::string AddOfflineProductResultToString(AddOfflineProductResult result);
// Writes the number.
std::ostream& operator<<(std::ostream& stream, const AddOfflineProductResult& result);

// What a check of a game found on disk decided, with the record and state to store for it.
class ProductInstalledExternally {
public:
    ProductInstalledExternally(AddOfflineProductResult status, product_management::InstalledProduct newProduct,
                               fundamentals::Optional<product_modification::ProductState> productState);
    ProductInstalledExternally(AddOfflineProductResult status, product_management::InstalledProduct newProduct);

    AddOfflineProductResult status() const { return m_status; }
    const product_management::InstalledProduct& newProduct() const { return m_newProduct; }
    const fundamentals::Optional<product_modification::ProductState>& productState() const { return m_productState; }

private:
    AddOfflineProductResult m_status;
    product_management::InstalledProduct m_newProduct;
    fundamentals::Optional<product_modification::ProductState> m_productState;
};

// The state of a game added from disk: offline and unplayable, nothing running.
product_modification::ProductState createOfflineProductState(const MiniManifestContents& contents);
// The installed-product record of a game found on disk, with the contents' build; reads settings
// and configuration through the session and writes nothing.
product_management::InstalledProduct createOfflineProduct(const MiniManifestContents& contents,
                                                          sql_fundamentals::DatabaseSession& session);

// Loads the folder's contents (cached) into `contents` and tells whether the product is new, known
// at this folder or known at another one; "NoProductAtPath" when no usable mini-manifest is there.
ProductInstalledExternally checkIfCanAddProductInstalledExternally(const fundamentals::ProductId& productId,
                                                                   const std::string& path,
                                                                   MiniManifestContents& contents,
                                                                   sql_fundamentals::DatabaseSession& session);
// The check, then a new product stored as installed, under the product's lock in sessions of their
// own; "UnknownError" when storing failed. A product known already ("ProductAlreadyAdded" at the
// same folder, "OverwriteOldProduct" at another) keeps its record: the folder it is installed in
// stays the one its uninstall removes, and a second copy is not taken for it.
AddOfflineProductResult addProductInstalledExternally(const fundamentals::ProductId& productId, const std::string& path,
                                                      MiniManifestContents& contents,
                                                      sql_fundamentals::DatabaseSession& session);
// What a product known at `knownFolder` is to a report that names `folder`: "ProductAlreadyAdded"
// for the same folder, "OverwriteOldProduct" for another.
AddOfflineProductResult knownProductResult(const std::string& folder, const std::string& knownFolder);
// Registers the product of the contents to be installed (latest build) into its folder.
AddOfflineProductResult addProductToInstall(const MiniManifestContents& contents,
                                            const fundamentals::Optional<std::string>& branch,
                                            const fundamentals::Optional<std::string>& branchPassword,
                                            sql_fundamentals::DatabaseSession& session);

}  // namespace tolvan::offline_products
