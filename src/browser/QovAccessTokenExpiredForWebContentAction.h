#pragma once

#include "browser/WebContent.h"
#include "communication/Action.h"
#include "communication/ActionVisitor.h"
#include "error_handling/TracedError.h"

#include <memory>

namespace tolvan::browser {

// A page got HTTP status 401 from the store's services.
class QovAccessTokenExpiredForWebContentAction : public communication::Action {
public:
    explicit QovAccessTokenExpiredForWebContentAction(const WebContent& content) : m_content(content.clone()) {}
    // Takes the content over; an empty pointer throws TracedError.
    explicit QovAccessTokenExpiredForWebContentAction(std::unique_ptr<WebContent> content)
        : m_content(std::move(content))
    {
        if (!m_content) {
            throw error_handling::TracedError("WebContent cannot be null");
        }
    }
    QovAccessTokenExpiredForWebContentAction(const QovAccessTokenExpiredForWebContentAction& other)
        : communication::Action(other), m_content(other.m_content->clone())
    {
    }

    const WebContent& webContent() const { return *m_content; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<QovAccessTokenExpiredForWebContentAction>(*this);
    }

private:
    std::unique_ptr<WebContent> m_content;
};

}  // namespace tolvan::browser
