/*
 * Reads section CONTROL_BOARD in init, builds one MK2 or Version3 driver per numbered board and
 * keeps them in a map keyed by board id. The control interface reads that map through a reference,
 * and the hardware status reads it through a pointer, so boards added later are seen by both.
 * start posts each driver's start onto that driver's own controller worker; stop and the
 * destructor stop every driver and detach the test hook's sensor observers. The configuration
 * interface must be set before init, and each driver receives the observer list when it is
 * created. In test mode the constructor makes a test hook, and every driver gets it as a weak
 * pointer.
 */
#include "LibControlBoard/Source/ControlBoardContainer.h"

#include <exception>

#include <boost/asio/io_service.hpp>

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibControlBoard/Source/MK2/MK2Interface.h"
#include "LibControlBoard/Source/Version3/Version3Interface.h"
#include "LibControlBoard/Test/SystemTest/ControlBoardMKIITestInterfaceImpl.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "ControlBoard";
const char* const Section = "CONTROL_BOARD";

// A configured timeout outside 1..60 s falls back to 3 s; for example, 0 or 90 both become 3.
const int DefaultTcpTimeoutS = 3;
const int MaxTcpTimeoutS = 60;
// A count outside 0..10 falls back to 0; for example, 12 becomes 0.
const int DefaultExtraCommands = 0;
const int MaxExtraCommands = 10;

// Every key is looked up under section CONTROL_BOARD, and the caller's default is passed along
// with it.
int readInt(ConfigurationInterface& configuration, const std::string& key, int defaultValue)
{
    return configuration.getValue(ConfigurationKey(Section, key), defaultValue);
}

std::string readText(ConfigurationInterface& configuration, const std::string& key, const std::string& defaultValue)
{
    return configuration.getValue(ConfigurationKey(Section, key), defaultValue);
}
} // namespace

// m_sharedData is declared before m_controlInterface, so the control interface receives the shared
// data already made. It also keeps a reference to the still-empty board map, which init fills
// later.
ControlBoardContainer::ControlBoardContainer(bool testMode, const ControlBoardTiming& timing)
    : m_sharedData(new SharedData())
    , m_controlInterface(m_controlBoards, m_sharedData)
    , m_configurationInterface(nullptr)
    , m_hardwareStatus(&m_controlBoards)
    , m_testMode(testMode)
    , m_timing(timing)
    , m_boardsRunning(false)
{
    // Outside test mode there is no hook, so getControlBoardTestInterface returns null and each
    // driver receives an empty weak pointer.
    if (m_testMode)
    {
        m_testInterface.reset(new test::ControlBoardMKIITestInterfaceImpl(m_timing));
    }
}

// Boards are stopped only when init or start left them marked running. Each driver is then
// released before the map is cleared, and the test hook goes last, after the drivers that pointed
// at it. Exceptions are logged or dropped so none leaves the destructor.
ControlBoardContainer::~ControlBoardContainer()
{
    try
    {
        SCO_LOG(Component, DEBUG) << "Destructor";
        if (m_boardsRunning)
        {
            stopBoards();
        }
        for (auto& board : m_controlBoards)
        {
            board.second.reset();
        }
        m_controlBoards.clear();
        m_testInterface.reset();
    }
    catch (const std::exception& e)
    {
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in destructor: " << e.what();
    }
    catch (...)
    {
    }
}

// A function-local static, so the returned reference stays valid for the whole program.
const std::string& ControlBoardContainer::name()
{
    static const std::string moduleName("ControlBoardContainer");
    return moduleName;
}

const std::string& ControlBoardContainer::getName() const
{
    return name();
}

