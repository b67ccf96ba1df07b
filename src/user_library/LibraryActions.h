#pragma once

#include "communication/Action.h"
#include "fundamentals/GameReleaseKey.h"

#include <memory>

namespace tolvan::user_library {

// The user asked, in the pages, to add the release to the library. Published by the pages' games
// command handler, handled by the games request scheduler. A plain value.
class AddToLibraryAction final : public communication::Action {
public:
    explicit AddToLibraryAction(fundamentals::GameReleaseKey key);

    const fundamentals::GameReleaseKey& key() const { return m_key; }
    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    fundamentals::GameReleaseKey m_key;
};

// The user asked, in the pages, to remove the release from the library; its platform is the key's.
class RemoveFromLibraryAction final : public communication::GameAction {
public:
    explicit RemoveFromLibraryAction(fundamentals::GameReleaseKey key);

    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;
};

}  // namespace tolvan::user_library
