#include "fundamentals/InMemoryKeyValueStorage.h"

#include "error_handling/TracedError.h"

#include <stdexcept>

namespace tolvan::fundamentals {

std::string InMemoryKeyValueStorage::value(const std::string& key) const
{
    try {
        return m_values.at(key);
    } catch (const std::out_of_range& error) {
        throw error_handling::TracedError("Key " + key + " does not exist.", error);
    }
}

bool InMemoryKeyValueStorage::hasValue(const std::string& key) const
{
    return m_values.contains(key);
}

void InMemoryKeyValueStorage::setValue(const std::string& key, const std::string& value)
{
    m_values.insert_or_assign(key, value);
}

void InMemoryKeyValueStorage::clearValue(const std::string& key)
{
    m_values.erase(key);
}

InMemoryKeyValueStorage::Values InMemoryKeyValueStorage::allValues() const
{
    return m_values;
}

void InMemoryKeyValueStorage::clear()
{
    m_values.clear();
}

}  // namespace tolvan::fundamentals
