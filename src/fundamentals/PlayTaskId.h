#pragma once

#include "error_handling/TracedError.h"

#include <cstdint>

namespace tolvan::fundamentals {

// The id of a play task of a game: an unsigned 32-bit number that is never 0.
class PlayTaskId {
public:
    // Throws TracedError for 0.
    explicit PlayTaskId(std::uint32_t id) : m_id(id)
    {
        if (m_id == 0) {
            throw error_handling::TracedError("A play task id cannot be 0.");
        }
    }

    [[nodiscard]] std::uint32_t value() const { return m_id; }

    friend bool operator==(const PlayTaskId&, const PlayTaskId&) = default;

private:
    std::uint32_t m_id;
};

}  // namespace tolvan::fundamentals
