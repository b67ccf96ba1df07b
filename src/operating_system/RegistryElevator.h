#pragma once

namespace tolvan::operating_system {

// Writes to the system registry that need administrator rights (the privileged client service
// implements it). Each answers whether the write was made.
class RegistryElevator {
public:
    virtual ~RegistryElevator() = default;

    virtual bool updateVersionInRegistry() = 0;
    virtual bool writeVulkanRegistryKeys() = 0;
};

}  // namespace tolvan::operating_system
