#pragma once

#include "sql_fundamentals/DatabaseOperationResult.h"

#include <functional>
#include <string>
#include <typeinfo>

namespace tolvan::sql_fundamentals {

class DatabaseSession;

// The base of every class that is one row (or one group of rows) of a table. Entities are moved
// through a DatabaseSession with its stream operators (DatabaseStream.h), which take the write
// lock, retry a locked database and turn failed results into errors. The operations a class does
// not override throw std::logic_error.
class Entity {
public:
    virtual ~Entity();

    // Fills the entity; a success is `Retrieved`, a failure comes with its message.
    virtual DatabaseOperationOutcome retrieve(DatabaseSession& session);
    virtual DatabaseOperationOutcome store(DatabaseSession& session) const;
    // Deletes the entity; failures are thrown.
    virtual void remove(DatabaseSession& session) const;
    virtual bool exists(DatabaseSession& session) const;
    // What tells the rest of the client that the entity was modified in the database; the session
    // runs it once the change is committed (DatabaseSession::announceChange). It copies what it
    // needs: it may run after the entity is gone. Empty when nobody is told.
    virtual std::function<void()> changeAnnouncement() const;

protected:
    Entity() = default;
    Entity(const Entity&) = default;
    Entity(Entity&&) = default;
    Entity& operator=(const Entity&) = default;
    Entity& operator=(Entity&&) = default;
};

// The run-time type name of an entity or a type, as messages and timer names show it.
std::string entityTypeName(const Entity& entity);
std::string typeName(const std::type_info& type);

}  // namespace tolvan::sql_fundamentals
