#pragma once

#include "fundamentals/Language.h"
#include "fundamentals/ProductId.h"

#include <set>
#include <string>

namespace tolvan::ui {

// A request to install a product with the DLCs chosen with it, in a language, into a folder; a
// repair request of a product that is not installed installs into the folder's parent. A plain
// value, copied into notifications and queued UI events.
class ProductSyncRequest {
public:
    ProductSyncRequest(const fundamentals::ProductId& productId, const std::set<fundamentals::ProductId>& dlcIds,
                       const fundamentals::language::Language& language, const std::string& installationPath,
                       bool desktopShortcut, bool autoUpdate, bool repairRequested);

    const fundamentals::ProductId& productId() const { return m_productId; }
    const std::set<fundamentals::ProductId>& dlcIds() const { return m_dlcIds; }
    const fundamentals::language::Language& language() const { return m_language; }
    const std::string& installationPath() const { return m_installationPath; }
    bool desktopShortcut() const { return m_desktopShortcut; }
    bool autoUpdate() const { return m_autoUpdate; }
    bool repairRequested() const { return m_repairRequested; }

private:
    fundamentals::ProductId m_productId;
    std::set<fundamentals::ProductId> m_dlcIds;
    fundamentals::language::Language m_language;
    std::string m_installationPath;
    bool m_desktopShortcut;
    bool m_autoUpdate;
    bool m_repairRequested;
};

}  // namespace tolvan::ui
