#pragma once

#include "sql_fundamentals/Entity.h"
#include "sql_fundamentals/EntityTrait.h"

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace Poco::Data {
class Row;
}

namespace tolvan::sql_fundamentals {

class DatabaseSession;

namespace internals {

void forEachEntryRow(DatabaseSession& session, const std::string& type, const std::string& sql,
                     const std::function<void(Poco::Data::Row&)>& onRow);
void deleteAllEntryRows(DatabaseSession& session, const std::string& type, const std::string& sql);

}  // namespace internals

// Every stored T, in the order of EntityTrait<T>::allEntriesSql(). Errors propagate; no lock, no retry.
template <typename T>
std::vector<T> allEntries(DatabaseSession& session)
{
    std::vector<T> entries;
    internals::forEachEntryRow(
        session, typeName(typeid(T)), EntityTrait<T>::allEntriesSql(),
        [&entries, &session](Poco::Data::Row& row) { entries.push_back(EntityTrait<T>::toEntity(row, session)); });
    return entries;
}

// Deletes every stored T under the session's write lock.
template <typename T>
void deleteAllEntries(DatabaseSession& session)
{
    internals::deleteAllEntryRows(session, typeName(typeid(T)), EntityTrait<T>::deleteAllEntriesSql());
}

// Whether the entity is stored; a locked database is retried, any other database failure is
// logged and answers false.
bool hasEntry(DatabaseSession& session, const Entity& entity);

// Retrieves the entity when it is stored and answers whether it was. A missing entity is no
// failure left on the session for its end to name: this is the one way to read a row that may be
// absent without testing and consuming the session after it. Any other failure throws as a
// retrieve does; a failure the session holds from before stays for its caller.
bool retrieveIfStored(DatabaseSession& session, Entity& entity);

// Removes the entity under the session's write lock, then announces the change
// (DatabaseSession::announceChange).
void deleteEntry(DatabaseSession& session, const Entity& entity);

}  // namespace tolvan::sql_fundamentals
