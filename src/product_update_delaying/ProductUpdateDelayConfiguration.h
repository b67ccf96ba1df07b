#pragma once

#include <chrono>
#include <map>

namespace tolvan::communication {
struct ClientRemoteConfiguration;
}

namespace tolvan::product_update_delaying {

// How long an automatic update waits, by how long ago the game was last played: the entry with the
// largest time since the last play that has been reached gives the delay. An empty table means the
// built-in one. A plain value.
class ProductUpdateDelayConfiguration {
public:
    using Delays = std::map<std::chrono::hours, std::chrono::hours>;

    ProductUpdateDelayConfiguration() = default;
    explicit ProductUpdateDelayConfiguration(Delays delays);
    // The update-delay table of the remote configuration, entry by entry.
    explicit ProductUpdateDelayConfiguration(const communication::ClientRemoteConfiguration& configuration);

    const Delays& delays() const { return m_delays; }

    friend bool operator==(const ProductUpdateDelayConfiguration&, const ProductUpdateDelayConfiguration&) = default;

private:
    Delays m_delays;
};

// The table that applies while the configuration's own is empty: none within 72 hours of the last
// play, a week after that, 30 days after 30 days.
const ProductUpdateDelayConfiguration::Delays& builtInUpdateDelays();

}  // namespace tolvan::product_update_delaying
