#pragma once

#include "browser/WebContent.h"
#include "communication/Action.h"
#include "communication/ActionVisitor.h"

#include <memory>

namespace tolvan::browser {

// A page got HTTP status 401 from the store's services.
class QovAccessTokenExpiredForWebContentAction : public communication::Action {
public:
    explicit QovAccessTokenExpiredForWebContentAction(const WebContent& content) : m_content(content.clone()) {}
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
