/*
 * Takes a waiting window description out of the queue for a given browser, matching by the
 * browser's identifier and not by the handle object.
 */
#include "browser/internals/WindowInfoCreationQueue.h"

#include "error_handling/TracedError.h"

#include <algorithm>

namespace tolvan::browser::internals {

WindowInfoCreationQueue::RegistryEntry WindowInfoCreationQueue::popEntry(const engine::BrowserHandle& browser)
{
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const RegistryEntry& entry) {
        // An entry without a browser never matches and stays queued.
        return entry.browser && entry.browser->identifier() == browser.identifier();
    });
    if (found == m_entries.end()) {
        throw error_handling::TracedError("Requested for popup window registry for popup which doesn't exists.");
    }
    // Copied before the erase, which destroys the element.
    RegistryEntry entry = *found;
    m_entries.erase(found);
    return entry;
}

}  // namespace tolvan::browser::internals
