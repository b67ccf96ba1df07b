#pragma once

#include <cstdint>

// Declarations of the generated message classes and enumerations that the link's headers name, so
// that only sources include the generated headers.
namespace qov::protocols::pb {
class Header;
enum Header_Code : int;
}  // namespace qov::protocols::pb

namespace tolvan::protocols::communication_service {
enum EnvironmentType : int;
enum Region : int;
enum SynchronizationPolicy : int;
enum SynchronizationModifierFlag : int;
enum StorageSynchronizationFailureNotification_FailureReason : int;
}  // namespace tolvan::protocols::communication_service

namespace tolvan::protocols::overlay_for_client {
class OverlayFrontendInitDataRequest;
class OverlayToClientRequest;
}  // namespace tolvan::protocols::overlay_for_client

namespace tolvan::fundamentals {
enum class OverlaySupport : std::int32_t;
}  // namespace tolvan::fundamentals

namespace tolvan::process_launching {
class Pid;
}  // namespace tolvan::process_launching
