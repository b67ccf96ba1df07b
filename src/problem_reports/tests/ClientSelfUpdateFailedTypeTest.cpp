#include "problem_reports/ClientSelfUpdateFailedType.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tolvan::problem_reports {
namespace {

TEST(ClientSelfUpdateFailedTypeTest, PresentValuesGoUnderTheirKeys)
{
    ClientSelfUpdateFailedType::Values values;
    values.problematicPath = "a";
    values.destinationPath = "b";
    values.context = "c";
    values.componentName = "d";
    values.exceptionMessage = "e";
    values.responseCode = "f";
    values.errorMessage = "g";
    values.migratedFrom = "h";
    values.failureReason = "i";
    values.processArguments = "j";
    const ClientSelfUpdateFailedType full("everything", values);
    EXPECT_EQ(static_cast<const ProblemReport&>(full).type(), "client_self_update_failed");
    EXPECT_EQ(full.properties(), (std::map<std::string, std::string>{{"subtype", "everything"},
                                                                     {"problematic_path", "a"},
                                                                     {"destination_path", "b"},
                                                                     {"context", "c"},
                                                                     {"component_name", "d"},
                                                                     {"cpp_exception", "e"},
                                                                     {"response_code", "f"},
                                                                     {"cpp_error_message", "g"},
                                                                     {"migrated_from", "h"},
                                                                     {"failure_reason", "i"},
                                                                     {"process_arguments", "j"}}));

    const ClientSelfUpdateFailedType empty("nothing", ClientSelfUpdateFailedType::Values{});
    EXPECT_EQ(empty.properties(), (std::map<std::string, std::string>{{"subtype", "nothing"}}));
}

}  // namespace
}  // namespace tolvan::problem_reports
