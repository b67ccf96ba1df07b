#pragma once

#include <string_view>

// Localization keys of the job statuses the downloads list shows; install jobs take theirs from the
// game-status keys instead.
namespace tolvan::client::localization::job_status {

inline constexpr std::string_view Updating = "sidebar__downloads__job_status_updating";
inline constexpr std::string_view Extras = "sidebar__downloads__job_status_extras";
inline constexpr std::string_view CloudSavesBackup = "sidebar__downloads__job_status_cloud_saves_backup";

}  // namespace tolvan::client::localization::job_status