// Returns false with no configuration interface, or at the first board whose version has no
// driver. Boards stored and inited before that board stay in the map.
bool ControlBoardContainer::init(const std::string& systemType)
{
    if (m_configurationInterface == nullptr)
    {
        SCO_LOG(Component, ERROR) << "Config interface is not initialized properly";
        return false;
    }
    ConfigurationInterface& configuration = *m_configurationInterface;
    // A count of zero or less leaves the loop empty, and init then returns true with no boards.
    const int numberOfBoards = readInt(configuration, "NUMBER_OF_CONTROL_BOARDS", 1);
    int tcpTimeout = readInt(configuration, "TCP_COMMUNICATION_TIMEOUT_S", DefaultTcpTimeoutS);
    if (tcpTimeout < 1 || tcpTimeout > MaxTcpTimeoutS)
    {
        // The board's start waits this long for its link, and so does a stop.
        SCO_LOG(Component, WARNING) << "TCP_COMMUNICATION_TIMEOUT_S " << tcpTimeout << " is outside 1.." << MaxTcpTimeoutS
                                    << " s, using " << DefaultTcpTimeoutS;
        tcpTimeout = DefaultTcpTimeoutS;
    }
    // The same machine direction goes to every board and into shared data, where
    // getMotorDirectionForBelt reads it.
    const int machineDirection = readInt(configuration, "MACHINE_DIRECTION", 0);
    const bool forceReverse = readInt(configuration, "FORCE_REVERSE_TUNNEL_SCALE_BELT_DIRECTION", 0) != 0;
    SCO_LOG(Component, DEBUG) << "Initializing Control boards. Number of Control boards: " << numberOfBoards;
    for (int number = 1; number <= numberOfBoards; ++number)
    {
        // Keys carry the board number as a prefix; board 2 reads "2_COMPORT", and its id defaults
        // to "2".
        const std::string n = std::to_string(number);
        ControlBoardConfig config;
        config.comPort = readText(configuration, n + "_COMPORT", "");
        config.machineType = systemType;
        config.id = readText(configuration, n + "_ID", n);
        config.nbrOfExtraCommands = readInt(configuration, n + "_NBR_OF_EXTRA_COMMANDS", DefaultExtraCommands);
        if (config.nbrOfExtraCommands < 0 || config.nbrOfExtraCommands > MaxExtraCommands)
        {
            // Every copy of every stop letter may hold the board's stop up by an answer time.
            SCO_LOG(Component, WARNING) << n << "_NBR_OF_EXTRA_COMMANDS " << config.nbrOfExtraCommands
                                        << " is outside 0.." << MaxExtraCommands << ", using " << DefaultExtraCommands;
            config.nbrOfExtraCommands = DefaultExtraCommands;
        }
        config.sensorStatusRequestIntervalMs = readInt(configuration, n + "_SENSOR_STATUS_REQUEST_INTERVAL_MS", 0);
        config.blockAtFailure = readInt(configuration, n + "_BLOCK_AT_FAILURE", 0) != 0;
        config.tcpPort = readInt(configuration, n + "_TCP_PORT", 65010);
        config.tcpAddress = readText(configuration, n + "_TCP_ADDRESS", "127.0.0.1");
        config.tcpCommunicationTimeoutS = tcpTimeout;
        config.machineDirection = machineDirection;
        config.forceReverseTunnelScaleBeltDirection = forceReverse;
        {
            boost::lock_guard<boost::mutex> lock(m_sharedData->m_mutex);
            m_sharedData->m_machineDirection = machineDirection;
        }
        // Only MKIII reads a target and a communication type, and any type other than 1 becomes 0.
        // The error text of createBoard names 0 for MKII and 1 for MKIII.
        const int version = readInt(configuration, n + "_VERSION", 0);
        if (version == ControlBoardTypes::CV_MKIII)
        {
            config.target = readInt(configuration, n + "_TARGET", -1);
            config.communicationType = readInt(configuration, n + "_COMMUNICATION_TYPE", 0) == 1 ? 1 : 0;
        }
        else
        {
            config.communicationType = 0;
        }
        boost::shared_ptr<ControlBoardHardwareInterface> board = createBoard(version, config);
        if (!board)
        {
            return false;
        }
        // operator[] makes an empty slot for a new id. A repeated id finds the earlier board,
        // which is stopped and then replaced.
        boost::shared_ptr<ControlBoardHardwareInterface>& slot = m_controlBoards[config.id];
        if (slot)
        {
            // A board must not be released while it still runs.
            slot->stop();
        }
        slot = board;
        // Set as soon as one board is stored, so the destructor stops boards even when start was
        // never called.
        m_boardsRunning = true;
        // The hook is inited once per board with that board's version, so with several boards the
        // last board's version is applied last.
        if (m_testMode && m_testInterface)
        {
            m_testInterface->setObservers(m_observers);
            ControlBoardTypes::ControlBoardVersionType boardVersion =
                static_cast<ControlBoardTypes::ControlBoardVersionType>(version);
            m_testInterface->init(boardVersion);
        }
        board->setControlBoardTestInterface(boost::weak_ptr<ControlBoardMKIITestInterface>(m_testInterface));
        board->init();
    }
    return true;
}

