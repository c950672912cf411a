#pragma once

#include <atomic>
#include <string>

#include <boost/thread/mutex.hpp>

#include "LibControlBoard/Source/CommunicationMediumInterface.h"

namespace zarn {
namespace sco {

// The medium of test mode: no device behind it. It logs what it is given,
// refuses every send and never delivers bytes.
class SimulatedMedium : public CommunicationMediumInterface
{
public:
    SimulatedMedium();
    ~SimulatedMedium() override;

    bool start(const std::string& port) override;
    void stop() override;
    bool close() override;
    bool is_open() override;
    bool asyncSend(const std::string& bytes) override;
    std::string getPortName() override;

private:
    std::atomic<bool> m_open;
    boost::mutex m_nameMutex;
    std::string m_portName;
};

} // namespace sco
} // namespace zarn
