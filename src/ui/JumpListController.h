#pragma once

#include "fundamentals/Language.h"

namespace tolvan::ui {

// The task-bar jump list of the client. This platform has none, so the controller only keeps what
// it was made with and its step does nothing.
class JumpListController {
public:
    JumpListController(fundamentals::language::Language language, bool storeVisible, bool createShutdownJumpList)
        : m_language(language), m_storeVisible(storeVisible), m_createShutdownJumpList(createShutdownJumpList)
    {
    }

    void processData() {}

    fundamentals::language::Language language() const { return m_language; }
    bool storeVisible() const { return m_storeVisible; }
    bool createShutdownJumpList() const { return m_createShutdownJumpList; }

private:
    fundamentals::language::Language m_language;
    bool m_storeVisible;
    bool m_createShutdownJumpList;
};

}  // namespace tolvan::ui
