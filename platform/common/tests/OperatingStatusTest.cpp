#include "orx/common/service/OperatingStatus.h"

#include <gtest/gtest.h>

namespace {

using orx::common::service::OperatingStatus;

TEST(OperatingStatusTest, OnlyFifteenAndSixteenAreInService) {
    struct Case {
        std::uint32_t number;
        bool inService;
        const char* name;
    };
    const Case cases[] = {
        {0, false, "Unknown"},
        {5, false, "NotAvailable"},
        {14, false, "Testing"},
        {15, true, "InService"},
        {16, true, "InServiceWithWarnings"},
        {17, false, "Overloaded"},
        {99, false, "OperatingStatus(99)"},
    };
    for (const Case& c : cases) {
        const auto status = static_cast<OperatingStatus>(c.number);
        EXPECT_EQ(orx::common::service::isInService(status), c.inService) << c.number;
        EXPECT_EQ(orx::common::service::toString(status), c.name);
    }
}

} // namespace
