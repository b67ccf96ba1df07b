#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tolvan::browser::internals::engine {

// The client's part of one page, made when the page is created and kept for its life: the script
// every new document of the page runs before its own, built anew before each main-frame
// navigation, and the page's focus changes. The page's thread only.
class PageDelegate {
public:
    virtual ~PageDelegate() = default;
    virtual std::string documentStartScript() const = 0;
    // The value the client is told when the focus went onto or off an editable element; nothing
    // when that did not change.
    virtual std::optional<bool> OnFocusedNodeChanged(bool editable) = 0;
};

// Makes the delegate of a new page of the client.
using PageDelegateFactory = std::function<std::shared_ptr<PageDelegate>()>;

}  // namespace tolvan::browser::internals::engine
