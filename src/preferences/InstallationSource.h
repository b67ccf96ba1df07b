#pragma once

#include <fmt/core.h>

#include <compare>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace tolvan::preferences {

// Where the client was installed from: the maker's own store ("qov"), a streaming service
// ("amazonLuna") or any other text the installer gave. Defaults of some settings depend on it.
// Ordered and compared by its text, byte by byte. A plain value.
class InstallationSource {
public:
    explicit InstallationSource(std::string text) : m_text(std::move(text)) {}

    const std::string& str() const { return m_text; }

    friend bool operator==(const InstallationSource&, const InstallationSource&) = default;
    friend auto operator<=>(const InstallationSource&, const InstallationSource&) = default;

private:
    std::string m_text;
};

std::ostream& operator<<(std::ostream& stream, const InstallationSource& source);

// One object each for the whole program. An object built while the program loads must not use
// them: Clang initialises inline variables of different files in no fixed order.
inline const InstallationSource qovSource{"qov"};
inline const InstallationSource amazonLunaSource{"amazonLuna"};

}  // namespace tolvan::preferences

// The text, with the standard string specification.
template <>
struct fmt::formatter<tolvan::preferences::InstallationSource> : fmt::formatter<std::string_view> {
    template <typename Context>
    auto format(const tolvan::preferences::InstallationSource& source, Context& context) const
    {
        return fmt::formatter<std::string_view>::format(source.str(), context);
    }
};
