/*
 * Keeps one process-wide displayer in a mutex-guarded slot and falls back to a shared suppressed
 * one while the slot is empty. Callers use the returned reference after the mutex has been
 * released.
 */
#include "operating_system/DialogDisplayer.h"

#include "operating_system/SuppressedDialogDisplayer.h"
#include "service_library/Logger.h"

#include <mutex>

namespace tolvan::operating_system {

namespace {

struct CurrentDisplayer {
    std::mutex mutex;
    std::unique_ptr<DialogDisplayer> displayer;
};

CurrentDisplayer& slot()
{
    static CurrentDisplayer current_;
    return current_;
}

}  // namespace

DialogDisplayer& DialogDisplayer::current()
{
    static SuppressedDialogDisplayer suppressedDialogDisplayer;
    CurrentDisplayer& current_ = slot();
    DialogDisplayer* displayer = nullptr;
    {
        const std::lock_guard lock(current_.mutex);
        displayer = current_.displayer.get();
    }
    return displayer != nullptr ? *displayer : suppressedDialogDisplayer;
}

void DialogDisplayer::setCurrent(std::unique_ptr<DialogDisplayer> displayer)
{
    CurrentDisplayer& current_ = slot();
    const std::lock_guard lock(current_.mutex);
    service_library::Logger::Debug("Changing current dialog displayer.");
    // The replaced displayer moves into the parameter, which outlives the lock, so its destructor
    // runs with the mutex already released.
    current_.displayer.swap(displayer);
}

}  // namespace tolvan::operating_system
