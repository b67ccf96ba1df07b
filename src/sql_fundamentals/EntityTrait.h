#pragma once

namespace tolvan::sql_fundamentals {

// The per-type hooks of the generic entry operations (EntryOperations.h). There is no general
// definition: an entity type that takes part specialises it beside its own class, with the static
// members it needs:
//   static const std::string& allEntriesSql();            one SELECT of every row
//   static T toEntity(Poco::Data::Row& row, DatabaseSession& session);
//   static const std::string& deleteAllEntriesSql();      one statement deleting every row
template <typename T>
struct EntityTrait;

}  // namespace tolvan::sql_fundamentals
