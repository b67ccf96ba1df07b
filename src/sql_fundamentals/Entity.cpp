#include "sql_fundamentals/Entity.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <typeinfo>

namespace tolvan::sql_fundamentals {
namespace {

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

void Entity::entityChanged() const {}

std::string entityTypeName(const Entity& entity)
{
    return typeName(typeid(entity));
}

std::string typeName(const std::type_info& type)
{
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(type.name());
}

}  // namespace tolvan::sql_fundamentals
