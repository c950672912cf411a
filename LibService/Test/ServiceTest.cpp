/*
 * Tests the service module against a recording fake of the control board. The fake stores each
 * belt and arm call as text with its numeric arguments, and each test sets its results. The
 * fixture wires the fake, inits and starts the service before each test and stops it after, while
 * ScopedLogDirectory captures log text for exact-line checks. Cases cover the command mapping,
 * refusal of bad input, passing on board failures, behaviour after stop and without a board, and
 * two module lifetimes in a row.
 */
#include "LibService/Source/Service.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibControlBoard/Source/ControlBoardControlInterface.h"
#include "LibLogger/Test/ScopedLogDirectory.h"

namespace zarn {
namespace sco {
namespace {

using namespace ControlBoardTypes;
using test::ScopedLogDirectory;

// Records every belt and arm command as a text; answers with the set results.
class RecordingControlBoard : public ControlBoardControlInterface
{
public:
    bool setSerialPort(const std::string&) override { return record("setSerialPort"); }
    bool closeCurrentSerialPort() override { return record("closeCurrentSerialPort"); }
    bool setBeltSpeed(const BeltIdType& belt, const BeltSpeedType& speed, unsigned char percentage) override
    {
        // Enums print as numbers: "setBeltSpeed 0 2 100" is belt value 0, speed value 2,
        // percentage 100.
        calls.push_back("setBeltSpeed " + std::to_string(belt) + " " + std::to_string(speed) + " " +
                        std::to_string(percentage));
        return beltResult;
    }
    bool setBeltSpeedAll(const BeltSpeedType& speed, unsigned char percentage) override
    {
        calls.push_back("setBeltSpeedAll " + std::to_string(speed) + " " + std::to_string(percentage));
        return allBeltsResult;
    }
    bool moveDividerArm(const DividerArmDirectionType& direction) override
    {
        calls.push_back("moveDividerArm " + std::to_string(direction));
        return armResult;
    }
    const DividerArmDirectionType& getDividerArmDirection() override
    {
        calls.push_back("getDividerArmDirection");
        return armDirection;
    }
    bool setLed(const LedIdType&, const LedStateType&) override { return record("setLed"); }
    bool moveReferenceArm(const ReferenceArmDirectionType&) override { return record("moveReferenceArm"); }
    const ReferenceArmDirectionType& getReferenceArmDirection() override
    {
        record("getReferenceArmDirection");
        return referenceArm;
    }
    bool getLightIntensity() override { return record("getLightIntensity"); }
    bool setPowerControlStatus(const std::map<PowerControlType, bool>&) override
    {
        return record("setPowerControlStatus");
    }
    bool getPowerControlStatus() override { return record("getPowerControlStatus"); }
    bool getMotorOverloadStatus() override { return record("getMotorOverloadStatus"); }
    bool getTemperature() override { return record("getTemperature"); }
    bool getBeltMotorStatus() override { return record("getBeltMotorStatus"); }
    bool setDigitalOutput(const std::map<DigitalOutputIdType, DigitalOutputStateType>&) override
    {
        return record("setDigitalOutput");
    }
    bool getDigitalOutputStatus() override { return record("getDigitalOutputStatus"); }
    bool getDigitalInputStatus() override { return record("getDigitalInputStatus"); }

    std::vector<std::string> calls;
    bool beltResult = true;
    bool allBeltsResult = true;
    bool armResult = true;
    // Starts unknown, so a test that sets no direction sees the move to the default.
    DividerArmDirectionType armDirection = DA_unknown;
    ReferenceArmDirectionType referenceArm = RA_unknown;

private:
    // Calls the service should never make are recorded and answer false, so any stray one shows up
    // in calls and breaks the expected list.
    bool record(const std::string& call)
    {
        calls.push_back(call);
        return false;
    }
};

class ServiceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Must precede init, or init returns false.
        m_service.setControlBoardControlInterface(&m_board);
        ASSERT_TRUE(m_service.init());
        m_service.start();
        // Points into m_service, so it is valid only while the fixture lives.
        m_control = m_service.getServiceControlInterface();
    }
    void TearDown() override { m_service.stop(); }

