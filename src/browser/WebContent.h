#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tolvan::browser {

// The content of one browser frame.
class WebContent {
public:
    virtual ~WebContent() = default;
    virtual void clearContent() = 0;
    virtual void reload() = 0;
    virtual std::string url() const = 0;
    // Unique per frame.
    virtual std::uint64_t identifier() const = 0;
    // An owned copy that refers to the same frame.
    virtual std::unique_ptr<WebContent> clone() const = 0;
};

}  // namespace tolvan::browser
