#include "browser/internals/engine/ProcessMessage.h"

namespace tolvan::browser::internals::engine {

ProcessMessage::Value& ProcessMessage::at(std::size_t index)
{
    if (index >= m_arguments.size()) {
        m_arguments.resize(index + 1);
    }
    return m_arguments[index];
}

bool ProcessMessage::isInt(std::size_t index) const
{
    return index < m_arguments.size() && std::holds_alternative<std::int32_t>(m_arguments[index]);
}

bool ProcessMessage::isString(std::size_t index) const
{
    return index < m_arguments.size() && std::holds_alternative<std::string>(m_arguments[index]);
}

bool ProcessMessage::isBool(std::size_t index) const
{
    return index < m_arguments.size() && std::holds_alternative<bool>(m_arguments[index]);
}

std::int32_t ProcessMessage::getInt(std::size_t index) const
{
    return isInt(index) ? std::get<std::int32_t>(m_arguments[index]) : 0;
}

std::string ProcessMessage::getString(std::size_t index) const
{
    return isString(index) ? std::get<std::string>(m_arguments[index]) : std::string();
}

bool ProcessMessage::getBool(std::size_t index) const
{
    return isBool(index) && std::get<bool>(m_arguments[index]);
}

}  // namespace tolvan::browser::internals::engine
