#pragma once

#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "website_data/StoreLocale.h"

#include <functional>

namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::authentication {
class UserOnlineState;
}

namespace tolvan::data_pieces {

// The services every puller may use, shared by all pullers of a scheduler on all their threads.
// Accessors have no side effects; the functions they hand out yield the current value each time.
class DataPiecesPullerEnvironment {
public:
    using LanguageProvider = std::function<fundamentals::language::Language()>;
    using StoreLocaleProvider = std::function<fundamentals::Optional<website_data::StoreLocale>()>;

    DataPiecesPullerEnvironment() = default;
    DataPiecesPullerEnvironment(const DataPiecesPullerEnvironment&) = delete;
    DataPiecesPullerEnvironment& operator=(const DataPiecesPullerEnvironment&) = delete;
    virtual ~DataPiecesPullerEnvironment() = default;

    virtual http::AuthenticatedRequestSender& sender() = 0;
    virtual authentication::UserOnlineState& onlineState() = 0;
    virtual LanguageProvider clientLanguage() const = 0;
    // Yields an empty optional while the client has no store locale.
    virtual StoreLocaleProvider storeLocaleProvider() const = 0;
};

}  // namespace tolvan::data_pieces
