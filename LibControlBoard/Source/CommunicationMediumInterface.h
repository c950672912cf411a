#pragma once

#include <string>
#include <vector>

#include <boost/function.hpp>

namespace zarn {
namespace sco {

// The byte link of a controller board. It knows no protocol: received chunks
// go to the data callback given to the medium's constructor, on the medium's
// own reader thread.
class CommunicationMediumInterface
{
public:
    typedef boost::function<void(const std::vector<unsigned char>&)> DataCallback;

    virtual ~CommunicationMediumInterface() {}

    virtual bool start(const std::string& port) = 0;
    virtual void stop() = 0;
    virtual bool close() = 0;
    virtual bool is_open() = 0;
    // Returns at once; true when the bytes were taken for sending.
    virtual bool asyncSend(const std::string& bytes) = 0;
    virtual std::string getPortName() = 0;
    // Ends a start still waiting for its link, now and for later starts; the
    // link itself stays until stop.
    virtual void interruptStart() {}
};

} // namespace sco
} // namespace zarn
