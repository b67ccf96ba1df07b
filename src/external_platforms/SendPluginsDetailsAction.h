#pragma once

#include "communication/Action.h"
#include "communication/ActionVisitor.h"
#include "external_platforms/PluginDetails.h"

#include <memory>
#include <utility>
#include <vector>

namespace tolvan::external_platforms {

// Every plug-in's details, sent whenever something the pages show of them changed.
class SendPluginsDetailsAction : public communication::Action {
public:
    explicit SendPluginsDetailsAction(std::vector<PluginDetails> details) : m_details(std::move(details)) {}

    const std::vector<PluginDetails>& details() const { return m_details; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<SendPluginsDetailsAction>(*this);
    }

private:
    std::vector<PluginDetails> m_details;
};

}  // namespace tolvan::external_platforms
