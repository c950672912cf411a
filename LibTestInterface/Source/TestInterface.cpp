#include "LibTestInterface/Source/TestInterface.h"

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

TestInterface::TestInterface()
    : m_configurationInterface(nullptr)
    , m_scaleTestInterface(nullptr)
    , m_lightCurtainTestInterface(nullptr)
    , m_controlboardMKIITestInterface(nullptr)
    , m_weightDatabaseTestInterface(nullptr)
    , m_payControlInterface(nullptr)
{
}

TestInterface::~TestInterface()
{
    try
    {
        SCO_LOG("TestInterface", DEBUG) << "Destructor";
    }
    catch (...)
    {
    }
}

const std::string& TestInterface::name()
{
    static const std::string moduleName("TestInterface");
    return moduleName;
}

const std::string& TestInterface::getName() const
{
    return name();
}

bool TestInterface::init(const std::string&)
{
    return true;
}

void TestInterface::start() {}

void TestInterface::stop() {}

void TestInterface::setLightCurtainTestInterface(LightCurtainTestInterface* lightCurtain)
{
    m_lightCurtainTestInterface = lightCurtain;
}

void TestInterface::setScaleTestInterface(ScaleTestInterface* scale)
{
    m_scaleTestInterface = scale;
}

void TestInterface::setControlboardMKIITestInterface(ControlBoardMKIITestInterface* controlBoard)
{
    m_controlboardMKIITestInterface = controlBoard;
}

void TestInterface::setWeightDatabaseTestInterface(WeightDatabaseTestInterface* weightDatabase)
{
    m_weightDatabaseTestInterface = weightDatabase;
}

void TestInterface::setPayControlInterface(PayControlInterface* pay)
{
    m_payControlInterface = pay;
}

void TestInterface::setConfigurationInterface(ConfigurationInterface* configuration)
{
    m_configurationInterface = configuration;
}

HardwareStatusInterface* TestInterface::getHardwareStatusInterface()
{
    return &m_hardwareStatus;
}

} // namespace sco
} // namespace zarn
