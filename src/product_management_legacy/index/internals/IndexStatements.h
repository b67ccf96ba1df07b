#pragma once

#include "content_system/legacy/AvailableProductLanguages.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Session.h>

#include <string>
#include <string_view>
#include <vector>

// Helpers of the index readers and writers. Used on the thread that holds the index session.
namespace tolvan::product_management_legacy::index::internals {

// One transaction on the index session: begun at construction, rolled back at destruction unless
// committed, so that a failed step leaves the session ready for the next one.
class IndexTransaction {
public:
    explicit IndexTransaction(Poco::Data::Session& session);
    ~IndexTransaction();
    IndexTransaction(const IndexTransaction&) = delete;
    IndexTransaction& operator=(const IndexTransaction&) = delete;

    void commit();

private:
    Poco::Data::Session& m_session;
    bool m_open = true;
};

// The first row; a Poco data error when there is none, which the readers report as a failed
// read of the database.
Poco::Data::Row& firstIndexRow(Poco::Data::RecordSet& records, const std::string& what);

// A nullable unsigned 64-bit column (a build id); the column readers' errors otherwise.
fundamentals::Optional<unsigned long long> readNullableBuildId(Poco::Data::Row& row, const std::string& column);

// How a format kept languages: English names or codes.
using LanguageConversion = fundamentals::language::Language (*)(const std::string&);
fundamentals::language::Language languageFromCode(const std::string& code);

// The rows of the query with the texts bound in order.
Poco::Data::RecordSet runIndexQuery(Poco::Data::Session& session, const std::string& sql,
                                    const std::vector<std::string>& values);
// A product id column, refused unless it is a decimal product id.
std::string readProductIdColumn(Poco::Data::Row& row, const std::string& column, std::string_view what);
// The names and languages of a product's game ids, from the three language tables of every
// format; `key` is the name of their product column.
content_system::legacy::AvailableProductLanguages readLanguageData(Poco::Data::Session& session, const std::string& key,
                                                                   const std::string& productId,
                                                                   LanguageConversion language);

}  // namespace tolvan::product_management_legacy::index::internals
