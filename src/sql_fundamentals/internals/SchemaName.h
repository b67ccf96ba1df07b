#pragma once

#include <fmt/core.h>

#include <compare>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

namespace tolvan::sql_fundamentals::internals {

// The trimmed, non-empty text that every schema name type holds. Derived types check the text
// in their constructors (each with its own error) and add nothing else.
class SchemaName {
public:
    const std::string& str() const { return m_text; }

    friend bool operator==(const SchemaName&, const SchemaName&) = default;
    friend std::strong_ordering operator<=>(const SchemaName&, const SchemaName&) = default;

protected:
    explicit SchemaName(std::string trimmedText) : m_text(std::move(trimmedText)) {}

private:
    std::string m_text;
};

std::ostream& operator<<(std::ostream& stream, const SchemaName& name);

}  // namespace tolvan::sql_fundamentals::internals

// A schema name formats as its text and takes the ordinary string specifications.
template <typename Name>
requires std::is_base_of_v<tolvan::sql_fundamentals::internals::SchemaName, Name>
struct fmt::formatter<Name, char> : fmt::formatter<std::string_view, char> {
    template <typename Context>
    auto format(const Name& name, Context& context) const -> decltype(context.out())
    {
        return fmt::formatter<std::string_view, char>::format(std::string_view(name.str()), context);
    }
};
