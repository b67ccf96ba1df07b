#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "product_management/ProductBuildIdentification.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductSettings.h"
#include "sql_fundamentals/Entity.h"
#include "sql_fundamentals/EntityTrait.h"

#include <fmt/core.h>

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>

namespace Poco::Data {
class Row;
}

namespace tolvan::product_management {

class ProductModificationTarget;

// One installed base game: its build, language, branch and DLCs, its folder, installation id and
// date, the user's settings and the remote configuration. Kept in tables InstalledProducts,
// InstalledBaseProducts and ImportedLatestBuildIds (its parts in their own tables), and read and
// written only through the installed-products set. A value used by one thread at a time.
class InstalledProduct : public sql_fundamentals::Entity {
public:
    using InstallationDate = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

    // The latest content-system generation a record can have.
    static constexpr unsigned char latestGeneration = 2;

    // An empty record of the product, to be filled by retrieve: default settings and an empty
    // configuration, no path, id or date. Nothing is validated.
    explicit InstalledProduct(const fundamentals::ProductId& productId);
    // The validating constructors: a generation above the latest, an empty path, or settings or a
    // configuration of another product throw TracedError.
    InstalledProduct(ProductBuildIdentification buildIdentification, unsigned char generation, std::string installPath,
                     ProductSettings settings, ProductConfiguration configuration,
                     fundamentals::Optional<InstallationDate> installationDate);
    InstalledProduct(ProductBuildIdentification buildIdentification, unsigned char generation, std::string installPath,
                     ProductSettings settings, ProductConfiguration configuration, unsigned long long installationId,
                     fundamentals::Optional<InstallationDate> installationDate);
    InstalledProduct(const InstalledProduct& other);
    InstalledProduct(InstalledProduct&& other) noexcept;
    InstalledProduct& operator=(const InstalledProduct& other);
    InstalledProduct& operator=(InstalledProduct&& other) noexcept;
    ~InstalledProduct() override;

    const fundamentals::ProductId& productId() const { return buildIdentification.productId; }
    unsigned long long installationId() const { return m_installationId; }
    const fundamentals::Optional<InstallationDate>& installationDate() const { return m_installationDate; }
    const std::string& installPath() const { return m_installPath; }
    unsigned char generation() const { return m_generation; }
    // Throws TracedError for a generation above the latest.
    void setGeneration(const unsigned char& generation);
    void setInstallationDate(fundamentals::Optional<InstallationDate> installationDate);

    // Takes over the path, build, DLCs, language and branch of a finished update's target; pins the
    // selected build unless the game follows the newest build (its own and the global setting on).
    void updatedTo(const ProductModificationTarget& target, bool autoUpdateGames);
    // Describes an installation put in this one's place outside the client: everything but the
    // installation id is taken over, and the installation date becomes now.
    void overwrittenByExternalInstallation(const InstalledProduct& other);

    bool operator==(const InstalledProduct& other) const;
    bool operator!=(const InstalledProduct& other) const { return !(*this == other); }

    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    // Inserts (drawing a fresh installation id, set on this record) or updates the rows and the
    // parts, all or nothing.
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    // Deletes the product's and its DLCs' rows; throws TracedError when there are none.
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;
    // Announces the changed product.
    std::function<void()> changeAnnouncement() const override;

    ProductBuildIdentification buildIdentification;
    ProductSettings settings;
    ProductConfiguration configuration;

private:
    void validate() const;
    sql_fundamentals::DatabaseOperationOutcome insert(sql_fundamentals::DatabaseSession& session) const;
    sql_fundamentals::DatabaseOperationOutcome update(sql_fundamentals::DatabaseSession& session) const;
    void insertDlcs(sql_fundamentals::DatabaseSession& session) const;

    mutable unsigned long long m_installationId = 0;
    unsigned char m_generation = 0;
    std::string m_installPath;
    fundamentals::Optional<InstallationDate> m_installationDate;
};

// "Product build=({}), Content System generation={}, installation path='{}', settings=({}),
// configuration=({}), installation ID={}, installation date={}"; never the branch password.
std::string toText(const InstalledProduct& product);
std::ostream& operator<<(std::ostream& stream, const InstalledProduct& product);

}  // namespace tolvan::product_management

template <>
struct tolvan::sql_fundamentals::EntityTrait<tolvan::product_management::InstalledProduct> {
    static const std::string& allEntriesSql();
    // Throws for a row that does not make a valid record (see the validating constructor).
    static tolvan::product_management::InstalledProduct toEntity(Poco::Data::Row& row, DatabaseSession& session);
};

template <>
struct fmt::formatter<tolvan::product_management::InstalledProduct> {
    constexpr fmt::format_parse_context::iterator parse(fmt::format_parse_context& context) { return context.begin(); }
    fmt::format_context::iterator format(const tolvan::product_management::InstalledProduct& product,
                                         fmt::format_context& context) const;
};
