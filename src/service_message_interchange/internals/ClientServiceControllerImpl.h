#pragma once

#include <string>

namespace tolvan::service_message_interchange::internals {

// What the controller of the client service forwards to. The two forms: the service of this
// platform and a service running as the user's own process.
class ClientServiceControllerImpl {
public:
    ClientServiceControllerImpl(std::string name, std::string description)
        : m_name(std::move(name)), m_description(std::move(description))
    {
    }
    virtual ~ClientServiceControllerImpl() = default;

    virtual bool startAsync() = 0;
    virtual void stopAsync() = 0;
    virtual bool isRunning() = 0;
    virtual bool install(const std::string& path) = 0;
    virtual bool isInstalled() const = 0;
    virtual bool deleteService() = 0;

    const std::string& name() const { return m_name; }
    const std::string& description() const { return m_description; }

private:
    std::string m_name;
    std::string m_description;
};

// The privileged service as this platform has it: there is no launch daemon, so it is never
// installed and never runs; starting needs nothing and installing fails.
class ClientServiceControllerServiceImpl : public ClientServiceControllerImpl {
public:
    using ClientServiceControllerImpl::ClientServiceControllerImpl;

    bool startAsync() override { return true; }
    void stopAsync() override;
    bool isRunning() override { return false; }
    bool install(const std::string& path) override;
    bool isInstalled() const override { return false; }
    bool deleteService() override { return false; }
};

// A client service run as the user's own process; not offered on this platform, every operation
// throws std::logic_error.
class ClientServiceControllerUserProcessImpl : public ClientServiceControllerImpl {
public:
    using ClientServiceControllerImpl::ClientServiceControllerImpl;

    bool startAsync() override;
    void stopAsync() override;
    bool isRunning() override;
    bool install(const std::string& path) override;
    bool isInstalled() const override;
    bool deleteService() override;
};

}  // namespace tolvan::service_message_interchange::internals
