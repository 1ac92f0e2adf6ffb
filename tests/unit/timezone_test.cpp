#include "core/base/timezone.h"

#include <gtest/gtest.h>

using namespace vorela;

TEST(Timezone, OffsetTable) {
    const struct {
        int minutes;
        const char *zone;
    } cases[] = {{480, "Asia/Shanghai"},        {540, "Asia/Tokyo"},
                 {420, "Asia/Bangkok"},         {0, "UTC"},
                 {-420, "America/Los_Angeles"}, {-480, "America/Los_Angeles"},
                 {-300, "America/New_York"},    {-240, "America/New_York"},
                 {60, "Europe/Berlin"},         {120, "Europe/Berlin"},
                 {330, "Asia/Shanghai"},        {-600, "Asia/Shanghai"}};
    for (const auto &c : cases)
        EXPECT_EQ(deviceTimezoneFor(c.minutes), QString::fromUtf8(c.zone)) << c.minutes;
    EXPECT_FALSE(deviceTimezone().isEmpty());
}
