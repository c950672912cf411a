#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/function.hpp>

namespace zarn {
namespace sco {

// Received bytes of a curtain: only the first count bytes are data.
typedef boost::function<void(std::vector<uint8_t> bytes, uint32_t count)> LightCurtainReportDataFunction;

// The byte link between a light-curtain controller and its curtain. The
// controller installs the report-data function before its first connect and
// keeps the link in a shared pointer made from the concrete class.
class LightCurtainConnectionBase
{
public:
    virtual bool connectToLC(std::string portName) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    // False when the link could not take the data.
    virtual bool writeData(const std::string& data) = 0;
    virtual std::string getPortName() = 0;
    virtual bool isOpen() = 0;
    virtual void setReportDataFunction(const LightCurtainReportDataFunction& function) = 0;

protected:
    ~LightCurtainConnectionBase() = default;
};

} // namespace sco
} // namespace zarn
