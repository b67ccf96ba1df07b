#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

// The cloud-storage stand-in's side on this computer: the saves below its data root, every step
// opened below the root's own descriptor by the kernel, which follows no link on the way (nor at
// the end) and lets no ".." climb out of it. `root` is the open data root, `below` a path relative to
// it ("." for the root itself).
namespace tolvan::test_support::cloud_storage_records {

// The records the stand-in's own class captures in its lambdas live in a named namespace: GCC
// rejects a member's lambda that holds a type of an anonymous namespace in a source a unity batch
// includes.
struct LocalSave {
    std::string bytes;
    std::uint32_t modified = 0;
};

// The regular files below the folder by their relative names; links are not followed or listed.
std::map<std::string, LocalSave> localSaves(int root, const std::filesystem::path& below);
// The bytes of one regular file below the folder, reached without following links; none when it is
// missing, refused or no regular file.
std::optional<std::string> readLocalSave(int root, const std::filesystem::path& below, const std::string& name);
// Writes the whole file below the folder, making the missing folders on the way one at a time in
// the one before, without following links; false when refused.
bool writeLocalSave(int root, const std::filesystem::path& below, const std::string& name, const std::string& bytes);
// Removes the file from its folder, opened below the root without following links.
void removeLocalSave(int root, const std::filesystem::path& below, const std::string& name);

}  // namespace tolvan::test_support::cloud_storage_records
