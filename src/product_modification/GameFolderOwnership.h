#pragma once

#include "error_handling/TracedError.h"

#include <string>
#include <string_view>

namespace tolvan::file_system {
struct DeletionProgress;
}

namespace tolvan::fundamentals {
class ProductId;
}

// Which game folders are the client's own, and the one removal of a game's folder.
//
// An install marks the folder it makes: a file of the mark inside the folder (the install's
// identity and the product) and the game's record of the mark in its support folder (the same
// identity and what the kernel says of the folder: its device and inode). A folder is proven the
// client's own only when both agree on the open folder itself: a copy of it (another inode), a
// folder made in its place (no mark, or another inode), a link (never followed) or a folder whose
// inode the system gave again after the first went (no mark of that identity) are not. A folder
// moved by the client keeps its mark (the record follows its new inode).
//
// Every removal of a game's folder goes through removeOwnGameFolder, whoever asks for it (the
// uninstall, the roll-back of an aborted install, a failed install's clean-up):
//
// | what is at the folder's path                                    | outcome                          |
// | --------------------------------------------------------------- | -------------------------------- |
// | nothing                                                         | Gone: nothing to remove          |
// | a link (to the folder installed or anything), a file            | Left: nothing removed, told      |
// | a folder, and the game's support folder holds no record of a    | Left: nothing removed, told      |
// |   mark (a folder added from elsewhere or named by the user, or   |                                  |
// |   one an older version of the client installed before it marked)|                                  |
// | a folder whose device or inode is not the recorded one (a copy, | Left: nothing removed, told      |
// |   a folder of the user's of the same name, one made in its place)|                                  |
// | the recorded device and inode, and no mark file of the recorded | Left: nothing removed, told      |
// |   identity and product inside                                   |                                  |
// | the folder proven, for a clean-up that removes only an empty    | KeptContents: nothing removed    |
// |   folder, and it holds anything but the mark                    |   (what it holds stays for later)|
// | the folder proven                                               | Removed (Incomplete when entries |
// |                                                                 |   could not go: the rest goes)   |
// | the folder proven, holding a volume mounted in it (a disk, a    | Incomplete, told: those stay with|
// |   bind mount of the user's) or another install's marked folder  |   what they hold, the rest goes  |
// |   (a game installed into it, a copy of a game folder put there) |                                  |
// | anything else (a record or mark that cannot be read)            | Left: nothing removed, told      |
//
// Older records are read as they are: a game installed before folders were marked has no record
// of a mark, so its uninstall leaves its folder on the disk (and says so) rather than remove a
// folder it cannot prove it made. Functions run on the caller's thread and hold no state; the
// caller holds the game (its files' hold and its product lock).
namespace tolvan::product_modification {

// The name of the mark file inside a game folder the client made.
inline constexpr std::string_view gameFolderMarkName = ".tolvan-install";

enum class GameFolderMarking {
    Marked,      // the folder was made, or was empty, and is marked now
    AlreadyOwn,  // it carried the client's mark already (a resumed install)
    NotMarked,   // it holds what the client did not put there, or could not be marked: it stays unmarked
};

// Marks `folder` as the install's own, when the install made it (`made`) or it is empty; a folder
// already proven stays as it is. `productSupportFolder` is the game's support folder (made when
// missing). A folder that cannot be marked (a mark or record that cannot be written) stays
// unmarked, logged: the install goes on, and no removal of the client's removes that folder.
GameFolderMarking markGameFolderAsOwn(const fundamentals::ProductId& productId, const std::string& folder,
                                      const std::string& productSupportFolder, bool made);

// Whether `folder` is proven the client's own install of the product (the table above).
bool isOwnGameFolder(const fundamentals::ProductId& productId, const std::string& folder,
                     const std::string& productSupportFolder);

// After the client moved its own folder from `from` to `to`, the record follows the folder's
// inode (a move to another volume copies it); a folder that was not proven before stays unproven.
void followOwnGameFolderMove(const fundamentals::ProductId& productId, bool wasOwn, const std::string& to,
                             const std::string& productSupportFolder);

enum class GameFolderExtent {
    Whole,      // the folder with everything in it
    OnlyEmpty,  // the folder only when it holds nothing but the mark
};

struct GameFolderRemoval {
    enum class Kind { Removed, Gone, Left, KeptContents, Incomplete };
    Kind kind = Kind::Left;
    // For Left: why the folder was left, as the user reads it ("it is another folder than …");
    // for Incomplete: why some of it stays.
    std::string reason;

    bool removedNothing() const { return kind == Kind::Left || kind == Kind::KeptContents; }
    // Whether the user is told of a folder that stays on the disk (with `reason`).
    bool leftOnTheDisk() const { return kind == Kind::Left || kind == Kind::Incomplete; }
};

// Removes the game's folder only once it is proven the client's own (the table above). Logs what
// it did and, for a folder left, which and why; never throws for the folder's sake.
// `progress`, where given, hears how many entries are gone as the removal goes.
GameFolderRemoval removeOwnGameFolder(const fundamentals::ProductId& productId, const std::string& folder,
                                      const std::string& productSupportFolder, GameFolderExtent extent,
                                      const file_system::DeletionProgress* progress = nullptr);

// Removes the entry `name` (one step: a folder of what an install left, such as its
// redistributables) of the game's folder, only once the folder is proven the client's own; the
// folder proven is the one the entry is removed from. A folder not proven keeps the entry, logged.
// True when the entry is gone.
bool removeFromOwnGameFolder(const fundamentals::ProductId& productId, const std::string& folder,
                             const std::string& productSupportFolder, const std::string& name);

// An update or repair whose game folder is gone (moved or removed by the user): it writes nothing,
// and never makes the folder again. The message is the user's line.
class GameFolderGoneError : public error_handling::TracedError {
public:
    explicit GameFolderGoneError(const std::string& folder);
};

// Whether a folder (not a link to one) is at the path.
bool gameFolderExists(const std::string& folder);

// "its folder '<folder>' was left on the disk: <reason>": the words told to the user.
std::string leftGameFolderText(const std::string& folder, const GameFolderRemoval& removal);

}  // namespace tolvan::product_modification
