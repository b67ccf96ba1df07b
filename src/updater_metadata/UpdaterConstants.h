#pragma once

#include <string>
#include <string_view>

namespace tolvan::security {
class RsaPublicKey;
}

// What the client and its updater agree on: the names of the updatable components, the folders of
// the state file and of a prefetched updater, and the key that signs updaters.
namespace tolvan::updater_metadata {

inline constexpr std::string_view ComponentName_Client = "desktop-tolvan-client";
inline constexpr std::string_view ComponentName_Updater = "desktop-tolvan-updater";
inline constexpr std::string_view ComponentName_Peer = "desktop-tolvan-peer";
inline constexpr std::string_view ComponentName_CommService = "desktop-tolvan-commservice";
inline constexpr std::string_view ComponentName_Overlay = "desktop-tolvan-overlay";
inline constexpr std::string_view FakeComponentName_PrefetchedClient = "prefetched__desktop-tolvan-client";

// The extension of the signature file that accompanies a signed file ("<file>.sig").
inline constexpr std::string_view manifestSignatureExtension = ".sig";

// The folder of the state file: the application-support root + "/autoupdate", computed on first
// use and kept for the life of the process.
const std::string& downloadsDirectoryPath();

// The folder into which a background prefetch puts the next updater: the application-support root
// + "/prefetch/", computed on first use and kept for the life of the process.
const std::string& prefetchPath();

// The public key that signs the updater programs the client runs from a folder its user can write.
const security::RsaPublicKey& tolvanSelfUpdateKey();

}  // namespace tolvan::updater_metadata
