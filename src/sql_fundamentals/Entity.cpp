/*
 * Supplies the defaults of an entity: a database operation that a class does not override ends in
 * std::logic_error naming the run-time type and the operation, while the change announcement is
 * simply empty.
 */
#include "sql_fundamentals/Entity.h"

#include "fundamentals/TypeName.h"

#include <stdexcept>
#include <typeindex>
#include <typeinfo>

namespace tolvan::sql_fundamentals {
namespace {

// Being [[noreturn]], it lets the callers that have a result type end without a return statement.
[[noreturn]] void notImplemented(const Entity& entity, const char* operation)
{
    throw std::logic_error("Entity '" + entityTypeName(entity) + "' does not implement " + operation + ".");
}

}  // namespace

Entity::~Entity() = default;

DatabaseOperationOutcome Entity::retrieve(DatabaseSession&)
{
    notImplemented(*this, "retrieve");
}

DatabaseOperationOutcome Entity::store(DatabaseSession&) const
{
    notImplemented(*this, "store");
}

void Entity::remove(DatabaseSession&) const
{
    notImplemented(*this, "remove");
}

bool Entity::exists(DatabaseSession&) const
{
    notImplemented(*this, "exists");
}

std::function<void()> Entity::changeAnnouncement() const
{
    return {};
}

std::string entityTypeName(const Entity& entity)
{
    // Entity has virtual functions, so typeid on the reference yields the derived class, not
    // Entity.
    return typeName(typeid(entity));
}

std::string typeName(const std::type_info& type)
{
    return fundamentals::typeName(std::type_index(type));
}

}  // namespace tolvan::sql_fundamentals
