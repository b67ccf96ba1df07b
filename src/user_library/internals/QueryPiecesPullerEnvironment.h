/*
 * Hands query-piece pullers the services they work with, two as references and three as callbacks.
 * The interface adds the user id callback to the common puller environment; the class keeps what
 * its constructor received and returns it as it is.
 */
#pragma once

#include "data_pieces/DataPiecesPullerEnvironment.h"
#include "user_library/internals/NonEmptyFunction.h"

#include <functional>
#include <utility>

namespace tolvan::user_library::internals {

// What the query-piece pullers may use besides the common services.
class QueryPiecesPullerEnvironmentInterface : public data_pieces::DataPiecesPullerEnvironment {
public:
    using UserIdProvider = std::function<unsigned long long()>;

    // Gives a callback rather than an id, so the id is determined when a puller calls it, not when
    // the environment is built.
    virtual UserIdProvider userIdProvider() = 0;
};

// The query-piece scheduler's services for its pullers; unchanged after construction, so any
// thread may read it.
class QueryPiecesPullerEnvironment : public QueryPiecesPullerEnvironmentInterface {
public:
    // The language and locale callbacks are unwrapped from NonEmptyFunction; the user id callback
    // is a plain std::function, so the caller has to see that it is set.
    QueryPiecesPullerEnvironment(
        http::AuthenticatedRequestSender& sender, authentication::UserOnlineState& onlineState,
        UserIdProvider userIdProvider, NonEmptyFunction<fundamentals::language::Language()> clientLanguage,
        NonEmptyFunction<fundamentals::Optional<website_data::StoreLocale>()> storeLocaleProvider)
        : m_sender(sender), m_onlineState(onlineState), m_userIdProvider(std::move(userIdProvider)),
          m_clientLanguage(clientLanguage.function()), m_storeLocaleProvider(storeLocaleProvider.function())
    {
    }

    http::AuthenticatedRequestSender& sender() override { return m_sender; }
    authentication::UserOnlineState& onlineState() override { return m_onlineState; }
    LanguageProvider clientLanguage() const override { return m_clientLanguage; }
    StoreLocaleProvider storeLocaleProvider() const override { return m_storeLocaleProvider; }
    UserIdProvider userIdProvider() override { return m_userIdProvider; }

private:
    // Held by reference and not owned: both objects must outlive this environment.
    http::AuthenticatedRequestSender& m_sender;
    authentication::UserOnlineState& m_onlineState;
    UserIdProvider m_userIdProvider;
    LanguageProvider m_clientLanguage;
    StoreLocaleProvider m_storeLocaleProvider;
};

}  // namespace tolvan::user_library::internals