// Both driver kinds share the same observer list, shared data, test flag and timing.
boost::shared_ptr<ControlBoardHardwareInterface> ControlBoardContainer::createBoard(int version,
                                                                                    const ControlBoardConfig& config)
{
    switch (version)
    {
    case ControlBoardTypes::CV_MKII:
        return boost::shared_ptr<ControlBoardHardwareInterface>(
            new MK2Interface(config, m_observers, m_sharedData, m_testMode, m_timing));
    case ControlBoardTypes::CV_MKIII:
        return boost::shared_ptr<ControlBoardHardwareInterface>(
            new Version3Interface(config, m_observers, m_sharedData, m_testMode, m_timing));
    default:
        SCO_LOG(Component, ERROR) << "Failed to create control board with id: " << config.id
                                  << " since configured version: " << version
                                  << " is unsupported at the moment. Please set parameter *_VERSION under block "
                                     "CONTROL_BOARD to 0 for MKII or 1 for MKIII";
        return boost::shared_ptr<ControlBoardHardwareInterface>();
    }
}

// Each post returns at once; the driver's start runs later on its controller thread. With an empty
// map nothing is posted, and the running flag stays false.
void ControlBoardContainer::start()
{
    SCO_LOG(Component, DEBUG) << "Starting control boards";
    for (const auto& board : m_controlBoards)
    {
        // The board's stop and destructor wait for this call, so a plain
        // pointer is enough (and the worker never holds the last reference).
        ControlBoardHardwareInterface* driver = board.second.get();
        driver->getControllerIO_service().post([driver] { driver->start(); });
    }
    m_boardsRunning = !m_controlBoards.empty();
}

// Clearing the configuration pointer makes a later init fail until setConfigurationInterface is
// called again.
void ControlBoardContainer::stop()
{
    SCO_LOG(Component, DEBUG) << "Stopping control boards";
    stopBoards();
    m_configurationInterface = nullptr;
}

// Stops every board in id order before detaching the hook's observers, then clears the running
// flag.
void ControlBoardContainer::stopBoards()
{
    for (const auto& board : m_controlBoards)
    {
        board.second->stop();
    }
    if (m_testInterface)
    {
        // The hook reports as a board would, from its own parser and the test
        // link; the observers may be destroyed before this module.
        m_testInterface->removeAllSensorObservers();
    }
    m_boardsRunning = false;
}

void ControlBoardContainer::setConfigurationInterface(ConfigurationInterface* configuration)
{
    m_configurationInterface = configuration;
}

// No check for duplicates; an observer added twice stays in the list twice.
void ControlBoardContainer::addControlBoardObserver(ControlBoardObserverInterface* observer)
{
    m_observers.push_back(observer);
}

ControlBoardControlInterface* ControlBoardContainer::getControlBoardControlInterface()
{
    return &m_controlInterface;
}

HardwareStatusInterface* ControlBoardContainer::getHardwareStatusInterface()
{
    return &m_hardwareStatus;
}

ControlBoardMKIITestInterface* ControlBoardContainer::getControlBoardTestInterface()
{
    return m_testInterface.get();
}

} // namespace sco
} // namespace zarn
