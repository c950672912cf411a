#pragma once

#include <map>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "LibInterfaces/Source/HardwareStatusInterface.h"

namespace zarn {
namespace sco {

class ControlBoardHardwareInterface;

// Hardware status of the controller boards, a container named "ControlBoard"
// with one part per board id. A board's refusals show only from the third poll
// in state nak since the last poll in state ack.
class ControlBoardHardwareStatusImplementation : public HardwareStatusInterface
{
public:
    typedef std::map<std::string, boost::shared_ptr<ControlBoardHardwareInterface>> Boards;

    explicit ControlBoardHardwareStatusImplementation(const Boards* controlBoards);
    ~ControlBoardHardwareStatusImplementation() override;

    const std::string& getName() const override;
    const std::vector<std::string>& getNames() const override;
    const HardwareStatus& getHardwareStatus(std::string name) override;
    const std::string& getFirmwareVersion(std::string name) override;

private:
    std::map<std::string, HardwareStatus> m_statuses;
    const Boards* m_controlBoards;
    std::map<std::string, int> m_nakCounts;
    mutable std::vector<std::string> m_names;
    std::string m_firmwareVersion;
};

} // namespace sco
} // namespace zarn
