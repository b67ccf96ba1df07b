/*
 * The default window: show() writes message, informative text and button title to one Info line,
 * the title in parentheses.
 */
#include "data_migration/MigrationWindow.h"

#include "service_library/Logger.h"

namespace tolvan::data_migration {

MigrationWindow::MigrationWindow() = default;

MigrationWindow::~MigrationWindow() = default;

void MigrationWindow::show()
{
    service_library::Logger::Info("{} {} ({})", messageText, informativeText, buttonTitle);
}

void MigrationWindow::hide() {}

}  // namespace tolvan::data_migration
