/*
 * Turns what a plug-in answers or reports into calls on the plug-in manager. The listeners for the
 * two requests call the manager directly while the answer is being handled, passing along the
 * dispatcher of the connection concerned. The shutdown and operational state listeners go through
 * PluginReport, which posts the call instead. All of them refer to the manager by reference, so it
 * must outlive them.
 */
#pragma once

// The listener classes of the plug-in manager; included only by the manager's own sources.

#include "plugin_platform/PluginManager.h"
#include "plugin_platform/internals/Capabilities.h"
#include "service_library/Logger.h"

namespace tolvan::plugin_platform {

// The answer to "get_capabilities" of one accepted connection.
class PluginManager::CapabilitiesListener : public internals::JsonRpcResponseListener {
public:
    CapabilitiesListener(PluginManager& manager, const std::shared_ptr<internals::JsonRpcDispatcher>& dispatcher)
        : manager_(manager), dispatcher_(dispatcher)
    {
    }

    void responseSuccess(Poco::SharedPtr<Poco::JSON::Object> result) override
    {
        // The try block covers the manager's reaction as well as the parsing: a std::exception
        // from either one drops the connection.
        try {
            const internals::CapabilitiesResponse response = internals::parseCapabilitiesResponse(result);
            manager_.onCapabilitiesSuccess(response, dispatcher_);
        } catch (const std::exception&) {
            service_library::Logger::Warning("Failed to parse capabilities response");
            manager_.dropConnection(dispatcher_);
        }
    }

    void responseError(long long code, const internals::JsonRpcErrorInternalType& /*internalType*/,
                       const internals::JsonRpcErrorMessage& message,
                       Poco::SharedPtr<Poco::JSON::Object> /*data*/) override
    {
        service_library::Logger::Warning("getCapabilities failed, response code {}, response message {}", code,
                                         message.str());
        // Without known capabilities the connection is of no use to the manager, so an error
        // answer ends it just as an unreadable one does.
        manager_.dropConnection(dispatcher_);
    }

private:
    PluginManager& manager_;
    // Shared ownership keeps the dispatcher alive until the answer has been handled, even if its
    // other owners let go of it first.
    std::shared_ptr<internals::JsonRpcDispatcher> dispatcher_;
};

// The answer to "initialize_cache".
class PluginManager::UpdatePersistentStorageListener : public internals::JsonRpcResponseListener {
public:
    UpdatePersistentStorageListener(PluginManager& manager, std::shared_ptr<internals::JsonRpcDispatcher> dispatcher,
                                    external_platforms_fundamentals::PluginId pluginId)
        : manager_(manager), dispatcher_(std::move(dispatcher)), pluginId_(std::move(pluginId))
    {
    }

    // The content of the answer is ignored; its arrival without an error is what lets the plug-in
    // go on.
    void responseSuccess(Poco::SharedPtr<Poco::JSON::Object> /*result*/) override
    {
        manager_.onUpdatePersistentStorageSuccess(pluginId_, dispatcher_);
    }

    void responseError(long long code, const internals::JsonRpcErrorInternalType& /*internalType*/,
                       const internals::JsonRpcErrorMessage& message,
                       Poco::SharedPtr<Poco::JSON::Object> /*data*/) override
    {
        // A plug-in that keeps no cache does not know the method: it starts all the same.
        if (code == internals::JsonRpcDispatcher::methodNotFoundCode) {
            // Same call as for a real success, so the manager cannot tell the two cases apart.
            manager_.onUpdatePersistentStorageSuccess(pluginId_, dispatcher_);
            return;
        }
        service_library::Logger::Warning("updatePersistentStorage failed, response code {}, response message {}", code,
                                         message.str());
        // Any other error goes to the manager with id and dispatcher; unlike the capabilities
        // listener, this one does not drop the connection itself.
        manager_.onUpdatePersistentStorageFailure(pluginId_, dispatcher_);
    }

private:
    PluginManager& manager_;
    std::shared_ptr<internals::JsonRpcDispatcher> dispatcher_;
    external_platforms_fundamentals::PluginId pluginId_;
};

// Hands one plug-in's report over to the manager's deferred calls, to run after the step that heard it.
class PluginManager::PluginReport {
protected:
    // Protected, so the class serves as a base and is not created alone.
    PluginReport(PluginManager& manager, external_platforms_fundamentals::PluginId pluginId)
        : manager_(manager), pluginId_(std::move(pluginId))
    {
    }

    // Takes the reaction as a member pointer, so one function serves every kind of report that
    // needs no more than the plug-in id.
    void queue(void (PluginManager::*reaction)(const external_platforms_fundamentals::PluginId&))
    {
        // Captures a copy of the id and a reference to the manager, but not this: the listener may
        // be gone by the time the posted call runs.
        manager_.post([&manager = manager_, id = pluginId_, reaction] { (manager.*reaction)(id); });
    }

    PluginManager& manager_;
    external_platforms_fundamentals::PluginId pluginId_;
};

// PluginReport is a private base: users of the listener see the shutdown interface and cannot
// queue reactions of their own.
class PluginManager::PluginShutdownListener : public PluginPlatformProxyShutdownListener, private PluginReport {
public:
    PluginShutdownListener(PluginManager& manager, external_platforms_fundamentals::PluginId pluginId)
        : PluginReport(manager, std::move(pluginId))
    {
    }

    // Posting returns at once, so onPluginShutdownSuccess() does not run inside the code that
    // announces the shutdown.
    void onShutdownSuccess() override { queue(&PluginManager::onPluginShutdownSuccess); }
    void onShutdownFailure() override { queue(&PluginManager::onPluginShutdownFailure); }
};

class PluginManager::PluginOperationalStateListener : public PluginPlatformProxyOperationalStateListener,
                                                      private PluginReport {
public:
    PluginOperationalStateListener(PluginManager& manager, external_platforms_fundamentals::PluginId pluginId)
        : PluginReport(manager, std::move(pluginId))
    {
    }

    // Repeated reports are not merged here: two calls queue two reactions.
    void onNotResponding() override { queue(&PluginManager::onPluginNotResponding); }
};

}  // namespace tolvan::plugin_platform
