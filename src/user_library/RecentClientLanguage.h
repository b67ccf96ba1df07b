#pragma once

#include "fundamentals/Language.h"
#include "sql_fundamentals/Entity.h"

namespace tolvan::user_library {

// The row of RecentClientLanguages for one supported client language; rows of localised library
// data name it, so they store it first (it is idempotent). Removing it drops, through the schema's
// cascades, every row cached in the language.
class RecentClientLanguage : public sql_fundamentals::Entity {
public:
    // Throws a traced error for a language the client's own interface is not offered in.
    explicit RecentClientLanguage(fundamentals::language::Language language);
    ~RecentClientLanguage() override;

    const fundamentals::language::Language& language() const { return m_language; }

    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

private:
    fundamentals::language::Language m_language;
};

}  // namespace tolvan::user_library