    // Members are destroyed in reverse order, so the log capture outlives both, and the board
    // outlives the service that keeps a pointer to it.
    ScopedLogDirectory m_logs;
    RecordingControlBoard m_board;
    Service m_service;
    ServiceControlInterface* m_control = nullptr;
};

TEST_F(ServiceTest, StartAllBeltsRunsAllLowThenTheInfeedHigh)
{
    EXPECT_TRUE(m_control->startAllBelts());
    // Low is 1 and high is 2; belt 0 is the infeed belt.
    EXPECT_EQ((std::vector<std::string>{"setBeltSpeedAll 1 100", "setBeltSpeed 0 2 100"}), m_board.calls);

    m_board.calls.clear();
    // Only the second, infeed call fails, and its result becomes the return value.
    m_board.beltResult = false;
    EXPECT_FALSE(m_control->startAllBelts());
}

TEST_F(ServiceTest, StartAllBeltsLeavesTheInfeedAloneWhenAllBeltsFailed)
{
    m_board.allBeltsResult = false;
    EXPECT_FALSE(m_control->startAllBelts());
    // The infeed call is missing because the first failure returns before it.
    EXPECT_EQ((std::vector<std::string>{"setBeltSpeedAll 1 100"}), m_board.calls);
}

TEST_F(ServiceTest, StopAllBeltsSetsSpeedZeroAndPassesTheResultOn)
{
    EXPECT_TRUE(m_control->stopAllBelts());
    m_board.allBeltsResult = false;
    EXPECT_FALSE(m_control->stopAllBelts());
    // Both calls reach the board; only the returned result differs.
    EXPECT_EQ((std::vector<std::string>{"setBeltSpeedAll 0 100", "setBeltSpeedAll 0 100"}), m_board.calls);
}

TEST_F(ServiceTest, ControlBeltTranslatesTheSpeedText)
{
    struct Case
    {
        int belt;
        std::string speed;
        std::string command; // empty: refused, nothing sent
    };
    const std::vector<Case> cases = {
        {0, "Zero", "setBeltSpeed 0 0 100"}, {3, "Low", "setBeltSpeed 3 1 100"},
        {5, "High", "setBeltSpeed 5 2 100"}, {6, "High", "setBeltSpeed 6 2 100"},
        {1, "low", ""},  {1, "HIGH", ""},  {1, "", ""},
        {-1, "Low", ""}, {7, "Low", ""},   {100, "Zero", ""},
    };
    for (const Case& c : cases)
    {
        m_board.calls.clear();
        const bool result = m_control->controlBelt(c.belt, c.speed);
        if (c.command.empty())
        {
            EXPECT_FALSE(result) << c.belt << " " << c.speed;
            // Nothing may reach the board for refused input.
            EXPECT_TRUE(m_board.calls.empty()) << c.belt << " " << c.speed;
        }
        else
        {
            EXPECT_TRUE(result) << c.belt << " " << c.speed;
            EXPECT_EQ(std::vector<std::string>{c.command}, m_board.calls);
        }
    }
    const std::string log = m_logs.text();
    EXPECT_NE(std::string::npos, log.find("TRACE Running belt5at speedHigh")) << log;
    EXPECT_NE(std::string::npos, log.find("ERROR Undefined belt speed: low"));
    // Belt 7 reaches the belt check because its speed text is valid.
    EXPECT_NE(std::string::npos, log.find("ERROR Undefined belt: 7"));

    m_board.beltResult = false;
    // A board failure on a valid command comes back as false.
    EXPECT_FALSE(m_control->controlBelt(2, "Low"));
}

TEST_F(ServiceTest, MoveDividerArmGoesToTheOtherSide)
{
    struct Case
    {
        int current;
        std::string logLine;
        int commanded; // -1: nothing commanded
    };
    const std::vector<Case> cases = {
        {DA_left, "Moving divider arm right", DA_right},
        {DA_right, "Moving divider arm left", DA_left},
        {DA_up, "Moving divider arm down", DA_down},
        {DA_down, "Moving divider arm up", DA_up},
        {DA_unknown, "Current arm position unknown move to default", DA_left},
        {9, "Unknown arm position: 9", -1},
    };
    for (const Case& c : cases)
    {
        m_board.calls.clear();
        m_board.armDirection = static_cast<DividerArmDirectionType>(c.current);
        const bool result = m_control->moveDividerArm();
        // The direction query is always expected, even when no move follows.
        std::vector<std::string> expected{"getDividerArmDirection"};
        if (c.commanded >= 0)
        {
            expected.push_back("moveDividerArm " + std::to_string(c.commanded));
        }
        EXPECT_EQ(expected, m_board.calls) << c.current;
        EXPECT_EQ(c.commanded >= 0, result) << c.current;
        EXPECT_NE(std::string::npos, m_logs.text().find("TRACE " + c.logLine)) << c.logLine;
    }

    m_board.armDirection = DA_left;
    m_board.armResult = false;
    EXPECT_FALSE(m_control->moveDividerArm());
}

// The control board stops before the service, and the flow logic may still
// ask: after its stop the service answers false and sends nothing.
TEST_F(ServiceTest, AfterStopCommandsSendNothing)
{
    // TearDown stops the service again, which only sets the flag once more.
    m_service.stop();
    EXPECT_FALSE(m_control->startAllBelts());
    EXPECT_FALSE(m_control->stopAllBelts());
    EXPECT_FALSE(m_control->controlBelt(3, "Low"));
    EXPECT_FALSE(m_control->moveDividerArm());
    // Not even the direction query reaches the board after stop.
    EXPECT_EQ(std::vector<std::string>{}, m_board.calls);
}

TEST(ServiceModuleTest, InitFailsWithoutTheControlBoardAndCommandsSendNothing)
{
    ScopedLogDirectory logs;
    Service service;
    EXPECT_EQ("Service", Service::name());
    EXPECT_EQ("Service", service.getName());
    EXPECT_FALSE(service.init());
    // The name-taking init overload fails too without a board.
    EXPECT_FALSE(service.init("QB"));
    EXPECT_NE(std::string::npos, logs.text().find("ERROR Interfaces not correctly initialized"));

    ServiceControlInterface* control = service.getServiceControlInterface();
    // Without a board, unavailable refuses every command.
    EXPECT_FALSE(control->startAllBelts());
    EXPECT_FALSE(control->stopAllBelts());
    EXPECT_FALSE(control->controlBelt(0, "Low"));
    EXPECT_FALSE(control->moveDividerArm());
}

TEST(ServiceModuleTest, SecondPassWorks)
{
    ScopedLogDirectory logs;
    RecordingControlBoard board;
    // Each pass builds a fresh Service on the same board, so the first pass's stop must not affect
    // the second.
    for (int pass = 0; pass < 2; ++pass)
    {
        Service service;
        service.setControlBoardControlInterface(&board);
        ASSERT_TRUE(service.init("QB"));
        service.start();
        EXPECT_TRUE(service.getServiceControlInterface()->stopAllBelts());
        service.stop();
    }
    // One setBeltSpeedAll per pass: both lifetimes sent their command.
    EXPECT_EQ(2u, board.calls.size());
}

} // namespace
} // namespace sco
} // namespace zarn
