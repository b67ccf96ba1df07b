#pragma once

#include "fundamentals/Language.h"
#include "fundamentals/ProductId.h"

#include <set>
#include <string>

namespace tolvan::ui {

// A request to install a product with DLCs in a language into a folder. A plain value, copied
// into notifications.
class ProductSyncRequest {
public:
    ProductSyncRequest(const fundamentals::ProductId& productId, const std::set<fundamentals::ProductId>& dlcs,
                       const fundamentals::language::Language& language, const std::string& installDirectory,
                       bool desktopShortcut, bool autoUpdate, bool verify);

    const fundamentals::ProductId& productId() const { return m_productId; }
    const std::set<fundamentals::ProductId>& dlcs() const { return m_dlcs; }
    const fundamentals::language::Language& language() const { return m_language; }
    const std::string& installDirectory() const { return m_installDirectory; }
    bool desktopShortcut() const { return m_desktopShortcut; }
    bool autoUpdate() const { return m_autoUpdate; }
    bool verify() const { return m_verify; }

private:
    fundamentals::ProductId m_productId;
    std::set<fundamentals::ProductId> m_dlcs;
    fundamentals::language::Language m_language;
    std::string m_installDirectory;
    bool m_desktopShortcut;
    bool m_autoUpdate;
    bool m_verify;
};

}  // namespace tolvan::ui
