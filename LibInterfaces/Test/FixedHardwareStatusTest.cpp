/*
 * Checks that FixedHardwareStatus, used through HardwareStatusInterface, reports the name and
 * firmware version it was built with and lists no part names. For any part name, including an
 * empty or unknown one, it must report an OK, empty, non-blocking status.
 */
#include <string>

#include <gtest/gtest.h>

#include "LibInterfaces/Source/FixedHardwareStatus.h"

namespace zarn {
namespace sco {
namespace {

TEST(FixedHardwareStatusTest, ReportsItsNameAndFirmwareAndOkForAnyPart)
{
    struct Case
    {
        FixedHardwareStatus status;
        std::string name;
        std::string firmwareVersion;
    } cases[] = {{FixedHardwareStatus("Light Curtain"), "Light Curtain", ""},
                 {FixedHardwareStatus("LightTower", "1.0.0"), "LightTower", "1.0.0"}};
    for (Case& c : cases)
    {
        HardwareStatusInterface& status = c.status;
        EXPECT_EQ(c.name, status.getName());
        EXPECT_TRUE(status.getNames().empty());
        // The empty and unknown names must get the same answer as a plain one; a single differing
        // part fails with that part's name in the message.
        for (const std::string part : {"", "1", "unknown"})
        {
            EXPECT_EQ(HardwareStatusType::OK, status.getHardwareStatus(part).m_type) << part;
            EXPECT_EQ("", status.getHardwareStatus(part).m_text) << part;
            EXPECT_FALSE(status.getHardwareStatus(part).m_block) << part;
            EXPECT_EQ(c.firmwareVersion, status.getFirmwareVersion(part)) << part;
        }
    }
}

} // namespace
} // namespace sco
} // namespace zarn
