#pragma once

#include "offline_products/ProductsInstalledExternally.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tolvan::fundamentals {
class AbortSignal;
}
namespace tolvan::product_management {
class InstalledProduct;
}

namespace tolvan::offline_products {

class MiniManifestContents;

// Searches a folder the user chose for games installed elsewhere and adds every one the client does
// not know yet as an installed, offline game, telling the caller of each through the callback.
// Lives for one scan, on the thread of the task that runs it; the abort signal must outlive it.
class OfflineGamesAdder {
public:
    using ProductAddedCallback =
        std::function<bool(const product_management::InstalledProduct&, const MiniManifestContents&)>;

    // The outcome of a scan: whether it ran to its end, and how many games it added.
    class ImportingResult {
    public:
        ImportingResult() = default;
        ImportingResult(bool success, std::uint32_t count) : m_success(success), m_count(count) {}

        static ImportingResult Success(std::uint32_t count) { return {true, count}; }
        // An aborted scan: no count, although games may have been added before.
        static ImportingResult Failure() { return {false, 0}; }

        bool isSuccess() const { return m_success; }
        std::uint32_t getCount() const { return m_count; }

    private:
        bool m_success = false;
        std::uint32_t m_count = 0;
    };

    OfflineGamesAdder(const fundamentals::AbortSignal& abortSignal, const ProductAddedCallback& callback);

    ImportingResult scanDirectory(const std::string& folder, unsigned long long userId);
    // The search: mini-manifests level by level, not below a folder holding some; each game folder
    // ("../.." of the manifests' folder) is tried once in a row.
    ImportingResult scanDirectoryRecursive(const std::string& folder, unsigned long long userId);
    // Adds the game of the folder under its lock in one session; "OK" only for a game added now.
    AddOfflineProductResult addOfflineProduct(const std::string& gameFolder, unsigned long long userId);

private:
    const fundamentals::AbortSignal& m_abortSignal;
    ProductAddedCallback m_callback;
};

}  // namespace tolvan::offline_products
