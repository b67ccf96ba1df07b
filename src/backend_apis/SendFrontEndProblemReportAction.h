#pragma once

#include "communication/Action.h"

#include <memory>
#include <string>

namespace tolvan::backend_apis {

// A page asks for a front-end problem report.
class SendFrontEndProblemReportAction : public communication::Action {
public:
    SendFrontEndProblemReportAction(std::string type, std::string context, std::string error)
        : m_type(std::move(type)), m_context(std::move(context)), m_error(std::move(error))
    {
    }

    const std::string& type() const { return m_type; }
    const std::string& context() const { return m_context; }
    const std::string& error() const { return m_error; }
    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    std::string m_type;
    std::string m_context;
    std::string m_error;
};

}  // namespace tolvan::backend_apis
